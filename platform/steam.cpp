// The rules for finding Steam, the same on every system: a place counts when
// it holds a "userdata" folder, and one folder reached by two links (Linux's
// ~/.steam/steam leads to ~/.local/share/Steam) counts once.
#include "platform/steam.h"

#include <system_error>

#include "platform/sys_steam.h"

namespace fs = std::filesystem;

namespace platform {

std::vector<fs::path> steam_folders() {
    std::vector<fs::path> found, real;
    for (const fs::path& candidate : sys::steam_folder_candidates()) {
        std::error_code ec;
        if (!fs::is_directory(candidate / "userdata", ec)) continue;
        const fs::path canonical = fs::canonical(candidate, ec);
        if (ec) continue;
        bool seen = false;
        for (const fs::path& r : real) seen = seen || r == canonical;
        if (seen) continue;
        real.push_back(canonical);
        found.push_back(candidate);
    }
    return found;
}

bool steam_running() { return sys::steam_process_alive(); }

}  // namespace platform
