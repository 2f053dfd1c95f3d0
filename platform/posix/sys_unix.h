// What posix/ asks beyond POSIX itself, each in the system's own way: Linux
// in platform/linux/unix_calls.cpp. For platform/posix/ only.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>

namespace platform::posix {

// A pipe whose two ends close on exec; 0, or the error number.
int cloexec_pipe(int fds[2]);

// Calls each with every descriptor this process has open, as the system
// lists them; false when it keeps no such list (the caller then tries every
// number).
bool each_open_descriptor(const std::function<void(int)>& each);

// A name that opens fd's file anew, through a description of its own; ""
// where the system has none.
std::string reopen_name(int fd);

// Between fork and exec (async-signal-safe): closes every descriptor from
// first up; false when the system has no call for it.
bool close_all_from(unsigned first);

// Between fork and exec (async-signal-safe): the child is killed when its
// parent ends. 0, or the error number; ENOSYS where the system cannot.
int die_with_parent();

// When the file was last changed, in nanoseconds since 1970.
std::int64_t modified_ns(const struct stat& st);

}  // namespace platform::posix
