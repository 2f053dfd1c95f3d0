// Console and window-chrome chores of the Windows build. Main thread only.
#pragma once
#include <cstdint>

struct SDL_Window;

namespace platform {

// Attach to the parent's console when standard output leads nowhere, so help
// text reaches the terminal the launcher was started from.
void borrow_parent_console();

// Tint the title bar: caption, caption text and border colours (RGBA with red
// in the lowest byte; alpha ignored). Does nothing where the system has no such bar.
void match_title_bar(SDL_Window* window, std::uint32_t caption, std::uint32_t text, std::uint32_t border);

// Give the window and its taskbar button the icon the program file carries,
// at the sizes the system draws them. False where the program carries none,
// so the caller sets a picture of its own.
bool use_program_icon(SDL_Window* window);

}  // namespace platform
