// POSIX processes through posix_spawn, or fork and exec for children that
// die with the launcher or take a lock: arguments reach the child exactly as
// given, and every descriptor above 2 stays out of it, but a lock it is given.
#include "platform/process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/posix/child_environment.h"
#include "platform/posix/fd.h"
#include "platform/posix/lock_handover.h"
#include "platform/posix/sys_unix.h"
#include "platform/sys_process.h"

namespace platform {
namespace {

using posix::Fd;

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

// Descriptors from first_closed up, closed in the child. The C library's own
// action for it came with glibc 2.34; the archive also runs on older ones
// (2.31), so it is looked up when the launcher runs. Without it, each
// descriptor open now that an exec would keep is closed by name: libraries
// may open theirs without close-on-exec.
void close_from(FileActions& fa, int first_closed) {
    using AddCloseFrom = int (*)(posix_spawn_file_actions_t*, int);
    static const auto add_close_from =
        reinterpret_cast<AddCloseFrom>(::dlsym(RTLD_DEFAULT, "posix_spawn_file_actions_addclosefrom_np"));
    if (add_close_from) {
        add_close_from(&fa.actions, first_closed);
        return;
    }
    const auto keeps = [](int fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        return flags >= 0 && !(flags & FD_CLOEXEC);
    };
    if (posix::each_open_descriptor([&](int fd) {
            if (fd >= first_closed && keeps(fd)) posix_spawn_file_actions_addclose(&fa.actions, fd);
        }))
        return;
    rlimit limit{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? limit.rlim_cur : 65536;
    for (int fd = first_closed; fd < int(last); ++fd)
        if (keeps(fd)) posix_spawn_file_actions_addclose(&fa.actions, fd);
}

// own_group puts the child at the head of a process group of its own, so that
// it can be ended together with whatever it starts. Descriptors from
// first_closed up stay out of the child, and it starts with no signal blocked.
int spawn(pid_t& pid, const std::filesystem::path& program, const std::vector<std::string>& args, FileActions& fa,
          bool own_group = false, int first_closed = 3) {
    close_from(fa, first_closed);
    Argv argv(program, args);
    SpawnAttributes sa;
    short flags = POSIX_SPAWN_SETSIGMASK;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&sa.attributes, &none);
    if (own_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&sa.attributes, 0);
    }
    posix_spawnattr_setflags(&sa.attributes, flags);
    ChildEnvironment environment;
    return ::posix_spawn(&pid, program.c_str(), &fa.actions, &sa.attributes, argv.pointers.data(), environment.get());
}

ExitStatus exit_status_of(int status) {
    ExitStatus s;
    if (WIFEXITED(status)) {
        s.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        s.signal = WTERMSIG(status);
        s.code = 128 + s.signal;  // the shells' convention
    }
    return s;
}

}  // namespace

namespace {

// Moves fd to a number at or above floor, closing the old one; -1 on failure.
// Async-signal-safe: used between fork and exec.
int move_above(int fd, int floor) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, floor);
    ::close(fd);
    return moved;
}

[[noreturn]] void child_failed(int report, int error) {
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

}  // namespace

namespace {

Started started(pid_t pid, const StartOptions& options) {
    if (options.above_normal) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), -5);  // needs privileges; best effort
    Started s;
    s.ok = true;
    s.process.value = pid;
    s.process.group = options.own_group ? 1 : 0;
    return s;
}

// posix_spawn shares the launcher's memory until the exec instead of copying
// its page tables as fork does, which is most of what a direct play costs
// beyond the game itself. Everything the child is given is moved above the
// numbers it receives (1, 2 and 3) first, so no dup2 clobbers another's source.
Started spawn_started(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::string& folder, int log, const StartOptions& options) {
    Started s;
    Fd log_high(log >= 0 ? ::fcntl(log, F_DUPFD_CLOEXEC, 10) : -1);
    if (log >= 0 && log_high.fd < 0) {
        s.error = errno;
        return s;
    }
    FileActions fa;
    if (log_high.fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa.actions, log_high.fd, 1);
        posix_spawn_file_actions_adddup2(&fa.actions, log_high.fd, 2);
    }
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&fa.actions, folder.c_str());
    pid_t pid = 0;
    const int err = spawn(pid, program, args, fa, options.own_group);
    if (err != 0) {
        s.error = err;
        return s;
    }
    return started(pid, options);
}

}  // namespace

