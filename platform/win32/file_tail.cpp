// Piecewise reading of a growing log. The log stays open for the writer
// (shared for reading, writing and deleting), and only disk files are read.
#include "platform/file_tail.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/long_path.h"

namespace platform {

// Appends to the caller's string up to max_bytes of the file from offset on, and reports the size
// and identity read from the same handle. No position is kept between calls, so the caller must
// carry the offset forward. Success can come with no new bytes.
TailRead read_tail(const std::filesystem::path& path, std::uint64_t offset, std::size_t max_bytes, std::string& bytes) {
    TailRead r;
    HANDLE h = CreateFileW(win32::long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return r;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return r;
    }
    r.ok = true;
    r.identity = (std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow) ^
                 (std::uint64_t(info.dwVolumeSerialNumber) << 40);
    r.size = std::uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    const std::size_t start = bytes.size();
    // With size 1000, offset 900 and max_bytes 64 this asks for 64; an offset at or past the end
    // gives 0, and the test keeps the unsigned subtraction from wrapping.
    const std::size_t want = r.size > offset ? std::size_t(std::min<std::uint64_t>(r.size - offset, max_bytes)) : 0;
    bytes.resize(start + want);
    std::size_t got = 0;
    while (got < want) {
        OVERLAPPED at{};
        const std::uint64_t position = offset + got;
        at.Offset = DWORD(position);
        at.OffsetHigh = DWORD(position >> 32);
        const DWORD ask = DWORD(std::min<std::size_t>(want - got, 1u << 20));
        DWORD n = 0;
        // A failure or early end, as when the log shrinks meanwhile, keeps the bytes already read.
        if (!ReadFile(h, bytes.data() + start + got, ask, &n, &at) || n == 0) break;
        got += n;
    }
    // Drops the unfilled tail, leaving earlier contents intact.
    bytes.resize(start + got);
    CloseHandle(h);
    return r;
}

}  // namespace platform
