// The least a direct play can do: read launcher.ini, start the game with the
// arguments given and wait for it. The benchmark times it beside --play, so
// the report shows how close to this floor the launcher comes on the machine
// at hand. Usage: bench_floor LAUNCHER_INI PROGRAM [ARGS...]
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::ifstream ini(argv[1], std::ios::binary);
    const std::string settings((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) return 127;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
