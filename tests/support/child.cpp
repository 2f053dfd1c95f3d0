// A child program for process tests, driven by its flags:
//   --args-to FILE    write every argument after "--" NUL-separated to FILE
//   --fds             print the numbers of its open descriptors, one per line
//   --stdout TEXT     print TEXT on standard output
//   --stderr TEXT     print TEXT on standard error
//   --bytes N         print N bytes of 'x' on standard output
//   --sleep-ms N      wait before exiting
//   --exit N          exit code
//   --hang            ignore SIGTERM and never end
//   --orphan          leave a child holding standard output for a minute; print its pid
//   --flood           print without end
//   --env NAME        print NAME's value, or "(unset)"
//   --raise N         end by signal N (its default action)
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    int code = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--") break;
        if (a == "--args-to") {
            std::ofstream out(next, std::ios::binary);
            bool after = false;
            for (int k = 1; k < argc; ++k) {
                if (after) out << argv[k] << '\0';
                after = after || std::strcmp(argv[k], "--") == 0;
            }
            ++i;
        } else if (a == "--fds") {
            DIR* d = opendir("/proc/self/fd");
            const int own = d ? dirfd(d) : -1;
            while (dirent* e = d ? readdir(d) : nullptr)
                if (e->d_name[0] != '.' && std::atoi(e->d_name) != own) std::printf("%s\n", e->d_name);
            if (d) closedir(d);
        } else if (a == "--stdout") {
            std::fputs(next, stdout);
            ++i;
        } else if (a == "--stderr") {
            std::fputs(next, stderr);
            ++i;
        } else if (a == "--bytes") {
            std::string chunk(65536, 'x');
            for (long left = std::atol(next); left > 0; left -= 65536)
                std::fwrite(chunk.data(), 1, left < 65536 ? left : 65536, stdout);
            ++i;
        } else if (a == "--sleep-ms") {
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(next)));
            ++i;
        } else if (a == "--hang") {
            std::fflush(stdout);
            signal(SIGTERM, SIG_IGN);
            for (;;) pause();
        } else if (a == "--orphan") {
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0) {
                sleep(60);
                _exit(0);
            }
            std::printf("%d\n", static_cast<int>(child));
        } else if (a == "--flood") {
            const std::string chunk(65536, 'x');
            for (;;) std::fwrite(chunk.data(), 1, chunk.size(), stdout);
        } else if (a == "--env") {
            const char* value = std::getenv(next);
            std::fputs(value ? value : "(unset)", stdout);
            ++i;
        } else if (a == "--exit") {
            code = std::atoi(next);
            ++i;
        } else if (a == "--raise") {
            std::fflush(stdout);
            signal(std::atoi(next), SIG_DFL);
            raise(std::atoi(next));
            ++i;
        }
    }
    return code;
}
