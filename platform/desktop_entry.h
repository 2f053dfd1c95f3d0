// The freedesktop menu entry that starts the launcher, as tools/add-to-menu
// writes it: the same bytes for the same folder, so either may replace the
// other's. Pure text; any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The entry for a launcher whose folder is the absolute UTF-8 path folder
// (no trailing slash): its program, working folder and icon there, and a
// "Play without the launcher" action that starts it with --play. Nothing,
// with why set to one line, for a folder no entry can express (not
// absolute, not UTF-8, a line break or another control character but tab
// and carriage return in its name).
std::optional<std::string> desktop_entry_text(std::string_view folder, std::string& why);

}  // namespace platform
