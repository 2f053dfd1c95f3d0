// File locks through flock: the lock belongs to the open file description,
// which a child started with the descriptor shares, so the lock outlives the
// launcher while the child runs, and ends with the last of them.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        native_ = other.native_;
        other.native_ = -1;
    }
    return *this;
}

void FileLock::release() {
    if (native_ >= 0) ::close(int(native_));
    native_ = -1;
}

LockAttempt try_lock(const std::filesystem::path& path, FileLock& lock, bool create) {
    lock.release();
    // No blocking open (a FIFO put there), no following a link out of the folder.
    const int fd = ::open(path.c_str(), O_RDWR | (create ? O_CREAT : 0) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                          0644);
    if (fd < 0) return LockAttempt::failed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return LockAttempt::failed;
    }
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? LockAttempt::busy : LockAttempt::failed;
    }
    lock.native_ = fd;
    return LockAttempt::taken;
}

}  // namespace platform
