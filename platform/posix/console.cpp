// POSIX: a terminal's streams are already inherited and the window manager
// owns the title bar, so both chores are nothing to do; a program file
// carries no icon here; streams carry bytes as they are; folders open
// through SDL's URL opener.
#include "platform/console.h"

#include <SDL3/SDL_misc.h>

namespace platform {

void borrow_parent_console() {}

void match_title_bar(SDL_Window*, std::uint32_t, std::uint32_t, std::uint32_t) {}

bool use_program_icon(SDL_Window*) { return false; }

void binary_standard_streams() {}

bool open_folder(const std::filesystem::path&, const std::string& file_url) { return SDL_OpenURL(file_url.c_str()); }

}  // namespace platform
