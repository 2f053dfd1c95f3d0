// The local-path rule for paths taken from outside text.
#include "platform/local_path.h"

#include <SDL3/SDL_log.h>

#include <mutex>
#include <set>
#include <string>

namespace launcher {
namespace {

bool separator(char c) { return c == '/' || c == '\\'; }
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "X:" and a separator: a file or folder on a drive letter.
bool drive_path(std::string_view rest) { return rest.size() >= 3 && letter(rest[0]) && rest[1] == ':' && separator(rest[2]); }

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (and the superscript digits Windows also
// takes), CONIN$ and CONOUT$, whatever extension or trailing blanks and dots
// follow: Windows opens the device, not a file, in any folder.
bool dos_device(std::string_view path) {
    size_t start = path.size();
    while (start > 0 && !separator(path[start - 1]) && path[start - 1] != ':') --start;
    std::string_view name = path.substr(start);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::string base;
    for (char c : name) base += upper(c);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
    const std::string_view digit = std::string_view(base).substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

}  // namespace

const char* nonlocal_reason(std::string_view path) {
    if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
        // \\?\ and \\.\ (either slash): the device namespace. Only a drive
        // letter's files are local there; \\?\UNC\ is the network again.
        if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && separator(path[3])) {
            if (!drive_path(path.substr(4))) return "a device or namespace path (\\\\.\\ or \\\\?\\) not on a drive letter";
        } else {
            return "a network path (\\\\host\\share)";
        }
    } else if (path.starts_with("\\??\\")) {
        if (!drive_path(path.substr(4))) return "a device or namespace path (\\??\\) not on a drive letter";
    } else if (path.size() >= 2 && letter(path[0]) && path[1] == ':' && (path.size() == 2 || !separator(path[2]))) {
        return "a drive-relative path (C:name), which depends on that drive's current folder";
    }
    if (dos_device(path)) return "a DOS device name (CON, NUL, COM1, ...)";
    return nullptr;
}

bool accept_local(std::string_view path, const char* what) {
    const char* why = nonlocal_reason(path);
    if (!why) return true;
    const std::string line = std::string(what) + " \"" + std::string(path.substr(0, 512)) + "\": " + why;
    // Settings are looked at again and again; the log hears each refusal once.
    static std::mutex mutex;
    static std::set<std::string> logged;
    std::lock_guard<std::mutex> lock(mutex);
    if (logged.size() < 64 && logged.insert(line).second)
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Refused %s; only local paths are opened.", line.c_str());
    return false;
}

}  // namespace launcher
