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

}  // namespace platform
