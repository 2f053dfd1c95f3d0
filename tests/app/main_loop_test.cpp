// The main loop's waiting: when it may sleep, and that a loop sleeping while a
// started game runs still sees the game's ready file and its end; and the
// gamepads it brings up after the first frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/main_loop.h"
#include "tests/support/app_harness.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

TEST(MainLoopWait, SleepsBrieflyWhenOnlyAGameKeepsItAwake) {
    struct Case {
        bool pictures, moving, working, game;
        Wait wait;
    } cases[] = {
        {false, false, false, false, Wait::idle},
        {false, false, false, true, Wait::game},
        {true, false, false, false, Wait::none},
        {true, false, false, true, Wait::none},
        {false, true, false, true, Wait::none},
        {false, false, true, true, Wait::none},
        {false, false, true, false, Wait::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wait_mode(c.pictures, c.moving, c.working, c.game), c.wait)
            << c.pictures << c.moving << c.working << c.game;
    // Short enough that a ready file is seen within a quarter of a second.
    EXPECT_LT(kGameWaitMs, 250);
}

// Ends the loop once the started game has come and gone (or after a long
// while), so that a loop which missed the ready file still returns.
struct QuitAfterTheGame {
    const App& app;
    std::atomic<bool> done{false};
    std::thread thread;
    explicit QuitAfterTheGame(const App& a) : app(a), thread([this] {
        bool started = false;
        for (int i = 0; i < 3000 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const bool running = app.slot(0).process.running();
            if (started && !running) break;
            started = started || running;
        }
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
    }) {}
    ~QuitAfterTheGame() {
        done = true;
        thread.join();
        SDL_FlushEvent(SDL_EVENT_QUIT);
    }
};

// The launcher as a player has it: a shown window, no pictures, so the loop
// sleeps between events while the game runs.
void play_in_a_shown_window(AppHarness& h) {
    StartOptions o;
    o.press = true;
    o.script = "xre";  // Escape, Right onto Play, Return
    run_main_loop(h.session->window(), h.session->renderer(), *h.app, o);
}

void wait_for_end(const App& app) {
    for (int i = 0; i < 1000 && app.slot(0).process.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(MainLoopWait, ASleepingLoopStillSeesTheReadyFile) {
    // Ready well after the frames that the Return key bought have been drawn.
    ScopedEnv ready("MARBLE_STANDIN_READY_MS", "1500");
    ScopedEnv run("MARBLE_STANDIN_RUN_MS", "5000");
    AppHarness h("loop-ready");
    h.choose_disc();
    App& app = h.start();
    {
        QuitAfterTheGame guard(app);
        play_in_a_shown_window(h);
        // The launcher closed on the ready file, not after the game.
        EXPECT_TRUE(app.slot(0).process.running());
    }
    EXPECT_EQ(app.slot(0).ready_file, "");
    EXPECT_EQ(app.slot(0).play_message, "");
    wait_for_end(app);
}

TEST(MainLoopWait, ASleepingLoopStillSeesTheGameEnd) {
    ScopedEnv ready("MARBLE_STANDIN_READY", "none");
    ScopedEnv run("MARBLE_STANDIN_RUN_MS", "600");
    ScopedEnv code("MARBLE_STANDIN_EXIT", "3");
    AppHarness h("loop-end");
    h.choose_disc();
    App& app = h.start();
    {
        QuitAfterTheGame guard(app);
        play_in_a_shown_window(h);
    }
    EXPECT_FALSE(app.slot(0).process.running());
    EXPECT_EQ(app.slot(0).play_message,
              "El juego terminó antes de abrir correctamente (código 3). Consulta logs/game.log.");
}

// Started without gamepads, as the launcher starts: the loop brings them up
// after its first frame, and the script's virtual gamepad still drives it.
TEST(MainLoopGamepads, ComeUpAfterTheFirstFrameAndStillDrive) {
    AppHarness h("loop-pads");
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_GAMEPAD));
    h.choose_disc();
    App& app = h.start();
    ASSERT_EQ(app.page, 1);
    h.run("]", (h.home / "pads").string());  // the right shoulder: the next page
    EXPECT_TRUE(SDL_WasInit(SDL_INIT_GAMEPAD));
    EXPECT_EQ(app.page, 2);
    EXPECT_TRUE(app.sidebar_has_focus());
}

}  // namespace
