// Windows files: the system calls beneath the rules in files.cpp
// (sys_files.h), the replace's steps among them (a sibling temporary,
// flushed, then MoveFileExW with replace-existing and write-through), and
// stamps from the file's handle information. Every path goes to Windows in its "\\?\" form,
// so none is too long.
#include <windows.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/error_words.h"
#include "platform/files.h"
#include "platform/sys_files.h"
#include "platform/win32/long_path.h"

namespace fs = std::filesystem;

namespace platform {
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

// A file time (100 ns steps since 1601) on the clock every system's stamps
// share: nanoseconds since 1970, as the C++ system clock counts them.
std::int64_t unix_ns(const FILETIME& t) {
    constexpr std::int64_t kFrom1601To1970 = 116444736000000000;  // in 100 ns steps
    const auto ticks = static_cast<std::int64_t>((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    return (ticks - kFrom1601To1970) * 100;
}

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

}  // namespace

namespace sys {

fs::path replace_target(const fs::path& requested, Links links) {
    return links == Links::follow ? resolve_links(requested) : long_path(requested);
}

// GetFileAttributesW reports a link's own attributes, and MoveFileExW
// renames over the directory entry: with Links::replace a file link (or any
// other reparse point that is no folder) at the name is replaced itself and
// what it pointed at is left alone. A folder link stays refused, as a folder
// would be.
bool may_replace(const fs::path& target, OldFile& old) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    old.exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (old.exists) old.facts.bits = attributes;
    return !old.exists || !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

bool create_temporary(const fs::path& temp, const OldFile&, OpenFile& file) {
    const HANDLE h =
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    file.native = reinterpret_cast<std::intptr_t>(h);
    return true;
}

// A link or junction at the name is refused outright; anything else there
// gives way to the new file through the rename.
fs::path fresh_target(const fs::path& path) {
    const std::wstring whole = long_path(path);
    const DWORD attributes = GetFileAttributesW(whole.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return {};
    return whole;
}

// Inheritable, but a child gets it only when a start names it in its list.
bool create_fresh_temporary(const fs::path& temp, OpenFile& file) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &sa, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    file.native = reinterpret_cast<std::intptr_t>(h);
    return true;
}

// FlushFileBuffers has already said whether the bytes reached the disk.
bool close_file(OpenFile& file) {
    CloseHandle(reinterpret_cast<HANDLE>(file.release()));
    return true;
}

// Another program (an antivirus, a cloud-drive client, an editor) may hold
// the file open without letting it be replaced for a moment: a patient
// rename is tried again for about a second in all before it fails.
bool rename_over(const fs::path& from, const fs::path& to, bool patient, bool& busy) {
    constexpr DWORD kWaitsMs[] = {10, 20, 40, 80, 150, 200, 250, 250};
    for (size_t i = 0;; ++i) {
        busy = false;
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD error = GetLastError();
        busy = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
        if (!busy || !patient || i == std::size(kWaitsMs)) return false;
        Sleep(kWaitsMs[i]);
    }
}

void flush_folder(const fs::path&) {}  // the rename wrote through

bool make_root_folders(const fs::path& root, fs::path& at) {
    std::wstring whole = long_path(root);
    while (whole.size() > 7 && whole.back() == L'\\') whole.pop_back();
    if (!create_folders(whole)) return false;
    at = whole;
    return true;
}

// Symbolic links and junctions alike carry the reparse-point attribute.
bool make_own_folder(const fs::path& at) {
    if (!CreateDirectoryW(at.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    const DWORD attributes = GetFileAttributesW(at.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

void list_folder(const fs::path& folder, const std::function<void(const Listed&)>& each) {
    WIN32_FIND_DATAW found{};
    std::wstring pattern = folder.native();
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        Listed entry;
        entry.name = found.cFileName;
        entry.regular =
            !(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
        entry.modified_ns = unix_ns(found.ftLastWriteTime);
        each(entry);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace sys

void close_native(std::intptr_t native) {
    if (native != -1) CloseHandle(reinterpret_cast<HANDLE>(native));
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
    s.modified_ns = unix_ns(info.ftLastWriteTime);
    return s;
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

HANDLE handle_of(const sys::OpenFile& file) { return reinterpret_cast<HANDLE>(file.native); }

bool not_found(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

namespace sys {

// The type is the handle's: a pipe, a console or another device is no file
// on a disk, whatever its name says.
bool facts_of(const OpenFile& file, Facts& facts) {
    facts = Facts{};
    if (GetFileType(handle_of(file)) != FILE_TYPE_DISK) return true;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_of(file), &info)) return false;
    facts.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    facts.reparse = (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0;
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.bits = info.dwFileAttributes;
    return true;
}

// A folder cannot be opened without backup semantics, which are not asked
// for; a pipe, a console or another device opens at once.
Opened open_to_read(const fs::path& path, OpenFile& file) {
    const HANDLE h = CreateFileW(long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return not_found(GetLastError()) ? Opened::missing : Opened::refused;
    file.native = reinterpret_cast<std::intptr_t>(h);
    return Opened::ok;
}

std::ptrdiff_t read_some(const OpenFile& file, char* buffer, std::size_t size) {
    DWORD got = 0;
    if (!ReadFile(handle_of(file), buffer, static_cast<DWORD>(size), &got, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(got);
}

bool open_own(const fs::path& path, Access access, OpenFile& file, FileRefusal& why) {
    const DWORD rights = access == Access::write ? GENERIC_WRITE : FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    const HANDLE h = CreateFileW(long_path(path).c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = refusal_of(GetLastError(), GetFileAttributesW(long_path(path).c_str()));
        return false;
    }
    file.native = reinterpret_cast<std::intptr_t>(h);
    return true;
}

// The name itself (FILE_FLAG_OPEN_REPARSE_POINT); asking for its attributes
// alone passes whatever sharing another program holds it with.
Looked identity_at(const fs::path& path, Identity& identity) {
    Handle h(CreateFileW(long_path(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.ok()) return not_found(GetLastError()) ? Looked::absent : Looked::unknown;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.h, &info)) return Looked::unknown;
    identity.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return Looked::present;
}

Looked look_at(const fs::path& path, Entry& entry) {
    const DWORD attributes = GetFileAttributesW(long_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return not_found(GetLastError()) ? Looked::absent : Looked::unknown;
    entry.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entry.regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    entry.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return Looked::present;
}

bool clear_read_only_mark(const OpenFile& file, const Facts& facts, FileRefusal& why) {
    FILE_BASIC_INFO basic{};  // times left at zero stay as they are
    basic.FileAttributes = facts.bits & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handle_of(file), FileBasicInfo, &basic, sizeof basic)) {
        why = GetLastError() == ERROR_WRITE_PROTECT ? FileRefusal::read_only_disk : FileRefusal::read_only;
        return false;
    }
    return true;
}

bool write_through(const OpenFile& file, std::string_view bytes, const fs::path&, const Facts& facts,
                   FileRefusal& why) {
    DWORD written = 0;
    if (!WriteFile(handle_of(file), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(handle_of(file))) {
        why = refusal_of(GetLastError(), facts.bits);
        return false;
    }
    return true;
}

// DeleteFileW removes a file link itself; a folder link is no file here.
Removed remove_name(const fs::path& path, FileRefusal& why) {
    if (DeleteFileW(long_path(path).c_str())) return Removed::removed;
    const DWORD e = GetLastError();
    if (not_found(e)) return Removed::absent;
    const DWORD attributes = GetFileAttributesW(long_path(path).c_str());
    why = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileRefusal::not_a_file
                                                                                           : refusal_of(e, attributes);
    return Removed::refused;
}

}  // namespace sys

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
