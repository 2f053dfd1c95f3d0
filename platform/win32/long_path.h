// Paths of any length for the Windows API. Without the system-wide long-path
// switch, the plain forms of file and folder calls stop at 260 characters;
// the "\\?\" form does not, but it turns off the system's own tidying of the
// path, so the path is made whole first (absolute, "\" separators, no "." or
// ".." parts) exactly as the plain form would have been read.
#pragma once
#include <windows.h>

#include <filesystem>
#include <string>

namespace platform::win32 {

// The whole path as Windows reads the plain form: absolute, tidied. The path
// as it is when Windows cannot make it whole.
inline std::wstring full_path(const std::wstring& path) {
    if (path.empty()) return path;
    std::wstring full(path.size() + MAX_PATH, L'\0');
    for (int tries = 0; tries < 4; ++tries) {
        const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) return path;
        if (n < full.size()) {
            full.resize(n);
            return full;
        }
        full.resize(n + 1);  // the size needed, terminator included
    }
    return path;
}

inline bool has_prefix(const std::wstring& s, const wchar_t* prefix) { return s.rfind(prefix, 0) == 0; }

// The "\\?\" (or "\\?\UNC\") form of a path, which the file and folder calls
// take at any length. A path already in a device form is left as it is.
inline std::wstring long_path(const std::wstring& path) {
    if (path.empty() || has_prefix(path, L"\\\\?\\") || has_prefix(path, L"\\\\.\\")) return path;
    const std::wstring full = full_path(path);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    if (has_prefix(full, L"\\\\") && !has_prefix(full, L"\\\\?\\") && !has_prefix(full, L"\\\\.\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return full;
}
inline std::wstring long_path(const std::filesystem::path& path) { return long_path(path.native()); }

// The plain form of a long path ("\\?\C:\x" gives "C:\x"), for the few calls
// that take only that form.
inline std::wstring plain_path(const std::wstring& path) {
    if (has_prefix(path, L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (has_prefix(path, L"\\\\?\\")) return path.substr(4);
    return path;
}

// The 8.3 form of an existing path in its plain form ("" when the volume
// keeps no such names).
inline std::wstring short_path(const std::wstring& path) {
    const std::wstring long_form = long_path(path);
    const DWORD n = GetShortPathNameW(long_form.c_str(), nullptr, 0);
    if (n == 0) return L"";
    std::wstring out(n, L'\0');
    const DWORD got = GetShortPathNameW(long_form.c_str(), out.data(), n);
    if (got == 0 || got >= n) return L"";
    out.resize(got);
    return plain_path(out);
}

}  // namespace platform::win32
