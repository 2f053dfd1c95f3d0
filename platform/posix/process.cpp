// POSIX processes through posix_spawn: arguments reach the child exactly as
// given, and closefrom keeps every descriptor above 2 out of it.
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform {
namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct Argv {
    std::vector<std::string> storage;
    std::vector<char*> pointers;
    Argv(const std::filesystem::path& program, const std::vector<std::string>& args) {
        storage.reserve(args.size() + 1);
        storage.push_back(program.string());
        storage.insert(storage.end(), args.begin(), args.end());
        for (std::string& s : storage) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
};

int spawn(pid_t& pid, const std::filesystem::path& program, const std::vector<std::string>& args, FileActions& fa) {
    posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3);
    Argv argv(program, args);
    return ::posix_spawn(&pid, program.c_str(), &fa.actions, nullptr, argv.pointers.data(), environ);
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);  // the shells' convention
    return 0;
}

}  // namespace

Started start_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_folder, const std::filesystem::path& log,
                      bool above_normal) {
    FileActions fa;
    Fd log_fd;
    if (!log.empty()) log_fd.fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log_fd.fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa.actions, log_fd.fd, 1);
        posix_spawn_file_actions_adddup2(&fa.actions, log_fd.fd, 2);
    }
    if (!working_folder.empty()) posix_spawn_file_actions_addchdir_np(&fa.actions, working_folder.c_str());
    pid_t pid = 0;
    const int err = spawn(pid, program, args, fa);
    Started s;
    if (err != 0) {
        s.error = err;
        return s;
    }
    if (above_normal) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), -5);  // needs privileges; best effort
    s.ok = true;
    s.process.value = pid;
    return s;
}

int wait_process(ProcessId process) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(static_cast<pid_t>(process.value), &status, 0);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? 0 : exit_code_of(status);
}

int run_to_completion(const std::filesystem::path& program, const std::vector<std::string>& args, Capture capture,
                      std::string& output) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    Fd read_end(fds[0]), write_end(fds[1]);
    FileActions fa;
    posix_spawn_file_actions_adddup2(&fa.actions, write_end.fd, 1);
    if (capture == Capture::output_and_errors) {
        posix_spawn_file_actions_adddup2(&fa.actions, write_end.fd, 2);
        posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
    }
    pid_t pid = 0;
    const int err = spawn(pid, program, args, fa);
    write_end.reset();
    if (err != 0) return -1;
    std::string collected;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(read_end.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        collected.append(buf, static_cast<size_t>(n));
    }
    read_end.reset();
    const int code = wait_process(ProcessId{pid});
    output = std::move(collected);
    return code;
}

}  // namespace platform
