// The App in-process: first start, the chosen disc, playing, and keyboard and
// gamepad navigation, with the stand-in game beside the test binary.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/backdrop.h"
#include "imgui_internal.h"
#include "platform/text_path.h"
#include "tests/support/app_harness.h"
#include "tests/support/disc_images.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

void wait_for_end(const App& app) {
    for (int i = 0; i < 500 && app.slot(0).process.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(AppModel, FirstStartChoosesTheEnhancedPresetOnce) {
    AppHarness h("first-start");
    h.start();
    // The file is compared whole: with no disc chosen, the first start writes the marker and
    // nothing else.
    EXPECT_EQ(slurp(h.home / "launcher.ini"), "[launcher]\npreset_chosen=1\n");
    EXPECT_EQ(slurp(h.home / "settings.ini"), "[features]\npreset=enhanced\n");
    EXPECT_FALSE(h.app->slot(0).features.empty());  // from the stand-in game
    EXPECT_EQ(h.app->slot(0).features_error, "");
    EXPECT_EQ(h.app->page, 1);

    // The player's own preset stands in the file before the second start. If that start chose
    // again, "pure" would turn back into "enhanced"; the marker in launcher.ini is what keeps it
    // from doing so.
    write_file(h.home / "settings.ini", "[features]\npreset=pure\n");
    h.start();
    EXPECT_EQ(slurp(h.home / "launcher.ini"), "[launcher]\npreset_chosen=1\n");
    EXPECT_EQ(slurp(h.home / "settings.ini"), "[features]\npreset=pure\n");
}

// The sidebar, the --press digits and the screenshots read one table: the
// description's page first, then the launcher's three, each found by its kind.
TEST(AppModel, PagesAreOneTableInSidebarOrder) {
    AppHarness h("page-table");
    App& app = h.start();
    std::vector<std::string> names;
    for (const App::Page& p : app.pages()) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"RetroAchievements", "Inicio", "Opciones", "Mandos"}));
    EXPECT_EQ(app.page_count(), 4);
    // Each kind is looked up in both directions, kind to index and index to kind, so a page moved
    // in the table without its kind shows up here.
    const std::pair<App::Own, int> kinds[] = {
        {App::Own::extra, 0}, {App::Own::game, 1}, {App::Own::options, 2}, {App::Own::controllers, 3}};
    for (const auto& [own, index] : kinds) {
        EXPECT_EQ(app.page_index(own), index);
        EXPECT_EQ(app.own_page(index), own);
        EXPECT_TRUE(app.pages()[static_cast<size_t>(index)].draw);
    }
    // Only the shortcuts' work on the options page lets scripts go on.
    for (const App::Page& p : app.pages()) EXPECT_EQ(p.busy_holds_keys, p.own != App::Own::options) << p.name;
}

// A page's own state ends with its App: a capture given up in one run is
// tried again by the next, as after a restart.
TEST(AppModel, APagesStateEndsWithItsApp) {
    ScopedEnv code("MARBLE_STANDIN_EXIT", "4");
    AppHarness h("page-state");
    h.choose_disc();
    App& first = h.start();
    h.run("", (h.home / "first").string());
    ASSERT_TRUE(first.title_done());
    App& second = h.start();
    EXPECT_FALSE(second.title_done());
    EXPECT_FALSE(second.title_running());
    EXPECT_EQ(second.home_save_error(), "");
}

TEST(AppModel, FeatureLabelsArriveRepaired) {
    AppHarness h("features");
    h.start();
    // The flag gathers over the whole list, so the place of the label among the features does not
    // matter, only that one has its accents intact.
    bool found = false;
    for (const auto& f : h.app->slot(0).features) found = found || f.label == "Cámara rápida";
    EXPECT_TRUE(found);
}

TEST(AppModel, DroppedDiscBecomesTheChoiceAndShowsTheGamePage) {
    AppHarness h("drop");
    App& app = h.start();
    // A start already shows page 1, so the test leaves it first; otherwise ending on page 1 would
    // not show that the drop switched there.
    app.page = 3;
    const fs::path disc = h.home / "dropped" / "game.cue";
    write_cue_disc(disc, {});
    h.drop(disc.string());
    h.run("", (h.home / "dropped").string());
    EXPECT_EQ(app.page, 1);
    EXPECT_EQ(app.slot(0).file, disc.string());
    EXPECT_EQ(app.slot(0).check_status, 0);
    // A search rather than a comparison of the whole file, because the first start has also stored
    // its preset marker there.
    EXPECT_NE(slurp(h.home / "launcher.ini").find("[game]\ndisc=" + disc.string() + "\n"), std::string::npos);
}

