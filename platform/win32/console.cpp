// Windows: attach to the parent console, tint the title bar through the
// desktop window manager (looked up at run time), show the icon resource;
// binary standard streams; folders opened through the shell by their wide path.
#include "platform/console.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <system_error>

namespace platform {

void borrow_parent_console() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) return;
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        FILE* f = nullptr;
        freopen_s(&f, "CONOUT$", "w", stdout);
        freopen_s(&f, "CONOUT$", "w", stderr);
    }
}

void match_title_bar(SDL_Window* window, std::uint32_t caption, std::uint32_t text, std::uint32_t border) {
    auto hwnd = static_cast<HWND>(SDL_GetPointerProperty(SDL_GetWindowProperties(window), "SDL.window.win32.hwnd", nullptr));
    if (!hwnd) return;
    HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    if (!dwm) return;
    using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    // Through the generic function pointer type, as the compiler asks for a
    // cast between unrelated function types.
    auto set = reinterpret_cast<SetAttribute>(
        reinterpret_cast<void (*)()>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
    if (!set) return;
    DWORD values[4] = {caption & 0xFFFFFFu, text & 0xFFFFFFu, border & 0xFFFFFFu, 2};
    const DWORD attributes[4] = {35, 36, 34, 33};
    for (int i = 0; i < 4; ++i) set(hwnd, attributes[i], &values[i], sizeof(DWORD));
}

bool use_program_icon(SDL_Window* window) {
    auto hwnd = static_cast<HWND>(SDL_GetPointerProperty(SDL_GetWindowProperties(window), "SDL.window.win32.hwnd", nullptr));
    if (!hwnd) return false;
    // Icon 1 of lanternfield.rc, picked from its sizes for each use. Shared
    // icons of the system's sizes belong to the system: nothing to free.
    const auto load = [](int width, int height) {
        return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                             GetSystemMetrics(width), GetSystemMetrics(height), LR_SHARED));
    };
    HICON big = load(SM_CXICON, SM_CYICON), small = load(SM_CXSMICON, SM_CYSMICON);
    if (!big || !small) return false;
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    return true;
}

void binary_standard_streams() {
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool open_folder(const std::filesystem::path& folder, const std::string&) {
    // The shell may hand the folder to extensions that want COM on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::error_code ec;
    std::filesystem::path whole = std::filesystem::absolute(folder, ec);
    if (ec) whole = folder;
    const std::wstring path = whole.make_preferred().native();
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) CoUninitialize();
    return result > 32;
}

}  // namespace platform
