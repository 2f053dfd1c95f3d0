// The toggle-state rule, the fullscreen default and the prepared-disc search.
#include "launcher/description.h"

#include <system_error>

#include "platform/environment.h"
#include "platform/text_path.h"
#include "recomp/ini.h"

namespace fs = std::filesystem;

namespace launcher {
namespace {

// An unset variable matches nothing, and the comparison is exact: "true" does not count as "1".
bool env_is(const char* name, const char* value) {
    const auto v = platform::environment_variable(name);
    return v && *v == value;
}

}  // namespace

bool fullscreen_default_on() {
    return env_is("XDG_CURRENT_DESKTOP", "gamescope") || env_is("SteamGamepadUI", "1") || env_is("SteamDeck", "1");
}

bool toggle_state(const Toggle& toggle, const recomp::Ini& ini, const std::string& section) {
    const std::string v = ini.get(section, toggle.key);
    // Any other text, an empty value included, falls back to the toggle's default.
    return toggle.default_on ? v != "0" : v == "1";
}

std::string find_prepared_disc(const fs::path& start, const std::function<FileCheck(const std::string&)>& check) {
    static constexpr const char* kCandidates[] = {"local/prepared/disc1/game.cue", "game/disc1/game.cue",
                                                  "disc1/game.cue"};
    // A trailing separator leaves the filename empty: "a/b/" becomes "a/b", or the first climb
    // would spend a level on the same folder.
    fs::path folder = start.filename().empty() ? start.parent_path() : start;
    for (int level = 0; level < 4; ++level) {
        for (const char* relative : kCandidates) {
            const fs::path candidate = folder / path_from_utf8(relative);
            std::error_code ec;
            // The nearest folder wins, then the order of the candidates. A rejected disc does not
            // end the search, and with ec a path that cannot be examined is passed over instead of
            // throwing.
            if (fs::is_regular_file(candidate, ec) && check(utf8(candidate)).status != 2) return utf8(candidate);
        }
        const fs::path parent = folder.parent_path();
        // A root is its own parent, and a relative path such as "a" has an empty one.
        if (parent == folder || parent.empty()) break;
        folder = parent;
    }
    return {};
}

}  // namespace launcher
