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
#include "tests/support/drawn_texts.h"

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

// Files as Windows editors leave them. A UTF-8 byte-order mark with CR LF
// keeps the stored disc, the bindings and its own form through a start.
TEST(AppFiles, AByteOrderMarkAndCrLfKeepTheStoredDiscThroughAStart) {
    AppHarness h("bom-start");
    const fs::path disc = h.home / "discs" / "disc1" / "game.cue";
    write_cue_disc(disc, {});
    const std::string bom = "\xEF\xBB\xBF";
    const std::string stored = bom + "[game]\r\ndisc=" + disc.string() + "\r\n";
    write_file(h.home / "launcher.ini", stored);
    write_file(h.home / "settings.ini", bom + "[keyboard1]\r\nup=W\r\n");
    App& app = h.start();
    EXPECT_EQ(app.slot(0).file, disc.string());
    EXPECT_EQ(app.slot(0).check_status, 0);
    EXPECT_EQ(app.bindings().keys[0][0], SDL_SCANCODE_W);
    EXPECT_EQ(slurp(h.home / "launcher.ini"), stored + "\r\n[launcher]\r\npreset_chosen=1\r\n");
    EXPECT_EQ(slurp(h.home / "settings.ini"), bom + "[keyboard1]\r\nup=W\r\n\r\n[features]\r\npreset=enhanced\r\n");
    EXPECT_TRUE(app.file_notes().empty());
}

// UTF-16 files are left byte for byte; the launcher runs on without them and
// every page names each file and the reason, once.
TEST(AppFiles, Utf16SettingsAreLeftAsTheyAreAndThePlayerIsToldWhy) {
    AppHarness h("utf16-start");
    const fs::path disc = h.home / "discs" / "disc1" / "game.cue";
    write_cue_disc(disc, {});
    std::string utf16;  // "[game]\r\ndisc=<disc>\r\n" in UTF-16 LE with its mark
    for (char c : "[game]\r\ndisc=" + disc.string() + "\r\n") utf16 += std::string{c, '\0'};
    utf16 = "\xFF\xFE" + utf16;
    write_file(h.home / "launcher.ini", utf16);
    write_file(h.home / "settings.ini", utf16);
    App& app = h.start();
    h.drop(disc.string());  // choosing a disc saves at once
    DrawnTexts drawn;
    h.run("", (h.home / "utf16").string());
    EXPECT_EQ(slurp(h.home / "launcher.ini"), utf16);
    EXPECT_EQ(slurp(h.home / "settings.ini"), utf16);
    EXPECT_EQ(app.slot(0).file, disc.string());  // chosen for this run
    const std::string reason = "» está guardado en UTF-16; guárdalo como UTF-8. El launcher no lo usa ni lo modifica.";
    EXPECT_EQ(app.file_notes(), (std::vector<std::string>{"«" + (h.home / "launcher.ini").string() + reason,
                                                          "«" + (h.home / "settings.ini").string() + reason}));
    EXPECT_TRUE(drawn.has(app.file_notes()[0], ui::palette().danger)) << drawn.all();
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
