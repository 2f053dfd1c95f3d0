// A lock on a file that says "someone runs this": held through an open
// descriptor (a handle on Windows) that a started program can inherit, so the
// lock lasts exactly as long as the launcher or the program still holds it,
// whichever lives longer, and ends when both are gone, however they end.
// Main thread (a lock is not shared between threads).
#pragma once
#include <cstdint>
#include <filesystem>

namespace platform {

enum class LockAttempt {
    taken,   // the lock now holds it
    busy,    // another holder has it
    failed,  // the file could not be made or opened (not a regular file, no rights)
};

class FileLock;

// Takes the lock of the file at path without waiting, creating the file
// (never through a symbolic link) when missing and create is set; a missing
// file that is not to be made fails. Two holders in the same process exclude
// each other too.
LockAttempt try_lock(const std::filesystem::path& path, FileLock& lock, bool create = true);

class FileLock {
public:
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(FileLock&& other) noexcept : native_(other.native_) { other.native_ = -1; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return native_ != -1; }
    // Lets go of the launcher's hold; a program that inherited it keeps it.
    void release();
    // The descriptor or handle a started program inherits; -1 when not held.
    std::intptr_t native() const { return native_; }

private:
    friend LockAttempt try_lock(const std::filesystem::path&, FileLock&, bool);
    std::intptr_t native_ = -1;
};

}  // namespace platform
