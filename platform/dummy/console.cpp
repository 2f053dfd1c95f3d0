// No console, title bar, icon or file manager to reach.
#include "platform/console.h"

namespace platform {

void borrow_parent_console() {}
void match_title_bar(SDL_Window*, std::uint32_t, std::uint32_t, std::uint32_t) {}
bool use_program_icon(SDL_Window*) { return false; }
void binary_standard_streams() {}
bool open_folder(const std::filesystem::path&, const std::string&) { return false; }

}  // namespace platform
