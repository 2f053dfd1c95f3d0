// Steam on Windows: the folder and the running client as Steam records them
// in the current user's registry.
#include <windows.h>

#include <memory>
#include <string>

#include "platform/sys_steam.h"

namespace fs = std::filesystem;

namespace platform::sys {
namespace {

constexpr const wchar_t* kSteamKey = L"Software\\Valve\\Steam";

bool ends_with_steam_exe(const std::wstring& path) {
    const std::wstring tail = L"\\steam.exe";
    if (path.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        wchar_t c = path[path.size() - tail.size() + i];
        if (c == L'/') c = L'\\';
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != tail[i]) return false;
    }
    return true;
}

}  // namespace

std::vector<fs::path> steam_folder_candidates() {
    wchar_t value[4096];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, kSteamKey, L"SteamPath", RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return {};
    const std::wstring path(value);
    if (path.empty()) return {};
    return {fs::path(path)};
}

bool steam_process_alive() {
    DWORD pid = 0, size = sizeof pid;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam\\ActiveProcess", L"pid", RRF_RT_REG_DWORD, nullptr,
                     &pid, &size) != ERROR_SUCCESS ||
        pid == 0)
        return false;
    // Steam leaves its last number behind when it is killed; only a live
    // steam.exe under that number counts.
    struct Close {
        void operator()(void* h) const { CloseHandle(h); }
    };
    const std::unique_ptr<void, Close> owned(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    HANDLE process = owned.get();
    if (!process) return false;
    DWORD code = 0;
    wchar_t image[MAX_PATH * 4];
    DWORD length = static_cast<DWORD>(sizeof image / sizeof image[0]);
    const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE &&
                       QueryFullProcessImageNameW(process, 0, image, &length) &&
                       ends_with_steam_exe(std::wstring(image, length));
    return alive;
}

}  // namespace platform::sys
