// No Steam: no folder to look in, never running.
#include "platform/sys_steam.h"

namespace platform::sys {

std::vector<std::filesystem::path> steam_folder_candidates() { return {}; }
bool steam_process_alive() { return false; }

}  // namespace platform::sys
