// The App with settings files and a game program that an unlucky player left
// in a bad state: nothing the player has is lost, and nothing holds the start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/feature_lists.h"
#include "app/targets.h"
#include "tests/support/app_harness.h"
#include "tests/support/disc_images.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

TEST(AppFiles, AGameProgramThatFloodsItsFeatureListGivesNoFeaturesAndSaysSo) {
    ScopedEnv flood("MARBLE_STANDIN_FEATURES", "flood");
    AppHarness h("features-flood");
    const App& app = h.start();
    EXPECT_TRUE(app.slot(0).features.empty());
    EXPECT_EQ(app.slot(0).features_error, "El programa del juego no respondió a tiempo.");
}

TEST(AppFiles, SettingsThatCannotBeReadAreNeverSavedOver) {
    AppHarness h("unreadable-settings");
    ::mkfifo((h.home / "settings.ini").c_str(), 0644);  // nothing a launcher can read, and it must not wait
    write_file(h.home / "launcher.ini.real", "");
    fs::create_symlink("/dev/zero", h.home / "launcher.ini");
    const App& app = h.start();  // the first start would save both
    EXPECT_TRUE(fs::is_fifo(h.home / "settings.ini"));
    EXPECT_TRUE(fs::is_symlink(h.home / "launcher.ini"));
    EXPECT_EQ(fs::read_symlink(h.home / "launcher.ini"), "/dev/zero");
    EXPECT_FALSE(app.slot(0).features.empty());  // and the launcher still starts
}

TEST(AppFiles, ADiscWhosePathCannotBeStoredIsNotChosen) {
    AppHarness h("unstorable-disc");
    App& app = h.start();
    const std::string before = slurp(h.home / "launcher.ini");
    const fs::path disc = h.home / "two\nlines" / "game.cue";  // a folder name with a line feed
    write_cue_disc(disc, {});
    h.drop(disc.string());
    h.run("", (h.home / "unstorable").string());
    EXPECT_EQ(app.slot(0).file, "");
    EXPECT_EQ(app.slot(0).check_status, 2);  // Play stays off rather than starting with an empty --disc
    EXPECT_EQ(slurp(h.home / "launcher.ini"), before);
}

TEST(AppFiles, SettingsChangedByTheGameWhileTheLauncherWasOpenSurvivePlay) {
    ScopedEnv run("MARBLE_STANDIN_RUN_MS", "100");
    AppHarness h("stale-settings");
    const fs::path disc = h.home / "discs" / "disc1" / "game.cue";
    write_cue_disc(disc, {});
    write_file(h.home / "launcher.ini", "[game]\ndisc=" + disc.string() + "\n");
    App& app = h.start(false);
    // The game's own menu writes while the launcher sits open.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write_file(h.home / "settings.ini", slurp(h.home / "settings.ini") + "[video]\nscale=3\n");
    app.play(0);
    ASSERT_TRUE(app.slot(0).process.running()) << app.slot(0).play_message;
    for (int i = 0; i < 500 && app.slot(0).process.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(slurp(h.home / "settings.ini"), "[features]\npreset=enhanced\n[video]\nscale=3\n");
}

}  // namespace

namespace {

TEST(AppFiles, ComingBackToTheWindowShowsWhatChangedOnDiskMeanwhile) {
    AppHarness h("focus-reload");
    App& app = h.start();
    const fs::path disc = h.home / "discs" / "disc1" / "game.cue";
    write_cue_disc(disc, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Another launcher chose a disc; the game's menu bound a key.
    write_file(h.home / "launcher.ini", slurp(h.home / "launcher.ini") + "[game]\ndisc=" + disc.string() + "\n");
    write_file(h.home / "settings.ini", slurp(h.home / "settings.ini") + "[keyboard1]\nup=W\n");
    SDL_Event e{};
    e.type = SDL_EVENT_WINDOW_FOCUS_GAINED;
    e.window.windowID = SDL_GetWindowID(h.session->window());
    SDL_PushEvent(&e);
    h.run("", (h.home / "focus").string());
    EXPECT_EQ(app.slot(0).file, disc.string());
    EXPECT_EQ(app.slot(0).check_status, 0);
    EXPECT_EQ(app.bindings().keys[0][0], SDL_SCANCODE_W);
}

}  // namespace

namespace {

TEST(EarlyFeatureList, TheAppTakesTheListAskedForBeforeTheWindowOnce) {
    AppHarness h("features-early");
    const fs::path program = program_path("marble");
    start_feature_lists();
    const App& app = h.start();  // takes the early run
    EXPECT_FALSE(app.slot(0).features.empty());
    platform::Ending end;
    std::string text;
    EXPECT_FALSE(take_feature_list(program, end, text)) << "taken by the App";
}

TEST(EarlyFeatureList, AQuitRequestEndsTheWaitForAProgramThatNeverFinishes) {
    ScopedEnv hang("MARBLE_STANDIN_FEATURES", "hang");
    AppHarness h("features-early-quit");
    start_feature_lists();
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
    platform::Ending end = platform::Ending::finished;
    std::string text;
    ASSERT_TRUE(take_feature_list(program_path("marble"), end, text));
    EXPECT_EQ(end, platform::Ending::cancelled);
}

}  // namespace
