/*
 * Checks how the launcher picks its defaults and finds a prepared disc. Environment variables
 * decide whether fullscreen starts on, and a stored setting overrides a toggle's default only if
 * it is "0" or "1". The disc search climbs from a folder and hands candidates to a check function,
 * here the real check_disc, so it works on disc images written to temporary folders. Its steps add
 * and remove discs in turn and depend on their order.
 */
#include "launcher/description.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "launcher/disc_check.h"
#include "recomp/ini.h"
#include "tests/support/disc_images.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

TEST(Description, FullscreenDefaultFollowsGamescopeAndTheSteamDeck) {
    // Matching is exact: "true" and "0" do not count as "1", and "Gamescope" with a capital does
    // not count either.
    struct Case {
        const char *desktop, *gamepad_ui, *deck;
        bool on;
    } cases[] = {
        {nullptr, nullptr, "1", true},      {nullptr, "1", nullptr, true},    {"gamescope", nullptr, nullptr, true},
        {"KDE", nullptr, "true", false},    {"Gamescope", "0", "0", false},    {nullptr, nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        // All three variables are controlled in each case, so the desktop that runs the tests
        // cannot influence the result.
        ScopedEnv a("XDG_CURRENT_DESKTOP", c.desktop), b("SteamGamepadUI", c.gamepad_ui), d("SteamDeck", c.deck);
        EXPECT_EQ(launcher::fullscreen_default_on(), c.on) << (c.desktop ? c.desktop : "-");
    }
}

TEST(Description, ToggleStateRule) {
    recomp::Ini ini("unused");
    launcher::Toggle on{"fullscreen", "", "", true}, off{"fullscreen", "", "", false};
    struct Case {
        const char* stored;  // nullptr: no key
        bool default_on_result, default_off_result;
    } cases[] = {{nullptr, true, false}, {"0", false, false}, {"1", true, true}, {"yes", true, false}, {"", true, false}};
    for (const auto& c : cases) {
        // Starts again from an empty section, so a value stored by the previous case cannot leak
        // into this one.
        ini.lines = {"[video]"};
        if (c.stored) ini.set("video", "fullscreen", c.stored);
        EXPECT_EQ(launcher::toggle_state(on, ini, "video"), c.default_on_result) << (c.stored ? c.stored : "none");
        EXPECT_EQ(launcher::toggle_state(off, ini, "video"), c.default_off_result) << (c.stored ? c.stored : "none");
    }
}

TEST(Description, PreparedDiscSearchClimbsAtMostThreeFoldersAndTakesTheFirstAccepted) {
    fs::path root = temp_folder("find-file");
    // From d the climb passes c, b and a, so a is three levels up and root is four.
    fs::path deep = root / "a" / "b" / "c" / "d";
    fs::create_directories(deep);
    auto check = launcher::check_disc;

    // Three levels up: found.
    write_cue_disc(root / "a" / "disc1" / "game.cue", {});
    EXPECT_EQ(launcher::find_prepared_disc(deep, check), (root / "a" / "disc1" / "game.cue").string());
    // Four levels up: too far.
    fs::remove_all(root / "a" / "disc1");
    write_cue_disc(root / "disc1" / "game.cue", {});
    EXPECT_EQ(launcher::find_prepared_disc(deep, check), "");
    // A trailing separator names the same folder.
    EXPECT_EQ(launcher::find_prepared_disc(root / "a" / "b" / "", check), (root / "disc1" / "game.cue").string());

    // In one folder, the first candidate the check accepts wins; a rejected one is passed over.
    fs::path here = temp_folder("find-order");
    DiscSpec wrong;
    wrong.version = "V0.9";
    write_cue_disc(here / "local" / "prepared" / "disc1" / "game.cue", wrong);
    write_cue_disc(here / "game" / "disc1" / "game.cue", {});
    write_cue_disc(here / "disc1" / "game.cue", {});
    EXPECT_EQ(launcher::find_prepared_disc(here, check), (here / "game" / "disc1" / "game.cue").string());
    // Only the disc with the wrong version is left, so nothing is found.
    fs::remove_all(here / "game");
    fs::remove_all(here / "disc1");
    EXPECT_EQ(launcher::find_prepared_disc(here, check), "");
}

}  // namespace
