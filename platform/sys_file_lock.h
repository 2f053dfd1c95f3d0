// What the lock rules (file_lock.cpp) ask of each system: the system calls
// alone, in linux/file_lock.cpp and win32/file_lock.cpp. For platform/ only.
#pragma once
#include <filesystem>

#include "platform/file_lock.h"
#include "platform/sys_files.h"

namespace platform::sys {

// Opens the lock's file for reading and writing, made when missing and
// create is set, never through a link and without waiting. Where the open
// itself is the lock (Windows), a file another holder has answers busy.
LockAttempt open_lock_file(const std::filesystem::path& path, bool create, OpenFile& file);
// Takes the lock of the open file without waiting; taken when the open
// already holds it.
LockAttempt lock_open_file(const OpenFile& file);

}  // namespace platform::sys