// The test prepares no other disc in this home, so the stored path stays as the slot's file and
// status 2 alone tells that it cannot be played.
TEST(AppModel, StoredRejectedDiscIsReplacedByAPreparedOne) {
    AppHarness h("refind");
    write_file(h.home / "launcher.ini", "[game]\ndisc=/gone/game.cue\n");
    h.start();
    EXPECT_EQ(h.app->slot(0).check_status, 2);
    EXPECT_EQ(h.app->slot(0).file, "/gone/game.cue");
}

// One App lives through the whole test, so each run starts from the page and focus the run before
// it left behind. Moving or removing a step changes what the later ones should find.
TEST(Navigation, KeysMoveBetweenTheSidebarAndThePage) {
    AppHarness h("nav-keys");
    h.choose_disc();
    App& app = h.start();
    const std::string shot = (h.home / "nav").string();

    h.run("x", shot);  // Escape: the focus goes to the current sidebar row
    EXPECT_EQ(app.page, 1);
    EXPECT_TRUE(app.sidebar_has_focus());

    h.run("r", shot);  // Right enters the page on its first item
    EXPECT_FALSE(app.sidebar_has_focus());
    // NavId is ImGui's own record of the focused item, which is why this file includes
    // imgui_internal.h. Comparing it with the button's id proves where the focus is, not merely
    // that it left the sidebar.
    EXPECT_EQ(GImGui->NavId, app.play_button_id());
    EXPECT_EQ(app.page, 1);

    h.run("l", shot);  // Left on the leftmost item: back to the sidebar
    EXPECT_TRUE(app.sidebar_has_focus());
    EXPECT_EQ(app.page, 1);

    h.run("d", shot);  // Down in the sidebar switches pages at once
    EXPECT_EQ(app.page, 2);
    // From page 2, two steps up pass page 1 and end on page 0.
    h.run("uu", shot);
    EXPECT_EQ(app.page, 0);

    // Down goes from page 0 to page 1 and Right enters it. The Escape after that must give the
    // focus back to the sidebar and leave the page at 1.
    h.run("dr", shot);
    h.run("x", shot);
    EXPECT_TRUE(app.sidebar_has_focus());
    EXPECT_EQ(app.page, 1);
}

TEST(Navigation, GamepadShouldersStopAtTheEndsAndBReturnsToTheSidebar) {
    AppHarness h("nav-pad");
    h.choose_disc();
    App& app = h.start();
    const std::string shot = (h.home / "pad").string();
    // From page 1 two presses reach page 3 and the other two must do nothing. If the shoulders
    // wrapped round the four pages, four presses would end on page 1 again.
    h.run("]]]]", shot);
    EXPECT_EQ(app.page, 3);
    EXPECT_TRUE(app.sidebar_has_focus());
    // Three presses go from page 3 to page 0 and two are left over; with wrapping, five would end
    // on page 2.
    h.run("[[[[[", shot);
    EXPECT_EQ(app.page, 0);
    h.run("]R", shot);
    EXPECT_EQ(app.page, 1);
    EXPECT_EQ(GImGui->NavId, app.play_button_id());
    h.run("B", shot);
    EXPECT_TRUE(app.sidebar_has_focus());
    h.run("D", shot);
    EXPECT_EQ(app.page, 2);
}

// Puts a press and its release straight into SDL's queue, without the key script of h.run, so the
// keys arrive even while the App is not ready for scripted ones. The window id addresses the event
// to the launcher's window.
void push_key(SDL_Window* window, SDL_Scancode sc, SDL_Keycode key) {
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.windowID = SDL_GetWindowID(window);
        e.key.scancode = sc;
        e.key.key = key;
        e.key.down = down;
        SDL_PushEvent(&e);
    }
}

