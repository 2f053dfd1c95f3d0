// Windows file sharing: a sibling temporary, flushed, then MoveFileExW with
// replace-existing and write-through; stamps from the file's handle
// information; bounded reads; the sweep of leftovers.
#include <windows.h>

#include <atomic>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace platform {
namespace test_hooks {
bool (*before_rename)() = nullptr;
}

namespace {

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

// The file a link ends at; the replace happens there so the link survives.
fs::path resolve_links(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

std::wstring temporary_name(const fs::path& target) {
    static std::atomic<unsigned long long> counter{0};
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return target.wstring() + L"." + std::to_wstring(now.QuadPart) + L"-" + std::to_wstring(++counter) + L".tmp";
}

bool all_digits(std::wstring_view s) {
    if (s.empty()) return false;
    for (wchar_t c : s)
        if (c < L'0' || c > L'9') return false;
    return true;
}

}  // namespace

bool replace_file(const fs::path& requested, std::string_view bytes, Links links) {
    const fs::path target = links == Links::follow ? resolve_links(requested) : requested;
    // GetFileAttributesW reports a link's own attributes, and MoveFileExW
    // renames over the directory entry: with Links::replace a file link (or
    // any other reparse point that is no folder) at the name is replaced
    // itself and what it pointed at is left alone. A folder link stays refused
    // below, as a folder would be.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return false;
    const std::wstring temp = temporary_name(target);
    bool ok;
    {
        Handle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.ok()) return false;
        DWORD written = 0;
        ok = WriteFile(h.h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written == bytes.size() && FlushFileBuffers(h.h);
    }
    if (ok && test_hooks::before_rename && !test_hooks::before_rename()) ok = false;
    if (ok) ok = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

bool make_own_folders(const fs::path& root, const fs::path& relative) {
    if (root.empty() || relative.has_root_path()) return false;
    std::error_code ec;
    fs::create_directories(root, ec);
    const DWORD root_attributes = GetFileAttributesW(root.c_str());
    if (ec || root_attributes == INVALID_FILE_ATTRIBUTES || !(root_attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    fs::path at = root;
    for (const fs::path& part : relative) {
        if (part.empty() || part == L"." || part == L"..") return false;
        at /= part;
        if (!CreateDirectoryW(at.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        // Symbolic links and junctions alike carry the reparse-point attribute.
        const DWORD attributes = GetFileAttributesW(at.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return false;
    }
    return true;
}

std::optional<FileStamp> stamp_of(const fs::path& path) {
    Handle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h.ok() || !GetFileInformationByHandle(h.h, &info)) return std::nullopt;
    FileStamp s;
    s.device = info.dwVolumeSerialNumber;
    s.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    s.modified_ns = static_cast<std::int64_t>(
        ((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime) *
        100);
    return s;
}

ReadStatus read_regular_file(const fs::path& path, std::size_t max_bytes, std::string& bytes) {
    bytes.clear();
    Handle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.ok()) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ReadStatus::missing : ReadStatus::unreadable;
    }
    LARGE_INTEGER size{};
    if (GetFileType(h.h) != FILE_TYPE_DISK || !GetFileSizeEx(h.h, &size) ||
        static_cast<std::uint64_t>(size.QuadPart) > max_bytes)
        return ReadStatus::unreadable;
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h.h, buf, sizeof buf, &got, nullptr)) {
            bytes.clear();
            return ReadStatus::unreadable;
        }
        if (got == 0) break;
        if (bytes.size() + got > max_bytes) {
            bytes.clear();
            return ReadStatus::unreadable;
        }
        bytes.append(buf, got);
    }
    return ReadStatus::ok;
}

void remove_stale_temporaries(const fs::path& requested, std::chrono::seconds min_age) {
    const fs::path target = resolve_links(requested);
    const std::wstring name = target.filename().wstring();
    const auto cutoff = fs::file_time_type::clock::now() - min_age;
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::wstring candidate = it->path().filename().wstring();
        if (candidate.size() <= name.size() + 5 || candidate.compare(0, name.size() + 1, name + L".") != 0 ||
            candidate.compare(candidate.size() - 4, 4, L".tmp") != 0)
            continue;
        const std::wstring middle = candidate.substr(name.size() + 1, candidate.size() - name.size() - 5);
        const size_t dash = middle.find(L'-');
        if (dash == std::wstring::npos || !all_digits(middle.substr(0, dash)) || !all_digits(middle.substr(dash + 1)))
            continue;
        std::error_code e2;
        if (it->is_regular_file(e2) && it->last_write_time(e2) < cutoff) fs::remove(it->path(), e2);
    }
}

}  // namespace platform
