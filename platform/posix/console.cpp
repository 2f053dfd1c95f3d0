// POSIX: a terminal's streams are already inherited and the window manager
// owns the title bar, so both chores are nothing to do; a program file
// carries no icon here.
#include "platform/console.h"

namespace platform {

void borrow_parent_console() {}

void match_title_bar(SDL_Window*, std::uint32_t, std::uint32_t, std::uint32_t) {}

bool use_program_icon(SDL_Window*) { return false; }

}  // namespace platform
