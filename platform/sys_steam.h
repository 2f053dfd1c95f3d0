// What steam.cpp asks of each system, implemented in linux/steam.cpp and
// win32/steam.cpp. For platform/ only.
#pragma once
#include <filesystem>
#include <vector>

namespace platform::sys {

// The places this system's Steam installs are kept, whether or not they exist.
std::vector<std::filesystem::path> steam_folder_candidates();
// Whether a Steam client of this user runs now.
bool steam_process_alive();

}  // namespace platform::sys
