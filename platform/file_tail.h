// Reading a log that another program is still writing, a piece at a time:
// from where the last reading stopped, at most a given number of bytes, and
// telling a file replaced since then from the same file grown. Any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

struct TailRead {
    bool ok = false;             // a regular file was read (possibly nothing new)
    std::uint64_t identity = 0;  // tells one file from another at the same path
    std::uint64_t size = 0;      // the file's size when it was read
};

// Appends to bytes at most max_bytes of the file, starting at offset. A path
// that is not a regular file (a FIFO, a device, a folder) is refused without
// blocking; so is one that cannot be opened.
TailRead read_tail(const std::filesystem::path& path, std::uint64_t offset, std::size_t max_bytes, std::string& bytes);

}  // namespace platform
