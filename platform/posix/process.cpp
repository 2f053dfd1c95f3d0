// POSIX processes through posix_spawn: arguments reach the child exactly as
// given, and closefrom keeps every descriptor above 2 out of it.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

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

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// own_group puts the child at the head of a process group of its own, so that
// it can be ended together with whatever it starts.
int spawn(pid_t& pid, const std::filesystem::path& program, const std::vector<std::string>& args, FileActions& fa,
          bool own_group = false) {
    posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3);
    Argv argv(program, args);
    SpawnAttributes sa;
    if (own_group) {
        posix_spawnattr_setflags(&sa.attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&sa.attributes, 0);
    }
    return ::posix_spawn(&pid, program.c_str(), &fa.actions, &sa.attributes, argv.pointers.data(), environ);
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
    // Without waiting: a FIFO with no reader in the log's place fails at once
    // (the run then goes without a log) instead of holding the caller.
    if (!log.empty()) log_fd.fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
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

RunResult run_bounded(const std::filesystem::path& program, const std::vector<std::string>& args, Capture capture,
                      const Bounds& bounds, std::string& output) {
    using Clock = std::chrono::steady_clock;
    // How long leftovers of an ended program may keep its output open.
    constexpr std::chrono::milliseconds kLeftoverGrace{1000};
    constexpr int kSliceMs = 50;

    RunResult result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return result;
    Fd read_end(fds[0]), write_end(fds[1]);
    FileActions fa;
    posix_spawn_file_actions_adddup2(&fa.actions, write_end.fd, 1);
    if (capture == Capture::output_and_errors) {
        posix_spawn_file_actions_adddup2(&fa.actions, write_end.fd, 2);
        posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
    }
    pid_t pid = 0;
    const int err = spawn(pid, program, args, fa, true);
    write_end.reset();
    if (err != 0) return result;

    const auto started = Clock::now();
    std::string collected;
    bool reaped = false, closed = false;
    int status = 0;
    Clock::time_point ended_at{};
    result.ending = Ending::finished;
    char buf[16384];
    for (;;) {
        if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            ended_at = Clock::now();
        }
        if (reaped && closed) break;
        const auto now = Clock::now();
        if (bounds.time.count() > 0 && now - started >= bounds.time) result.ending = Ending::too_slow;
        else if (bounds.cancelled && bounds.cancelled()) result.ending = Ending::cancelled;
        else if (reaped && now - ended_at >= kLeftoverGrace) break;  // leftovers hold the output: stop listening
        if (result.ending != Ending::finished) break;

        if (closed) {  // output done, the program not yet
            ::poll(nullptr, 0, kSliceMs);
            continue;
        }
        pollfd p{read_end.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kSliceMs);
        if (ready <= 0) continue;
        const ssize_t n = ::read(read_end.fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            closed = true;  // every holder of the output let go
            continue;
        }
        collected.append(buf, static_cast<size_t>(n));
        if (bounds.output > 0 && collected.size() > bounds.output) {
            result.ending = Ending::too_much;
            break;
        }
    }
    read_end.reset();
    // The whole group: the program if it still runs, and whatever it left
    // holding the output. A group whose members all ended is not signalled,
    // since its number may already be someone else's.
    if (!reaped || !closed) ::kill(-pid, SIGKILL);
    if (!reaped) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    result.exit_code = exit_code_of(status);
    output = std::move(collected);
    return result;
}

int run_to_completion(const std::filesystem::path& program, const std::vector<std::string>& args, Capture capture,
                      std::string& output) {
    const RunResult r = run_bounded(program, args, capture, Bounds{}, output);
    return r.ending == Ending::not_started ? -1 : r.exit_code;
}

}  // namespace platform