TEST(Navigation, NothingMovesWhileTheGameRuns) {
    ScopedEnv run("MARBLE_STANDIN_RUN_MS", "1500");
    AppHarness h("nav-running");
    h.choose_disc();
    // The window is not shown, so there is no ready-file handshake and the launcher does not quit
    // for the game. The later run can therefore look at the same page and focus.
    App& app = h.start(false);
    h.run("xr", (h.home / "before").string());
    ASSERT_EQ(GImGui->NavId, app.play_button_id());
    app.play(0);
    ASSERT_TRUE(app.slot(0).process.running()) << app.slot(0).play_message;
    EXPECT_TRUE(app.navigation_paused());
    EXPECT_FALSE(app.ready_for_keys());
    // Keys arrive while the game runs: the picture waits for the game's end.
    push_key(h.session->window(), SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    push_key(h.session->window(), SDL_SCANCODE_LEFT, SDLK_LEFT);
    push_key(h.session->window(), SDL_SCANCODE_UP, SDLK_UP);
    // Were the queued keys obeyed, Escape would move the focus to the sidebar and Up would then
    // switch to page 0. Page 1 with the focus still on Play shows that none of them took effect.
    h.run("", (h.home / "running").string());
    EXPECT_EQ(app.page, 1);
    EXPECT_FALSE(app.sidebar_has_focus());
    EXPECT_EQ(GImGui->NavId, app.play_button_id());
    wait_for_end(app);
}

TEST(Playing, TheLauncherQuitsWhenTheGameSaysItIsReady) {
    ScopedEnv record("MARBLE_STANDIN_RECORD", (fs::temp_directory_path() / "lf-ready-args").string());
    // Long enough for the game to be still running once the launcher has quit, which is checked
    // below.
    ScopedEnv run("MARBLE_STANDIN_RUN_MS", "1500");
    AppHarness h("play-ready");
    const fs::path disc = h.choose_disc();
    App& app = h.start();
    const auto started = std::chrono::steady_clock::now();
    h.run("xre", (h.home / "ready").string());  // Escape, Right to Play, Return
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(fs::exists(h.home / "ready.png"));  // quit before any picture
    EXPECT_TRUE(app.slot(0).process.running());     // and the game goes on
    EXPECT_EQ(app.slot(0).ready_file, "");

    auto args = split_nul(slurp(fs::temp_directory_path() / "lf-ready-args"));
    // Eleven entries: the home folder, four options with their values, which makes eight, then
    // --ready-file and its path. The path differs from run to run, so entries 1 to 9 are compared
    // exactly and entry 10 only by its folder.
    ASSERT_EQ(args.size(), 11u);
    EXPECT_EQ(args[0], h.home.string());
    const std::vector<std::string> expected = {"--disc", disc.string(), "--backup",
                                               (h.home / "saves" / "backup.bin").string(), "--settings",
                                               (h.home / "settings.ini").string(), "--video", "software",
                                               "--ready-file"};
    EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.begin() + 10), expected);
    EXPECT_EQ(fs::path(args[10]).parent_path(), h.home / "logs");
    EXPECT_FALSE(fs::exists(args[10]));  // the launcher removed it
    wait_for_end(app);
}

// The first start with a usable disc runs the title capture, and the keys
// wait for it. However long it takes, they must then find the page as on any
// start: Escape to the sidebar, Right to Play, Return plays.
TEST(Playing, EscapeRightReturnPlaysAfterASlowTitleCapture) {
    const fs::path record = fs::temp_directory_path() / "lf-slow-capture-args";
    // A record left by an earlier run would already contain --ready-file and let the last check
    // pass without any game started.
    fs::remove(record);
    ScopedEnv args("MARBLE_STANDIN_RECORD", record.string());
    ScopedEnv slow("MARBLE_STANDIN_CAPTURE_MS", "3000");
    ScopedEnv run("MARBLE_STANDIN_RUN_MS", "10000");  // the launcher quits long before
    AppHarness h("play-after-capture");
    h.choose_disc();
    App& app = h.start();
    h.run("xre", (h.home / "after-capture").string());
    EXPECT_TRUE(app.title_shown()) << "the capture ran first";
    EXPECT_FALSE(fs::exists(h.home / "after-capture.png")) << "the launcher quit for the game";
    const std::vector<std::string> a = split_nul(slurp(record));
    EXPECT_NE(std::find(a.begin(), a.end(), "--ready-file"), a.end()) << "the game was started";
    wait_for_end(app);
}

