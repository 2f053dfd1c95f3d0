// File locks as byte-range locks on the first two bytes of the file, beneath
// the rules in file_lock.cpp.
//
// The launcher's own hold is a lock of its open file description (F_OFD_*)
// on both bytes: private to that descriptor, so two holders in one process
// exclude each other. A started program that is given the lock takes a
// process lock (F_SETLK) on byte 1 of its own just before it runs, once the
// launcher's hold has let go of that byte (start_process, through
// posix::take_child_lock). A process lock is never passed on by fork or exec
// to what the program starts, and ends when the program does: the lock lasts
// exactly as long as the program itself, however it or the launcher end, and
// no helper it leaves running keeps the folder held. The system lists such
// a lock with its holder's process id, which is how a stuck holder is found.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/posix/lock_handover.h"
#include "platform/sys_file_lock.h"

namespace platform {
namespace {

constexpr off_t kChildByte = 1;

int set_lock(int fd, int command, short type, off_t start, off_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    int r;
    do {
        r = ::fcntl(fd, command, &fl);
    } while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}

// Whether the process has the file open: its descriptors are looked at
// through the system's list of them, at most a few thousand.
bool holds_open(pid_t pid, const struct stat& file) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    int looked = 0;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end && looked < 4096;
         it.increment(ec), ++looked) {
        struct stat st {};
        if (::stat(it->path().c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino) return true;
    }
    return false;
}

}  // namespace

namespace posix {

void hand_over(int held) { set_lock(held, F_OFD_SETLK, F_UNLCK, kChildByte, 1); }

// Async-signal-safe: runs between fork and exec.
int take_child_lock(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kChildByte;
    fl.l_len = 1;
    return ::fcntl(fd, F_SETLK, &fl) == 0 ? 0 : errno;
}

}  // namespace posix

namespace sys {

// No blocking open (a FIFO put there), no following a link out of the folder.
LockAttempt open_lock_file(const std::filesystem::path& path, bool create, OpenFile& file) {
    file.native = ::open(path.c_str(), O_RDWR | (create ? O_CREAT : 0) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                         0644);
    return file.native < 0 ? LockAttempt::failed : LockAttempt::taken;
}

LockAttempt lock_open_file(const OpenFile& file) {
    const int error = set_lock(int(file.native), F_OFD_SETLK, F_WRLCK, 0, 2);
    if (error == 0) return LockAttempt::taken;
    return error == EAGAIN || error == EACCES ? LockAttempt::busy : LockAttempt::failed;
}

}  // namespace sys

std::vector<std::int64_t> lock_holders(const std::filesystem::path& path) {
    std::vector<std::int64_t> holders;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return holders;
    // One line per lock: "N: POSIX ADVISORY WRITE pid major:minor:inode start end";
    // a waiter's line has "->" after the number, and a lock of an open file
    // description shows no process (-1). The device is the one the lock's
    // file system reports, which may not be the one stat gives (an overlay):
    // a process named for the inode counts once it holds the file open.
    std::string text;
    if (read_file_head("/proc/locks", 1u << 20, text) != ReadStatus::ok) return holders;
    const pid_t self = ::getpid();
    size_t start = 0;
    while (start < text.size() && holders.size() < 16) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.find("->") != std::string::npos) continue;
        char kind[16] = {};
        long long pid = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line.c_str(), "%*[^:]: %15s %*s %*s %lld %*x:%*x:%llu", kind, &pid, &inode) != 3) continue;
        if (inode != st.st_ino || pid <= 0 || pid == self) continue;
        if (std::string(kind) != "POSIX" && std::string(kind) != "FLOCK") continue;
        bool seen = false;
        for (std::int64_t h : holders) seen = seen || h == pid;
        if (!seen && holds_open(pid_t(pid), st)) holders.push_back(pid);
    }
    return holders;
}

bool end_lock_holders(const std::vector<std::int64_t>& holders) {
    bool all = true;
    for (std::int64_t holder : holders) {
        const pid_t pid = static_cast<pid_t>(holder);
        if (pid <= 0 || pid == ::getpid()) continue;
        // What it started ends with it when it leads a group, as a preparer does.
        if (::getpgid(pid) == pid && pid != ::getpgrp()) ::kill(-pid, SIGKILL);
        // One that is gone already has ended; one of another user is not ours to end.
        if (::kill(pid, SIGKILL) != 0 && errno != ESRCH) all = false;
    }
    return all;
}

}  // namespace platform
