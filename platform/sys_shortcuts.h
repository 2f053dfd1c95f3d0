// What make_shortcuts (shortcuts.cpp) asks of each system: where its
// shortcuts go and their bytes, from posix/shortcuts.cpp and
// win32/shortcuts.cpp. Writing them stays with the caller. For platform/ only.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/shortcuts.h"

namespace platform::sys {

struct ShortcutFile {
    std::filesystem::path root;      // made with its parents when missing, links followed
    std::filesystem::path relative;  // below root, made as real folders only
    std::filesystem::path name;      // the file in root/relative
    std::string bytes;
    bool best_effort = false;        // a copy whose failure changes nothing the player asked for
};

// The files this system's shortcuts to target are; false with why (one line) when none can be made.
bool shortcut_files(const ShortcutTarget& target, std::vector<ShortcutFile>& files, std::string& why);

}  // namespace platform::sys