TEST(Playing, AGameThatEndsBeforeItIsReadyLeavesTheLauncherOpenWithItsCode) {
    // "none" never reports ready, and "crlf" ends its report with CR LF, which LaunchReady
    // refuses. Neither game counts as opened, so even exit code 0 gets the message.
    struct Case {
        const char* ready;
        const char* exit;
        const char* message;
    } cases[] = {
        {"none", "3", "El juego terminó antes de abrir correctamente (código 3). Consulta logs/game.log."},
        {"crlf", "0", "El juego terminó antes de abrir correctamente (código 0). Consulta logs/game.log."},
    };
    for (const auto& c : cases) {
        ScopedEnv ready("MARBLE_STANDIN_READY", c.ready);
        ScopedEnv ready_ms("MARBLE_STANDIN_READY_MS", "50");
        ScopedEnv run("MARBLE_STANDIN_RUN_MS", "600");
        ScopedEnv code("MARBLE_STANDIN_EXIT", c.exit);
        AppHarness h(std::string("play-early-") + c.ready);
        h.choose_disc();
        App& app = h.start();
        h.run("xre", (h.home / "early").string());
        wait_for_end(app);
        // Runs the loop once more now that the game has ended, so that the message and the picture
        // belong to the state after its end.
        h.run("", (h.home / "early").string());
        EXPECT_EQ(app.slot(0).play_message, c.message);
        EXPECT_TRUE(fs::exists(h.home / "early.png"));
        fs::copy_file(h.home / "early.png", fs::path(LANTERN_SHOTS) / (std::string("play-early-") + c.ready + ".png"),
                      fs::copy_options::overwrite_existing);
    }
}

// A regular file named "logs" in the game folder: the game has no log, but
// the handshake still works (the launcher closes once the game is shown),
// and a game that ends first is told without pointing at a log that is not there.
TEST(Playing, ALogsFileInPlaceOfTheFolderLeavesTheHandshakeWorking) {
    const fs::path record = fs::temp_directory_path() / "lf-logs-file-args";
    ScopedEnv args("MARBLE_STANDIN_RECORD", record.string());
    ScopedEnv ready_ms("MARBLE_STANDIN_READY_MS", "50");
    {
        ScopedEnv run("MARBLE_STANDIN_RUN_MS", "1500");
        AppHarness h("play-logs-file-ready");
        write_file(h.home / "logs", "not a folder");
        h.choose_disc();
        App& app = h.start();
        h.run("xre", (h.home / "ready").string());
        EXPECT_FALSE(fs::exists(h.home / "ready.png")) << "the launcher quit for the game";
        EXPECT_TRUE(app.slot(0).process.running());
        const std::vector<std::string> a = split_nul(slurp(record));
        ASSERT_FALSE(a.empty());
        // The path is the last argument. With no usable logs folder the ready file moves up to the
        // home folder, and that keeps the handshake alive.
        EXPECT_EQ(fs::path(a.back()).parent_path(), h.home) << "the ready file beside the settings";
        EXPECT_EQ(slurp(h.home / "logs"), "not a folder");
        wait_for_end(app);
    }
    for (const bool link : {false, true}) {
        ScopedEnv never("MARBLE_STANDIN_READY", "none");
        ScopedEnv run("MARBLE_STANDIN_RUN_MS", "300");
        AppHarness h(link ? "play-logs-link-early" : "play-logs-file-early");
        if (link) {
            // The link leads to a real, writable folder. A launcher that followed it would succeed
            // and leave a file there, so the folder being empty at the end proves that it did not.
            fs::create_directories(h.home / "elsewhere");
            fs::create_directory_symlink(h.home / "elsewhere", h.home / "logs");
        } else {
            write_file(h.home / "logs", "not a folder");
        }
        h.choose_disc();
        App& app = h.start();
        h.run("xre", (h.home / "early").string());
        wait_for_end(app);
        h.run("", (h.home / "early").string());
        // The exit code is told as usual, but the hint at logs/game.log gives way to the reason
        // there is none, and the two kinds of obstacle have different words.
        EXPECT_EQ(app.slot(0).play_message,
                  std::string("El juego terminó antes de abrir correctamente (código 0). No hay registro del juego: "
                              "«logs», en la carpeta del juego, ") +
                      (link ? "es un enlace, y nada se escribe a través de él." : "no es una carpeta."));
        if (link) {
            EXPECT_TRUE(fs::is_empty(h.home / "elsewhere")) << "no ready file through the link";
        } else {
            fs::copy_file(h.home / "early.png", fs::path(LANTERN_SHOTS) / "play-early-no-logs.png",
                          fs::copy_options::overwrite_existing);
        }
    }
}

