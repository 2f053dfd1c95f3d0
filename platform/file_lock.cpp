// What a lock is, the same on every system: the file is opened without
// following a link, must be a regular file, and is then locked; the hold ends
// with the open file. The system calls are in posix/ and win32/file_lock.cpp.
#include "platform/file_lock.h"

#include "platform/files.h"
#include "platform/sys_file_lock.h"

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
    close_native(native_);
    native_ = -1;
}

LockAttempt try_lock(const std::filesystem::path& path, FileLock& lock, bool create) {
    lock.release();
    sys::OpenFile file;
    if (const LockAttempt opened = sys::open_lock_file(path, create, file); opened != LockAttempt::taken)
        return opened;
    // Nothing but a regular file of its own: no FIFO, device or folder, and
    // no link however it got there.
    sys::Facts facts;
    if (!sys::facts_of(file, facts) || !facts.regular || facts.reparse) return LockAttempt::failed;
    if (const LockAttempt locked = sys::lock_open_file(file); locked != LockAttempt::taken) return locked;
    lock.native_ = file.release();
    return LockAttempt::taken;
}

}  // namespace platform
