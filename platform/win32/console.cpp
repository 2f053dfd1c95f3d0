// Windows: attach to the parent console and tint the title bar through the
// desktop window manager, looked up at run time.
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

}  // namespace platform