namespace {

// Everything a forked child needs, prepared before the fork: between fork and
// exec the child calls only async-signal-safe functions.
struct ForkPlan {
    Argv argv;
    ChildEnvironment environment;
    std::string folder;
    // The child's lock goes through a description of its own, so nothing it
    // leaves open shares the launcher's hold (which it closes with the rest).
    std::string own_description;
    int inherit = -1;
    int log = -1;
    pid_t parent = ::getpid();
    bool own_group = false;
    bool end_with_launcher = false;
    ForkPlan(const std::filesystem::path& program, const std::vector<std::string>& args) : argv(program, args) {}
};

// The lock as a descriptor of the child's own, moved out of the way of the
// numbers the child is given; -1 on failure.
int child_lock(const ForkPlan& plan) {
    int opened = plan.own_description.empty() ? -1 : ::open(plan.own_description.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (opened < 0) opened = ::fcntl(plan.inherit, F_DUPFD_CLOEXEC, 0);  // no name to reopen: the same description
    return opened >= 0 ? move_above(opened, 10) : -1;
}

// Every descriptor from first up closed but report, the child's line back.
void close_all_but(int first, int report) {
    for (int fd = first; fd < report; ++fd) ::close(fd);
    if (!posix::close_all_from(unsigned(report) + 1)) {
        for (int fd = report + 1; fd < 65536; ++fd) ::close(fd);
    }
}

// The child's side of the fork: its streams, lock, group and folder, then
// the program. Any failure is written to report and ends the child.
[[noreturn]] void become_child(ForkPlan& plan, int report_write) {
    // Out of the way of the numbers the child is given (1, 2 and 3).
    const int report = move_above(report_write, 10);
    if (report < 0) ::_exit(127);
    const int lock = plan.inherit >= 0 ? child_lock(plan) : -1;
    if (plan.inherit >= 0 && lock < 0) child_failed(report, errno);
    if (plan.own_group && ::setpgid(0, 0) != 0) child_failed(report, errno);
    if (plan.end_with_launcher) {
        if (const int error = posix::die_with_parent(); error != 0) child_failed(report, error);
        if (::getppid() != plan.parent) ::_exit(127);  // the launcher ended before the signal was asked for
    }
    if (plan.log >= 0 && (::dup2(plan.log, 1) < 0 || ::dup2(plan.log, 2) < 0)) child_failed(report, errno);
    // The lock as descriptor 3, the only one past the standard streams
    // that the child keeps.
    if (lock >= 0 && ::dup2(lock, 3) < 0) child_failed(report, errno);
    close_all_but(lock >= 0 ? 4 : 3, report);
    if (!plan.folder.empty() && ::chdir(plan.folder.c_str()) != 0) child_failed(report, errno);
    // Last, once every other descriptor of the file is closed (closing one
    // would let go of it): the child's own lock, which exec keeps.
    if (lock >= 0) {
        if (const int error = posix::take_child_lock(3); error != 0) child_failed(report, error);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.argv.pointers[0], plan.argv.pointers.data(), plan.environment.get());
    child_failed(report, errno);
}

// The child's report: nothing before the exec closed its end, or the error
// that ended it (reaped here, as it never ran the program).
int child_report(pid_t pid, Fd& report_read) {
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report_read.fd, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    if (n != sizeof error) return 0;
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return error;
}

Started fork_started(ForkPlan& plan, const StartOptions& options) {
    Started s;
    if (plan.inherit >= 0) posix::hand_over(plan.inherit);
    int fds[2];
    if (const int error = posix::cloexec_pipe(fds); error != 0) {
        s.error = error;
        return s;
    }
    Fd report_read(fds[0]), report_write(fds[1]);
    const pid_t pid = ::fork();
    if (pid < 0) {
        s.error = errno;
        return s;
    }
    if (pid == 0) become_child(plan, report_write.fd);
    report_write.reset();
    if (const int error = child_report(pid, report_read); error != 0) {
        s.error = error;
        return s;
    }
    return started(pid, options);
}

}  // namespace

// A child that must die with the launcher, or that takes a lock of its own,
// is started with fork and exec: a parent-death signal and a process lock
// can only be taken by the child itself. Every other child is spawned.
Started sys::start_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::filesystem::path& working_folder, std::intptr_t log,
                           const StartOptions& options) {
    const std::string folder = working_folder.string();
    const int inherit = options.inherit >= 0 ? int(options.inherit) : -1;
    if (!options.end_with_launcher && inherit < 0) return spawn_started(program, args, folder, int(log), options);
    ForkPlan plan(program, args);
    plan.folder = folder;
    plan.inherit = inherit;
    if (inherit >= 0) plan.own_description = posix::reopen_name(inherit);
    plan.log = int(log);
    plan.own_group = options.own_group;
    plan.end_with_launcher = options.end_with_launcher;
    return fork_started(plan, options);
}

