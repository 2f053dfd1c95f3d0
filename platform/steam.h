// Where this user's Steam keeps its files, and whether Steam runs now: Steam
// writes its own copy of the list of non-Steam games back when it closes, so
// nothing may change that list while it runs. Any thread.
#pragma once
#include <filesystem>
#include <vector>

namespace platform {

// Whether a shortcut's icon is the program itself (Windows programs carry
// theirs), rather than a picture file beside it.
#ifdef _WIN32
inline constexpr bool kIconInProgram = true;
#else
inline constexpr bool kIconInProgram = false;
#endif

// Steam's folders for this user that hold a "userdata" folder, each once
// however many links lead to it, in the order the system's places are
// looked at. Linux: the native installs below HOME and the Flatpak one;
// Windows: the folder the registry names.
std::vector<std::filesystem::path> steam_folders();

// Whether a Steam client of this user runs now.
bool steam_running();

}  // namespace platform
