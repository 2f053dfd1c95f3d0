// Windows: attach to the parent console, tint the title bar through the
// desktop window manager (looked up at run time), and show the icon resource.
#include "platform/console.h"

#include <SDL3/SDL.h>
#include <windows.h>
#include <cstdio>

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

}  // namespace platform
