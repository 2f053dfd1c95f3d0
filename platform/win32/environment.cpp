// Windows environment: the wide block, converted to UTF-8.
#include "platform/environment.h"

#include <windows.h>

#include <vector>

namespace platform {

// An unset name, or one that cannot be converted, gives nullopt; a variable set to nothing gives
// an empty string.
std::optional<std::string> environment_variable(const char* name) {
    const int name_units = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    if (name_units <= 0) return std::nullopt;
    std::vector<wchar_t> wide_name(static_cast<size_t>(name_units));
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wide_name.data(), name_units);

    std::vector<wchar_t> value(64);
    for (;;) {
        // Zero is returned for an empty value as well as for a failure, so a stale
        // ERROR_ENVVAR_NOT_FOUND must not survive to make an empty variable look unset.
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wide_name.data(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // Too small: n is the size needed, terminator included. The variable
        // may grow between the two calls, hence the loop.
        if (n >= value.size()) {
            value.resize(n);
            continue;
        }
        // On success n leaves out the terminator: 63 units fit the first buffer, while 64 report
        // 65 and go round again.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(n), nullptr, 0, nullptr,
                                              nullptr);
        std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
        if (bytes > 0)
            WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
        return out;
    }
}

std::filesystem::path full_path(const std::filesystem::path& path) {
    // c_str() would end at an embedded null and resolve a shorter path, so such a path is refused
    // with an empty result.
    if (path.empty() || path.native().find(L'\0') != std::wstring::npos) return {};
    std::vector<wchar_t> full(MAX_PATH);
    // Bounded, since a relative path's full length can change with the current directory between
    // calls.
    for (int tries = 0; tries < 3; ++tries) {
        const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) return {};
        if (n < full.size()) return std::filesystem::path(std::wstring(full.data(), n));
        full.resize(n);
    }
    return {};
}

// No D-Bus session on Windows.
void skip_futile_bus_autolaunch() {}
// Answers at once, whatever the wait.
bool set_aside_silent_session_bus(std::chrono::milliseconds) { return false; }

}  // namespace platform
