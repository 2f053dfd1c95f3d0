// The supported game's description, the toggle-state rule and the
// prepared-disc search.
#include "launcher/description.h"

#include <system_error>

#include "game/marble_saves.h"
#include "game/marble_setup.h"
#include "launcher/disc_check.h"
#include "launcher/launch_args.h"
#include "launcher/text_path.h"
#include "platform/environment.h"
#include "port/binding_table.h"
#include "port/ra/ra_launcher.h"
#include "recomp/ini.h"

namespace fs = std::filesystem;

namespace launcher {
namespace {

bool env_is(const char* name, const char* value) {
    const auto v = platform::environment_variable(name);
    return v && *v == value;
}

Description build() {
    Description d;
    d.brand = "Compañía Estelar";
    d.pages.push_back(CustomPage{"RetroAchievements", port::ra::DrawRetroAchievements, port::ra::RetroAchievementsBusy});
    d.home = game::DrawMarbleHome;
    d.files = [](const PageContext& ctx) {
        game::DrawMarbleFiles(ctx);
        game::DrawMarbleSaves(ctx);
    };
    d.own_home = true;
    d.busy = game::MarbleSetupBusy;
    d.shutdown = [] {
        game::ShutdownMarbleSetup();
        game::ShutdownMarbleSaves();
        port::ra::ShutdownRetroAchievements();
    };
    d.has_options = true;
    d.options_title = "Opciones";
    d.options_text = "Píxeles originales, marco adaptable y ajustes compartidos con el juego.";
    d.home_text = "La Compañía Estelar te espera. Tu aventura, tus partidas y los píxeles originales de Saturn.";
    d.not_set_up = "The game isn't set up yet. Open the launcher (without --play) once to choose your game disc.";
    d.file_key = "disc";
    d.check = check_disc;
    d.find_file = [](const fs::path& folder) { return find_prepared_disc(folder, check_disc); };
    d.arguments = arguments;
    d.make_saves_folder = true;
    d.toggles.push_back(Toggle{
        "fullscreen", "Pantalla completa",
        "F11 cambia entre ventana y pantalla completa. La escala del juego siempre es entera.",
        fullscreen_default_on()});
    d.bindings = port::BindingTable();
    d.info_title = "DURANTE LA PARTIDA";
    d.info.push_back(InfoRow{
        "Controles",
        "Esc/F1: ajustes. F11: pantalla completa. En mando: Select/Back, solo o con Start, abre el menú. En M30 "
        "también se admite el botón Heart/Guide cuando el dispositivo lo expone. Las asignaciones personalizadas "
        "tienen prioridad."});
    return d;
}

}  // namespace

bool fullscreen_default_on() {
    return env_is("XDG_CURRENT_DESKTOP", "gamescope") || env_is("SteamGamepadUI", "1") || env_is("SteamDeck", "1");
}

const Description& describe() {
    static const Description d = build();
    return d;
}

bool toggle_state(const Toggle& toggle, const recomp::Ini& ini, const std::string& section) {
    const std::string v = ini.get(section, toggle.key);
    return toggle.default_on ? v != "0" : v == "1";
}

std::string find_prepared_disc(const fs::path& start, const std::function<FileCheck(const std::string&)>& check) {
    static constexpr const char* kCandidates[] = {"local/prepared/disc1/game.cue", "game/disc1/game.cue",
                                                  "disc1/game.cue"};
    fs::path folder = start.filename().empty() ? start.parent_path() : start;
    for (int level = 0; level < 4; ++level) {
        for (const char* relative : kCandidates) {
            const fs::path candidate = folder / path_from_utf8(relative);
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec) && check(utf8(candidate)).status != 2) return utf8(candidate);
        }
        const fs::path parent = folder.parent_path();
        if (parent == folder || parent.empty()) break;
        folder = parent;
    }
    return {};
}

}  // namespace launcher
