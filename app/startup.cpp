// The program's entry: parse the command line, settle the folders, then print
// the preparation program's help, run the front-end set-up, play directly, or
// open the window and run the launcher.
#include "app/startup.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/bench_marks.h"
#include "app/feature_lists.h"
#include "app/folders.h"
#include "app/frontend.h"
#include "app/main_loop.h"
#include "app/session.h"
#include "app/splash.h"
#include "app/start_options.h"
#include "app/steam_entry.h"
#include "platform/background_threads.h"
#include "launcher/game_process.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "ui/ui.h"

namespace {

constexpr const char* kTitle = "Lanternfield";

void error_box(const char* text) {
    // Without video SDL cannot show a box; stderr still carries the message.
    if (!SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kTitle, text, nullptr))
        std::fprintf(stderr, "%s: %s\n", kTitle, text);
}

// What follows the last "ERROR " of the preparation program's output.
std::string frontend_error(const std::string& output) {
    const size_t at = output.rfind("ERROR ");
    if (at == std::string::npos || output.size() < 6) return output;
    return output.substr(at + 6);
}

int run_window(const StartOptions& o) {
    platform::skip_futile_bus_autolaunch();
    platform::set_aside_silent_session_bus();
    bench_mark("bus-check");
    // Before SDL's start-up, which mostly waits on the display server and
    // the loader. Its thread makes the C library lock each getc, which costs
    // Xlib's reading of the compose table about 4 ms; begun after SDL_Init
    // instead, the run was often still going when the App wanted it, up to
    // 50 ms later on a busy machine.
    start_feature_lists();
    // The main loop updates joysticks itself (see wait_event there), and
    // brings gamepads up once its first frame is shown.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        error_box(SDL_GetError());
        return 1;
    }
    bench_mark("sdl-init");
    std::string error;
    std::unique_ptr<Session> session = Session::open(o.width, o.height, error);
    if (!session) {
        error_box(error.c_str());
        return 1;
    }
    bench_mark("window");
    if (!o.screenshot_mode()) show_loading(session->window(), session->renderer());
    {
        App app(session->window());
        bench_mark("app");
        if (!o.page.empty()) app.set_page(o.page);
        if (!o.screenshot_mode()) {
            const ui::Palette& p = ui::palette();
            platform::match_title_bar(session->window(), p.background, p.text, p.primary);
            SDL_ShowWindow(session->window());
            app.set_interactive();
        }
        run_main_loop(session->window(), session->renderer(), app, o);
    }
    // The App is gone, and with it the pages' work, waited for a bounded
    // time. A thread still running may be one left in a library that never
    // finishes loading, holding the dynamic loader's lock, which unloading
    // the renderer's libraries and the C library's exit both take: the
    // process would stay for good after its window closed. Everything of the
    // launcher's own is saved and closed by now, so it leaves at once.
    if (platform::background_threads_running()) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

}  // namespace

int launcher_main(int argc, char** argv) {
    bench_mark("main");
    platform::borrow_parent_console();
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    const StartOptions o = parse_start_options(args);
    SDL_SetAppMetadata(kTitle, LANTERN_VERSION, "Brightquill.Lanternfield.launcher");

    if (!prepare_folders(!o.screenshot_mode())) {
        SDL_Quit();
        return 1;
    }

    if (o.steam != StartOptions::Steam::none) {
        const SteamJob job = steam_job_for_this_launcher();
        const SteamOutcome done = o.steam == StartOptions::Steam::add ? add_to_steam(job) : remove_from_steam(job);
        if (done.ok) {
            for (const std::string& line : done.accounts) std::printf("%s\n", line.c_str());
            std::printf("%s\n", done.summary.c_str());
        } else {
            std::fprintf(stderr, "%s: %s\n", kTitle, done.summary.c_str());
        }
        std::fflush(nullptr);
        SDL_Quit();
        return done.ok ? 0 : 1;
    }

    if (o.info || o.help || !o.frontend.empty()) {
        const std::string mode = o.info ? "info" : o.help ? "help" : "frontend";
        std::string output;
        const launcher::ProgramRun run = frontend_setup(mode, o.frontend, output);
        // Front ends read these bytes as the preparation program wrote them.
        platform::binary_standard_streams();
        if (const std::string cut = launcher::bounds_message("El programa de preparación", run.ending);
            !cut.empty()) {
            // What it printed before it was ended is no answer a front end may read as one.
            std::fprintf(stderr, "%s: %s\n", kTitle, cut.c_str());
            if (mode == "frontend") SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kTitle, cut.c_str(), nullptr);
            SDL_Quit();
            return 1;
        }
        const std::string crash = run.ran ? launcher::crash_message("El programa de preparación", run.exit) : "";
        if (mode != "frontend") {
            std::fwrite(output.data(), 1, output.size(), stdout);
            std::fflush(stdout);
            if (!crash.empty()) std::fprintf(stderr, "%s: %s\n", kTitle, crash.c_str());
            SDL_Quit();
            return run.ran ? run.exit.code : 1;
        }
        // Any code but 0 is a failure, a crash included; one that did not
        // run (no preparation program) lets the launcher go on.
        if (run.ran && run.exit.code != 0) {
            std::fwrite(output.data(), 1, output.size(), stderr);
            std::fflush(stderr);
            if (crash.empty()) {
                error_box(frontend_error(output).c_str());
            } else {
                // The output says nothing of a crash: the line goes to the front end too.
                std::fprintf(stderr, "%s: %s\n", kTitle, crash.c_str());
                SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kTitle, crash.c_str(), nullptr);
            }
            SDL_Quit();
            return run.exit.code;
        }
    }

    if (o.direct) {
        const int code = play_directly(o.target, o.passthrough);
        SDL_Quit();
        return code;
    }

    const int code = run_window(o);
    SDL_Quit();
    return code;
}
