// How a started program comes to hold a FileLock of its own (file_lock.cpp
// and process.cpp only).
#pragma once

namespace platform::posix {

// Lets go of the part of the launcher's hold that the program takes.
void hand_over(int held);
// In the program between fork and exec (async-signal-safe): its own lock
// through fd, which it keeps open. 0, or the system's error number.
int take_child_lock(int fd);

}  // namespace platform::posix
