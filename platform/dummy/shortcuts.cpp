// No desktop to put a shortcut on: making one fails with the reason.
#include "platform/sys_shortcuts.h"

namespace platform {

ShortcutStyle shortcut_style() { return ShortcutStyle::menu_entry; }

namespace sys {

bool shortcut_files(const ShortcutTarget&, std::vector<ShortcutFile>&, std::string& why) {
    why = "este sistema no admite accesos directos";
    return false;
}

}  // namespace sys
}  // namespace platform