TEST(Playing, WithoutAShownWindowThereIsNoHandshakeAndTheCodeIsShown) {
    ScopedEnv record("MARBLE_STANDIN_RECORD", (fs::temp_directory_path() / "lf-quiet-args").string());
    ScopedEnv run("MARBLE_STANDIN_RUN_MS", "100");
    ScopedEnv code("MARBLE_STANDIN_EXIT", "5");
    AppHarness h("play-quiet");
    h.choose_disc();
    // Starting without a shown window turns the handshake off. There is then no "ended before it
    // opened" message, and the code is found in the process's exit_code() instead.
    App& app = h.start(false);
    h.run("xre", (h.home / "quiet").string());
    wait_for_end(app);
    h.run("", (h.home / "quiet").string());
    auto args = split_nul(slurp(fs::temp_directory_path() / "lf-quiet-args"));
    for (const auto& a : args) EXPECT_NE(a, "--ready-file");
    EXPECT_EQ(app.slot(0).process.exit_code(), 5);
    EXPECT_EQ(app.slot(0).play_message, "");
    fs::copy_file(h.home / "quiet.png", fs::path(LANTERN_SHOTS) / "play-stopped-code.png",
                  fs::copy_options::overwrite_existing);
}

TEST(Layout, SidebarCompactBelow760AndBackdropIsStill) {
    EXPECT_TRUE(compact_layout(759));
    EXPECT_FALSE(compact_layout(760));
    // Two separate calls must give equal bubbles, which rules out a clock or a changing seed. The
    // picture can then be cached and drawn again without the bubbles jumping.
    const auto a = bubbles(), b = bubbles();
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].a0, b[i].a0);
        EXPECT_GE(a[i].x, 0.0f);
        EXPECT_LT(a[i].x, 1.0f);
        EXPECT_LT(a[i].r0, 1.0f);
    }
    // The first bubble of the fixed state 0x5A4B1997.
    const std::uint32_t s = 0x5A4B1997u;
    // The sum wraps at 32 bits, as unsigned arithmetic does. Dropping the low 8 bits leaves 24,
    // which a float holds exactly, and dividing by 2^24 keeps the result below 1. Here 1043360266
    // >> 8 is 4075626, so x is about 0.2429.
    EXPECT_FLOAT_EQ(a[0].x, static_cast<float>((s * 0x19660Du + 0x3C6EF35Fu) >> 8) / 16777216.0f);
}

TEST(Layout, EveryPageDrawsOnAFourKWindow) {
    AppHarness h("4k");
    SDL_SetWindowSize(h.session->window(), 3840, 2160);
    App& app = h.start(false);
    StartOptions o;
    o.screenshot = (h.home / "big").string();
    // The loop is called directly because the options name no page and no keys: it then takes one
    // picture of each page, big0.png to big3.png.
    run_main_loop(h.session->window(), h.session->renderer(), app, o);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(fs::exists(h.home / ("big" + std::to_string(k) + ".png"))) << k;
    int w = 0, hh = 0;
    SDL_GetWindowSizeInPixels(h.session->window(), &w, &hh);
    // Confirms that the window really had the wide size while the pages were drawn, and was not
    // cut down to a smaller display.
    EXPECT_EQ(w, 3840);
}

}  // namespace

namespace recomp {
namespace {

TEST(LaunchReady, OnlyTheExactThirtyBytes) {
    fs::path dir = temp_folder("ready");
    // The right text is 29 characters and a line feed. The near misses have 29 bytes without the
    // line feed, 31 with a carriage return or a second line feed, and 30 with a 0 in place of the
    // 1, so neither length nor prefix alone is enough.
    struct Case {
        std::string bytes;
        bool ready;
    } cases[] = {
        {"LanternfieldFirst:presented:1\n", true},
        {"LanternfieldFirst:presented:1", false},
        {"LanternfieldFirst:presented:1\r\n", false},
        {"LanternfieldFirst:presented:1\n\n", false},
        {"LanternfieldFirst:presented:0\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        write_file(dir / "r.ready", c.bytes);
        EXPECT_EQ(LaunchReady((dir / "r.ready").string()), c.ready) << c.bytes;
    }
    // An empty name is an ordinary input: a slot's ready_file is empty once the handshake is over.
    // Like a missing file, it means not ready.
    EXPECT_FALSE(LaunchReady(""));
    EXPECT_FALSE(LaunchReady((dir / "missing.ready").string()));
    // The name travels as UTF-8 (it is an argument to the game) and is read back by it.
    write_file(dir / launcher::path_from_utf8("José ñ.ready"), "LanternfieldFirst:presented:1\n");
    EXPECT_TRUE(LaunchReady(launcher::utf8(dir / launcher::path_from_utf8("José ñ.ready"))));
}

}  // namespace
}  // namespace recomp
