// Piecewise reading of a growing log through pread on a descriptor opened
// without blocking, so a FIFO at the log's path cannot hold the caller.
#include "platform/file_tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

TailRead read_tail(const std::filesystem::path& path, std::uint64_t offset, std::size_t max_bytes, std::string& bytes) {
    TailRead r;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return r;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return r;
    }
    r.ok = true;
    r.identity = (std::uint64_t(st.st_dev) << 32) ^ std::uint64_t(st.st_ino);
    r.size = std::uint64_t(st.st_size);
    const std::size_t start = bytes.size();
    std::size_t want = r.size > offset ? std::size_t(std::min<std::uint64_t>(r.size - offset, max_bytes)) : 0;
    bytes.resize(start + want);
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd, bytes.data() + start + got, want - got, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    bytes.resize(start + got);
    ::close(fd);
    return r;
}

}  // namespace platform
