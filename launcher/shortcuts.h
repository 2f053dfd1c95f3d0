// The launcher's own shortcuts on this system (the application menu's entry,
// or the Desktop and Start-menu links), in the player's words. Any thread;
// the page runs add_shortcuts on a worker.
#pragma once
#include <string>

#include "platform/shortcuts.h"

namespace launcher {

// The row that offers them: its title, detail and button.
struct ShortcutTexts {
    const char* title;
    const char* detail;
    const char* button;
};
ShortcutTexts shortcut_texts();

struct ShortcutOutcome {
    bool ok = false;
    std::string line;  // what was done, or why not: one line
};
ShortcutOutcome add_shortcuts(const platform::ShortcutTarget& target);

}  // namespace launcher
