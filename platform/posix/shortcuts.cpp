// The freedesktop menu entry: lanternfield.desktop in the user's
// applications folder ($XDG_DATA_HOME/applications, ~/.local/share/...), and
// the launcher folder's own copy, as tools/add-to-menu writes them.
#include "platform/desktop_entry.h"
#include "platform/environment.h"
#include "platform/sys_shortcuts.h"
#include "platform/text_path.h"

namespace fs = std::filesystem;

namespace platform {

ShortcutStyle shortcut_style() { return ShortcutStyle::menu_entry; }

namespace sys {
namespace {

// The freedesktop rule: a relative XDG_DATA_HOME is to be ignored.
std::optional<fs::path> data_home() {
    if (auto xdg = environment_variable("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        return launcher::path_from_utf8(*xdg);
    if (auto home = environment_variable("HOME"); home && !home->empty() && home->front() == '/')
        return launcher::path_from_utf8(*home) / ".local" / "share";
    return std::nullopt;
}

}  // namespace

bool shortcut_files(const ShortcutTarget& target, std::vector<ShortcutFile>& files, std::string& why) {
    std::string folder = launcher::utf8(target.folder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::optional<std::string> entry = desktop_entry_text(folder, why);
    if (!entry) return false;
    const std::optional<fs::path> home = data_home();
    if (!home) {
        why = "no se sabe cuál es tu carpeta personal (HOME no está definida)";
        return false;
    }
    files.push_back({*home, "applications", "lanternfield.desktop", *entry, false});
    // The folder's own copy may not be writable (a shared install); the menu's is what counts.
    files.push_back({target.folder, {}, "lanternfield.desktop", *entry, true});
    return true;
}

}  // namespace sys
}  // namespace platform
