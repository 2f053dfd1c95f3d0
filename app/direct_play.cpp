// Direct play (--play) and the preparation program's front-end modes.
#include <cstdio>
#include <exception>
#include <system_error>

#include "app/folders.h"
#include "app/frontend.h"
#include "launcher/game_process.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text_path.h"
#include "recomp/ini.h"

namespace fs = std::filesystem;
using launcher::utf8;

namespace {

bool rejected(const launcher::Description& d, const std::string& file) { return !d.check || d.check(file).status == 2; }

}  // namespace

std::string unreadable_note(const recomp::Ini& file) {
    if (file.readable()) return {};
    return "«" + utf8(file.path()) + "» " + recomp::UnreadableReason(file.unreadable()) +
           ". El launcher no lo usa ni lo modifica.";
}

fs::path preparer_path() { return platform::program_in(base_path(), "preparar-juego"); }

std::vector<std::string> arguments_for(const recomp::Ini& settings, const Target& target) {
    const launcher::Description& d = *target.description;
    launcher::Launch launch;
    launch.disc = settings.get(target.game_section, d.file_key ? d.file_key : "");
    launch.folder = target.folder;
    launch.toggle_on = [&settings, &d, &target](const std::string& key) {
        for (const launcher::Toggle& t : d.toggles)
            if (key == t.key) return launcher::toggle_state(t, settings, target.video_section);
        return false;
    };
    launch.settings = &settings;
    return d.arguments ? d.arguments(launch) : std::vector<std::string>{};
}

int play_directly(const std::string& key, const std::vector<std::string>& passthrough) {
    const std::vector<Target> all = targets();
    const Target* target = &all.front();
    for (const Target& t : all)
        if (t.key == key) target = &t;
    const launcher::Description& d = *target->description;

    recomp::Ini settings(target->folder / "launcher.ini");
    settings.load();
    // Playing goes on without the file (it is never written over); the
    // player learns why a stored choice was not used.
    const std::string note = unreadable_note(settings);
    if (!note.empty()) std::fprintf(stderr, "%s: %s\n", target->name.c_str(), note.c_str());
    const std::string key_name = d.file_key ? d.file_key : "";
    // Each disc is checked once: the stored one, then a found one, which is
    // usable only once it is stored.
    bool usable = !d.has_options || !rejected(d, settings.get(target->game_section, key_name));
    if (!usable && d.find_file) {
        const std::string found = d.find_file(program_path(target->id).parent_path());
        if (!found.empty() && !rejected(d, found) && settings.set(target->game_section, key_name, found)) {
            // The game plays the found disc all the same; only the next start must look again.
            if (!settings.save())
                std::fprintf(stderr, "%s: %s\n", target->name.c_str(), launcher::save_failed_text(settings.path(), settings.save_refusal()).c_str());
            usable = true;
        }
    }
    if (!usable) {
        const std::string text = d.not_set_up ? d.not_set_up : "";
        say(SDL_MESSAGEBOX_INFORMATION, target->name, note.empty() ? text : text + "\n\n" + note);
        return 1;
    }

    if (d.make_saves_folder) platform::make_own_folders(target->folder, "saves");
    // A "logs" that is a link elsewhere gets no log: nothing is written through it.
    const bool logs = platform::make_own_folders(target->folder, "logs");

    std::vector<std::string> args;
    try {
        args = arguments_for(settings, *target);
    } catch (const std::exception& e) {
        // An unusable imported save: nothing is started, as with a failed start.
        say(SDL_MESSAGEBOX_ERROR, target->name, e.what());
        return 1;
    }
    args.insert(args.end(), passthrough.begin(), passthrough.end());

    // Nothing else to watch while the game runs, so no watcher thread: this
    // thread waits on the game itself.
    platform::StartOptions start;
    start.above_normal = true;
    const platform::Started game =
        platform::start_process(program_path(target->id), args, target->folder,
                                logs ? target->folder / "logs" / "game.log" : fs::path(), start);
    if (!game.ok) {
        say(SDL_MESSAGEBOX_ERROR, target->name,
            launcher::start_failure_message(program_path(target->id), game.error));
        return 1;
    }
    const platform::ExitStatus ended = platform::wait_process(game.process);
    // The code goes on as the launcher's own; a crash is also said in words.
    if (const std::string crash = launcher::crash_message("El juego", ended); !crash.empty())
        std::fprintf(stderr, "%s: %s\n", target->name.c_str(), crash.c_str());
    return ended.code;
}

launcher::ProgramRun frontend_setup(const std::string& mode, const std::vector<std::string>& options,
                                    std::string& output) {
    const fs::path program = preparer_path();
    std::error_code ec;
    if (!fs::is_regular_file(program, ec)) return {};
    std::vector<std::string> args = {mode, "--home", utf8(player_folder("LANTERN_FIELD_FIRST_HOME", "Lanternfield")),
                                     "--program", utf8(base_path())};
    args.insert(args.end(), options.begin(), options.end());
    return launcher::run_program(program, args, &output);
}
