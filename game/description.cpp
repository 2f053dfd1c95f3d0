// This game's description: its texts, its checks and arguments, and its own
// pages, composed here beside those pages so the launcher core never names them.
#include "game/description.h"

#include "game/marble_saves.h"
#include "game/marble_setup.h"
#include "launcher/disc_check.h"
#include "launcher/launch_args.h"
#include "port/binding_table.h"
#include "port/ra/ra_launcher.h"

namespace fs = std::filesystem;

namespace launcher {
namespace {

// Fills in the one Description that carries this game's texts, checks, bindings and page functions
// to the launcher. Pages and checks are stored as functions, so drawing a page or checking a disc
// happens when they are called, not while build runs. describe runs build once and hands out that
// object by reference.
Description build() {
    Description d;
    d.brand = "Compañía Estelar";
    d.pages.push_back(CustomPage{"RetroAchievements", port::ra::DrawRetroAchievements, port::ra::RetroAchievementsBusy});
    d.home = game::DrawMarbleHome;
    // The files page has two sections: the files section is drawn first and the save section lands
    // below it.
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
    // find_prepared_disc gets the same check as d.check, so both fields judge a disc alike.
    d.find_file = [](const fs::path& folder) { return find_prepared_disc(folder, check_disc); };
    d.arguments = arguments;
    d.make_saves_folder = true;
    // fullscreen_default_on() is asked while the description is built, so its answer holds for the
    // rest of the run.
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

const Description& describe() {
    static const Description d = build();
    return d;
}

}  // namespace launcher