void wait_process_end(ProcessId process) {
    siginfo_t info{};
    while (::waitid(P_PID, id_t(process.value), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

ExitStatus wait_process(ProcessId process) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(static_cast<pid_t>(process.value), &status, 0);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? ExitStatus{} : exit_status_of(status);
}

void end_process(ProcessId process) {
    const pid_t pid = static_cast<pid_t>(process.value);
    if (pid <= 0) return;
    // The group outlives its leader while a member lives; the leader, not yet
    // released, keeps its number from being reused.
    if (process.group) ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

struct sys::BoundedRun {
    pid_t pid = 0;
    Fd read_end;
    int status = 0;
    bool reaped = false;
};

void sys::BoundedRunEnd::operator()(BoundedRun* run) const { delete run; }

sys::BoundedRunPtr sys::start_bounded(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      Capture capture, int& error) {
    int fds[2];
    if ((error = posix::cloexec_pipe(fds)) != 0) return nullptr;
    BoundedRunPtr run(new BoundedRun);
    run->read_end.fd = fds[0];
    Fd write_end(fds[1]);
    FileActions fa;
    posix_spawn_file_actions_adddup2(&fa.actions, write_end.fd, 1);
    if (capture == Capture::output_and_errors) {
        posix_spawn_file_actions_adddup2(&fa.actions, write_end.fd, 2);
        posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
    }
    error = spawn(run->pid, program, args, fa, true);
    return error == 0 ? std::move(run) : nullptr;
}

// No one wait covers both a child and a pipe: the program is looked at this often.
void sys::wait_bounded(BoundedRun& run, std::chrono::milliseconds wait, std::string& output, RunNews& news) {
    constexpr int kSliceMs = 50;
    const int slice = int(std::min<std::chrono::milliseconds::rep>(wait.count(), kSliceMs));
    if (news.closed) {  // output done, the program not yet
        ::poll(nullptr, 0, slice);
    } else {
        pollfd p{run.read_end.fd, POLLIN, 0};
        if (::poll(&p, 1, slice) > 0) {
            char buf[16384];
            const ssize_t n = ::read(run.read_end.fd, buf, sizeof buf);
            if (n > 0) output.append(buf, static_cast<size_t>(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN)) news.closed = true;  // every holder let go
        }
    }
    if (!run.reaped && ::waitpid(run.pid, &run.status, WNOHANG) == run.pid) run.reaped = news.ended = true;
}

void sys::end_bounded_group(BoundedRun& run) { ::kill(-run.pid, SIGKILL); }

ExitStatus sys::finish_bounded(BoundedRun& run, std::string&) {
    run.read_end.reset();
    if (!run.reaped) {
        while (::waitpid(run.pid, &run.status, 0) < 0 && errno == EINTR) {
        }
    }
    return exit_status_of(run.status);
}

std::string exit_code_text(const ExitStatus& status) { return code_number(status.code); }

std::string crash_text(const ExitStatus& status) {
    if (status.signal == 0) return "";
    struct Named {
        int signal;
        const char* name;
        const char* words;
    };
    static const Named kNamed[] = {
        {SIGSEGV, "SIGSEGV", "acceso a memoria no válido"},
        {SIGBUS, "SIGBUS", "acceso a memoria no válido"},
        {SIGILL, "SIGILL", "instrucción no válida"},
        {SIGFPE, "SIGFPE", "error aritmético"},
        {SIGABRT, "SIGABRT", "el programa se detuvo a sí mismo"},
        {SIGKILL, "SIGKILL", "terminado a la fuerza"},
        {SIGTERM, "SIGTERM", "se le pidió terminar"},
        {SIGINT, "SIGINT", "interrumpido"},
        {SIGHUP, "SIGHUP", "se cerró su terminal"},
        {SIGPIPE, "SIGPIPE", "escribió en una tubería cerrada"},
        {SIGTRAP, "SIGTRAP", "punto de parada de depuración"},
        {SIGSYS, "SIGSYS", "llamada al sistema no válida"},
        {SIGXCPU, "SIGXCPU", "límite de tiempo de CPU"},
        {SIGXFSZ, "SIGXFSZ", "límite de tamaño de archivo"},
    };
    for (const Named& n : kNamed)
        if (n.signal == status.signal) return std::string(n.name) + ", " + n.words;
    return "señal " + std::to_string(status.signal);
}

StartProblem start_problem(const std::filesystem::path& program, int error) {
    struct stat st{};
    const bool exists = ::stat(program.c_str(), &st) == 0;
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            // The program is there, so what is missing is what it needs to
            // run: the interpreter its first line names, or its loader.
            return exists && S_ISREG(st.st_mode) ? StartProblem::interpreter_missing : StartProblem::missing;
        case EACCES:
        case EPERM:
            if (exists && S_ISDIR(st.st_mode)) return StartProblem::not_a_program;
            return exists ? StartProblem::not_executable : StartProblem::missing;
        case EISDIR:
        case ENOEXEC:
            return StartProblem::not_a_program;
        default:
            return StartProblem::other;
    }
}

}  // namespace platform
