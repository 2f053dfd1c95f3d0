// Windows file sharing: a sibling temporary, flushed, then MoveFileExW with
// replace-existing and write-through; stamps from the file's handle
// information; bounded reads of disk files only; the sweep of leftovers.
// Every path goes to Windows in its "\\?\" form, so none is too long.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/error_words.h"
#include "platform/files.h"
#include "platform/win32/long_path.h"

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

using win32::long_path;

// The file a link ends at (in the long form); the replace happens there so
// the link survives. A link that ends nowhere is itself the file.
std::wstring resolve_links(const fs::path& path) {
    const std::wstring whole = long_path(path);
    const DWORD attributes = GetFileAttributesW(whole.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return whole;
    Handle h(CreateFileW(whole.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.ok()) return whole;
    std::wstring resolved(MAX_PATH, L'\0');
    for (int tries = 0; tries < 3; ++tries) {
        const DWORD n = GetFinalPathNameByHandleW(h.h, resolved.data(), static_cast<DWORD>(resolved.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return whole;
        if (n < resolved.size()) {
            resolved.resize(n);
            return long_path(resolved);
        }
        resolved.resize(n + 1);
    }
    return whole;
}

std::wstring temporary_name(const std::wstring& target) {
    static std::atomic<unsigned long long> counter{0};
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return target + L"." + std::to_wstring(now.QuadPart) + L"-" + std::to_wstring(++counter) + L".tmp";
}

// Another program (an antivirus, a cloud-drive client, an editor) may hold
// the file open without letting it be replaced for a moment: the rename is
// tried again for about a second in all before it fails.
bool rename_over(const std::wstring& from, const std::wstring& to) {
    constexpr DWORD kWaitsMs[] = {10, 20, 40, 80, 150, 200, 250, 250};
    for (size_t i = 0;; ++i) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD error = GetLastError();
        const bool busy =
            error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
        if (!busy || i == std::size(kWaitsMs)) return false;
        Sleep(kWaitsMs[i]);
    }
}

// Creates the folder and its missing parents (long form).
bool create_folders(const std::wstring& folder) {
    if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    if (GetLastError() != ERROR_PATH_NOT_FOUND) return false;
    const size_t cut = folder.find_last_of(L'\\');
    // Never above the volume's root ("\\?\C:\" or "\\?\UNC\server\share").
    if (cut == std::wstring::npos || cut <= 7) return false;
    return create_folders(folder.substr(0, cut)) &&
           (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
}

bool all_digits(std::wstring_view s) {
    if (s.empty()) return false;
    for (wchar_t c : s)
        if (c < L'0' || c > L'9') return false;
    return true;
}

}  // namespace

bool replace_file(const fs::path& requested, std::string_view bytes, Links links) {
    const std::wstring target = links == Links::follow ? resolve_links(requested) : long_path(requested);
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
    if (ok) ok = rename_over(temp, target);
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

std::intptr_t create_fresh_file(const fs::path& path) {
    // A link or junction at the name is refused outright; anything else there
    // gives way to the new file through the rename, never opened itself.
    const std::wstring whole = long_path(path);
    const DWORD attributes = GetFileAttributesW(whole.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return -1;
    const std::wstring temp = temporary_name(whole);
    // Inheritable, but a child gets it only when a start names it in its list.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &sa, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    if (!MoveFileExW(temp.c_str(), whole.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        CloseHandle(h);
        DeleteFileW(temp.c_str());
        return -1;
    }
    return reinterpret_cast<std::intptr_t>(h);
}

void close_native(std::intptr_t native) {
    if (native != -1) CloseHandle(reinterpret_cast<HANDLE>(native));
}

bool make_own_folders(const fs::path& root, const fs::path& relative) {
    if (root.empty() || relative.has_root_path()) return false;
    std::wstring at = long_path(root);
    while (at.size() > 7 && at.back() == L'\\') at.pop_back();
    if (!create_folders(at)) return false;
    for (const fs::path& part : relative) {
        if (part.empty() || part == L"." || part == L"..") return false;
        if (at.back() != L'\\') at += L'\\';
        at += part.native();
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
    Handle h(CreateFileW(long_path(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

namespace {

// Opens path for reading when it names a file on a disk. A folder cannot be
// opened without backup semantics, which are not asked for; a pipe, a console
// or another device opens at once and is refused by its type, which is taken
// from the open handle so nothing can be swapped in between.
ReadStatus open_regular(const fs::path& path, Handle& file) {
    file.h = CreateFileW(long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (!file.ok()) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ReadStatus::missing : ReadStatus::unreadable;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.h) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return ReadStatus::unreadable;
    return ReadStatus::ok;
}

// Appends up to limit bytes; more_than_limit tells whether the file had more.
bool read_up_to(HANDLE h, std::size_t limit, std::string& bytes, bool& more_than_limit) {
    more_than_limit = false;
    char buf[65536];
    for (;;) {
        // One byte past the limit is asked for, to tell "exactly the limit" from "more".
        const std::size_t room = limit - bytes.size() + 1;
        const DWORD want = static_cast<DWORD>(room < sizeof buf ? room : sizeof buf);
        DWORD got = 0;
        if (!ReadFile(h, buf, want, &got, nullptr)) return false;
        if (got == 0) return true;
        if (bytes.size() + got > limit) {
            bytes.append(buf, limit - bytes.size());
            more_than_limit = true;
            return true;
        }
        bytes.append(buf, got);
    }
}

}  // namespace

ReadStatus read_regular_file(const fs::path& path, std::size_t max_bytes, std::string& bytes) {
    bytes.clear();
    Handle file(INVALID_HANDLE_VALUE);
    if (const ReadStatus opened = open_regular(path, file); opened != ReadStatus::ok) return opened;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.h, &size)) return ReadStatus::unreadable;
    // A sparse file of gigabytes is turned away before a byte of it is read.
    if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) return ReadStatus::too_large;
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    bool more = false;
    if (!read_up_to(file.h, max_bytes, bytes, more)) {
        bytes.clear();
        return ReadStatus::unreadable;
    }
    // A file that grows while it is read is held to the same bound.
    if (more) {
        bytes.clear();
        return ReadStatus::too_large;
    }
    return ReadStatus::ok;
}

ReadStatus read_file_head(const fs::path& path, std::size_t max_bytes, std::string& bytes) {
    bytes.clear();
    Handle file(INVALID_HANDLE_VALUE);
    if (const ReadStatus opened = open_regular(path, file); opened != ReadStatus::ok) return opened;
    bool more = false;
    if (!read_up_to(file.h, max_bytes, bytes, more)) {
        bytes.clear();
        return ReadStatus::unreadable;
    }
    return ReadStatus::ok;
}

void remove_stale_temporaries(const fs::path& requested, std::chrono::seconds min_age) {
    const std::wstring target = resolve_links(requested);
    const size_t cut = target.find_last_of(L'\\');
    if (cut == std::wstring::npos) return;
    const std::wstring folder = target.substr(0, cut + 1), name = target.substr(cut + 1);
    // File times count 100 ns steps.
    FILETIME now_time{};
    GetSystemTimeAsFileTime(&now_time);
    const auto ticks = [](const FILETIME& t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    const std::uint64_t age = std::uint64_t(min_age.count()) * 10'000'000u;
    const std::uint64_t now = ticks(now_time), cutoff = now > age ? now - age : 0;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring candidate = found.cFileName;
        if (candidate.size() <= name.size() + 5 || candidate.compare(0, name.size() + 1, name + L".") != 0 ||
            candidate.compare(candidate.size() - 4, 4, L".tmp") != 0)
            continue;
        const std::wstring middle = candidate.substr(name.size() + 1, candidate.size() - name.size() - 5);
        const size_t dash = middle.find(L'-');
        if (dash == std::wstring::npos || !all_digits(middle.substr(0, dash)) || !all_digits(middle.substr(dash + 1)))
            continue;
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
            continue;
        if (ticks(found.ftLastWriteTime) < cutoff) DeleteFileW((folder + candidate).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Clearing a read-only mark, removing and zeroing a file in the player's
// folder: each on the name itself (FILE_FLAG_OPEN_REPARSE_POINT), so a link
// put there is never followed.
namespace {

FileRefusal refusal_of(DWORD error, DWORD attributes) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)
                       ? FileRefusal::read_only
                       : FileRefusal::no_permission;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE: return FileRefusal::in_use;
        case ERROR_WRITE_PROTECT: return FileRefusal::read_only_disk;
        default: return FileRefusal::other;
    }
}

// The file at path itself, when it is a file on a disk and no link.
bool open_own_file(const fs::path& path, DWORD access, Handle& file, BY_HANDLE_FILE_INFORMATION& info,
                   FileRefusal& why) {
    file.h = CreateFileW(long_path(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (!file.ok()) {
        why = refusal_of(GetLastError(), GetFileAttributesW(long_path(path).c_str()));
        return false;
    }
    if (GetFileType(file.h) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
        why = FileRefusal::not_a_file;
        return false;
    }
    return true;
}

}  // namespace

bool clear_read_only(const fs::path& path, FileRefusal& why) {
    why = FileRefusal::none;
    const DWORD attributes = GetFileAttributesW(long_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_READONLY)) return true;
    Handle file(INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!open_own_file(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, file, info, why)) return false;
    FILE_BASIC_INFO basic{};  // times left at zero stay as they are
    basic.FileAttributes = info.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(file.h, FileBasicInfo, &basic, sizeof basic)) {
        const DWORD e = GetLastError();
        why = e == ERROR_WRITE_PROTECT ? FileRefusal::read_only_disk : FileRefusal::read_only;
        return false;
    }
    return true;
}

bool remove_file(const fs::path& path, FileRefusal& why) {
    why = FileRefusal::none;
    // DeleteFileW removes a file link itself; a folder link is no file here.
    if (DeleteFileW(long_path(path).c_str())) return true;
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return true;
    const DWORD attributes = GetFileAttributesW(long_path(path).c_str());
    why = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileRefusal::not_a_file
                                                                                           : refusal_of(e, attributes);
    return false;
}

bool zero_file(const fs::path& path, std::size_t max_bytes, FileRefusal& why) {
    why = FileRefusal::none;
    Handle file(INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!open_own_file(path, GENERIC_WRITE, file, info, why)) return false;
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const std::string zeros(static_cast<std::size_t>(size < max_bytes ? size : max_bytes), '\0');
    DWORD written = 0;
    if (!WriteFile(file.h, zeros.data(), static_cast<DWORD>(zeros.size()), &written, nullptr) ||
        written != zeros.size() || !FlushFileBuffers(file.h)) {
        why = refusal_of(GetLastError(), info.dwFileAttributes);
        return false;
    }
    return true;
}

// The standard library reports Windows errors in the system category, and
// the C runtime's in the generic one.
std::string error_text(const std::error_code& error) {
    if (error.category() != std::system_category())
        return error_words::with_code(error_words::for_errno(error.value()), error.value());
    const char* words = nullptr;
    switch (static_cast<DWORD>(error.value())) {
        case ERROR_ACCESS_DENIED: words = "permiso denegado"; break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: words = "no existe"; break;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: words = "ya existe"; break;
        case ERROR_DIRECTORY: words = "una parte de la ruta no es una carpeta"; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: words = "no queda espacio en el disco"; break;
        case ERROR_WRITE_PROTECT: words = "la unidad es de solo lectura"; break;
        case ERROR_FILENAME_EXCED_RANGE: words = "la ruta es demasiado larga"; break;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: words = "otro programa lo tiene abierto"; break;
        default: break;
    }
    return error_words::with_code(words, error.value());
}

}  // namespace platform
