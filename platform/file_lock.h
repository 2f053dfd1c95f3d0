// A lock on a file that says "someone runs this". The launcher holds it
// through an open descriptor (a handle on Windows) and can hand it to a
// program it starts, so the lock lasts as long as the launcher or that
// program holds it, whichever lives longer, and ends when both are gone,
// however they end. On Linux the program's hold is its own process lock,
// which nothing it starts or leaves running inherits; on Windows it is the
// handle named in the start, which the program may pass on.
// Main thread (a lock is not shared between threads), except where said.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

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

// The processes holding the lock of the file at path, as far as the system
// tells (on Linux, its list of locks; on Windows, the Restart Manager's list
// of the file's users); none when it cannot tell. Any thread: the system may
// take its time to answer, so the main thread never asks.
std::vector<std::int64_t> lock_holders(const std::filesystem::path& path);
// Ends those processes at once, each with the process group it leads. False
// when one of them could not be ended (a service, another user's program).
bool end_lock_holders(const std::vector<std::int64_t>& holders);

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
