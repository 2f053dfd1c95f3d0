// Shortcuts that start the launcher from the system's own places, so that a
// player never needs a terminal: on Linux the application menu's entry (with
// its direct-play action), on Windows a Desktop and a Start-menu shortcut
// that play directly. Each file is written whole, never through a link.
// Any thread: it waits for its own files only (Windows: COM on a thread of
// its own), so the interface calls it from a worker.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// What the shortcuts start.
struct ShortcutTarget {
    std::filesystem::path folder;   // the launcher's folder, the working folder
    std::filesystem::path program;  // the launcher's program in it (Windows: also the icon's file)
};

enum class ShortcutStyle {
    menu_entry,   // a freedesktop menu entry, with a direct-play action
    shell_links,  // a Desktop and a Start-menu shortcut that play directly
};
ShortcutStyle shortcut_style();

struct ShortcutReport {
    bool ok = false;
    std::vector<std::filesystem::path> made;  // the shortcuts written, in order
    std::string why;                           // one line when not ok
};

// Writes the shortcuts of this system's style. A folder on the way that is a
// link, or a link at a shortcut's name, is refused with nothing written
// there; a shortcut that exists is replaced. Stops at the first failure.
ShortcutReport make_shortcuts(const ShortcutTarget& target);

}  // namespace platform
