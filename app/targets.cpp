// The one game target and the game program's path.
#include "app/targets.h"

#include <system_error>

#include "app/folders.h"
#include "game/description.h"
#include "platform/process.h"
#include "platform/text_path.h"

namespace fs = std::filesystem;

std::vector<Target> targets() {
    Target t;
    // Target holds a bare pointer, so copies of the list share the one object describe() refers
    // to.
    t.description = &launcher::describe();
    t.name = "Lanternfield";
    t.id = "marble";
    t.game_section = "game";
    t.video_section = "video";
    // steam_job_for_this_launcher looks for art/title.png under the same two arguments; change
    // them together.
    t.folder = player_folder("LANTERN_FIELD_FIRST_HOME", "Lanternfield");
    return {t};
}

fs::path program_path(const std::string& id, const fs::path& base) {
    const fs::path app = base / launcher::path_from_utf8(id + "_app");
    std::error_code ec;
    // For "marble" this tests base/marble_app; through ec, a failed check counts as absent instead
    // of throwing.
    if (fs::exists(app, ec)) return app;
    return platform::program_in(base, id);
}

fs::path program_path(const std::string& id) { return program_path(id, base_path()); }
