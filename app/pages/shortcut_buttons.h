// The row that makes this system's shortcuts to the launcher (the
// application menu's entry, or the Desktop and Start-menu links), for a card
// of the options page. Main thread, inside a frame.
#pragma once
#include "platform/shortcuts.h"

namespace pages {

// One row, width pixels wide, at the cursor: the title, the detail and the
// button, then under the row what the last press did. The work runs on a
// worker thread; the button waits for it. Leaves the cursor below.
void draw_shortcut_buttons(float width, const platform::ShortcutTarget& target);

// Whether a press is still being carried out (the page keeps drawing meanwhile).
bool shortcut_buttons_busy();

}  // namespace pages
