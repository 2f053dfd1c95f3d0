// Playing: the Play button, starting the game and the ready handshake with
// which a running game says its first frame is on screen.
#include <cstdint>
#include <exception>
#include <string_view>
#include <system_error>

#include "app/app.h"
#include "app/frontend.h"
#include "app/targets.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "platform/files.h"
#include "platform/text_path.h"
#include "ui/widgets.h"

namespace fs = std::filesystem;
using launcher::utf8;

namespace recomp {

// Starts a slot's game as a child process and draws the button and error line that go with it.
// play_button calls play on a click; play builds the arguments and leaves a failure in the slot's
// play_message, which play_button shows in the same frame. For an interactive launcher, play also
// passes the game the path of a ready file, and LaunchReady tests a file for the exact expected
// line.
bool LaunchReady(const std::string& path) {
    if (path.empty()) return false;
    static constexpr std::string_view kReady = "LanternfieldFirst:presented:1\n";
    std::string bytes;
    const fs::path file = launcher::path_from_utf8(path);
    // The whole text must match, so a file that is missing, empty or half written counts as not
    // ready.
    return platform::read_regular_file(file, kReady.size(), bytes) == platform::ReadStatus::ok && bytes == kReady;
}

}  // namespace recomp

namespace {

// What a message about the game's end says when it has no log: why.
std::string no_game_log(const fs::path& folder) {
    std::error_code ec;
    const fs::file_status there = fs::symlink_status(folder / "logs", ec);
    if (fs::is_symlink(there))
        return "No hay registro del juego: «logs», en la carpeta del juego, es un enlace, y nada se escribe a través "
               "de él.";
    return fs::exists(there) ? "No hay registro del juego: «logs», en la carpeta del juego, no es una carpeta."
                             : "No hay registro del juego: no se pudo crear la carpeta «logs».";
}

}  // namespace

void App::play(size_t index) {
    Slot& s = *slots_[index];
    if (s.process.running()) return;
    s.play_message.clear();
    reload_changed_files();
    if (s.description->make_saves_folder) platform::make_own_folders(s.folder, "saves");
    // A "logs" that is a link elsewhere gets no log: nothing is written through it.
    const bool logs = platform::make_own_folders(s.folder, "logs");
    save_choice(s.settings);

    Target target;
    target.description = s.description;
    target.key = s.key;
    target.name = s.name;
    target.id = s.id;
    target.game_section = s.game_section;
    target.video_section = s.video_section;
    target.folder = s.folder;
    std::vector<std::string> args;
    try {
        args = arguments_for(launcher_ini_, target);
    } catch (const std::exception& e) {
        s.play_message = e.what();
        return;
    }
    s.log_note = logs ? "Consulta logs/game.log." : no_game_log(s.folder);
    if (interactive_) {
        // Beside the log when its folder is ours, else in the game folder
        // itself; a place where no file can be made gets no handshake.
        const std::string name = "launch-" + std::to_string(SDL_GetPerformanceCounter()) + ".ready";
        const fs::path ready = (logs ? s.folder / "logs" : s.folder) / launcher::path_from_utf8(name);
        const std::intptr_t probe = platform::create_fresh_file(ready);
        if (probe != -1) {
            platform::close_native(probe);
            platform::FileRefusal why;
            platform::remove_file(ready, why);  // the game makes it when its first frame is shown
            s.ready_file = utf8(ready);
            args.push_back("--ready-file");
            args.push_back(s.ready_file);
        }
    }
    s.process.above_normal = true;
    if (!s.process.start(s.program(), args, s.folder, s.play_message, logs ? s.folder / "logs" / "game.log" : fs::path()))
        s.ready_file.clear();
}

bool App::play_button(size_t index, float width) {
    Slot& s = *slots_[index];
    const bool program = s.has_program();
    const bool can = program && s.check_status != 2 && !any_running();
    const bool running = s.process.running();
    if (ui::button(running ? "Playing…###play" : "Jugar###play", ui::Kind::primary, 200, can, 48)) play(index);
    const ImGuiID id = ImGui::GetItemID();
    play_id_ = id;
    if (initial_focus_ != 0) {
        if (initial_focus_ == id && can) ui::focus_item();
        initial_focus_ = 0;
    }
    std::string line;
    if (!program) line = "Falta el programa del juego junto al launcher.";
    else if (!s.play_message.empty()) line = s.play_message;
    else if (!running) line = launcher::stopped_message(s.process.exit_status());
    if (!line.empty()) {
        ui::gap(10);
        ui::text(line.c_str(), ui::Font::regular, 12.5f, ui::palette().danger, width);
    }
    return can;
}
