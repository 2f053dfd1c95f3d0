// Runs the real App in-process on SDL's offscreen driver, driven by the main
// loop with an input script, so tests can look at the model afterwards. The
// test binary lies beside the stand-in programs, which makes its folder the
// launcher's base folder.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/main_loop.h"
#include "app/session.h"
#include "app/start_options.h"
#include "tests/support/disc_images.h"
#include "tests/support/run.h"

namespace testing_support {

struct AppHarness {
    std::filesystem::path home;
    std::unique_ptr<Session> session;
    std::unique_ptr<App> app;

    explicit AppHarness(const std::string& name, int width = 980, int height = 660) : home(temp_folder(name)) {
        ::setenv("LANTERN_FIELD_FIRST_HOME", home.c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
        EXPECT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
        std::string error;
        session = Session::open(width, height, error);
        EXPECT_TRUE(session) << error;
    }
    ~AppHarness() {
        app.reset();
        session.reset();
        SDL_Quit();
    }
    App& start(bool interactive = true) {
        // One App at a time, as in the launcher: the pages' own state ends
        // with the App before the next one begins.
        app.reset();
        app = std::make_unique<App>(session->window());
        if (interactive) app->set_interactive();
        return *app;
    }
    // An accepted disc image, stored in launcher.ini as the chosen one.
    std::filesystem::path choose_disc() {
        const std::filesystem::path disc = home / "discs" / "disc1" / "game.cue";
        write_cue_disc(disc, {});
        write_file(home / "launcher.ini", "[game]\ndisc=" + disc.string() + "\n");
        return disc;
    }
    // Queues a file dropped on the window, as the desktop sends it.
    void drop(const std::string& path) {
        static std::string dropped;  // SDL keeps the pointer until the event is handled
        dropped = path;
        SDL_Event e{};
        e.type = SDL_EVENT_DROP_FILE;
        e.drop.windowID = SDL_GetWindowID(session->window());
        e.drop.data = dropped.c_str();
        SDL_PushEvent(&e);
    }
    // Plays the script, then draws until the picture is taken (saved as shot + ".png").
    void run(const std::string& script, const std::string& shot) {
        StartOptions o;
        o.press = true;
        o.script = script;
        o.screenshot = shot;
        run_main_loop(session->window(), session->renderer(), *app, o);
    }
};

}  // namespace testing_support
