// Console and window-chrome chores of the Windows build, and handing a
// folder to the desktop. Main thread only.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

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

// Standard output and error carry bytes exactly as written from here on
// (Windows: no CR added before each LF). POSIX: nothing to do.
void binary_standard_streams();

// Opens folder in the desktop's file manager: Windows by its wide path (a
// URL's percent-encoded UTF-8 may name another folder there), POSIX through
// file_url, the same folder as a file URL. False when it could not be handed over.
bool open_folder(const std::filesystem::path& folder, const std::string& file_url);

}  // namespace platform
