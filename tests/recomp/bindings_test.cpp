/*
 * Checks how key and gamepad bindings are read from a settings file and written back, using the
 * port's own binding table. The first two tests pass ini text to load(), which saves it in a
 * temporary folder and parses it, then compare single slots indexed as [player][action]. The last
 * test runs the other way: it changes loaded bindings, writes them into an Ini in memory, saves
 * that and loads it again to compare the slots of both players.
 */
#include "recomp/bindings.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "port/binding_table.h"
#include "recomp/ini.h"
#include "tests/support/disc_images.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;

namespace {

const recomp::BindTable& table() { return port::BindingTable(); }

recomp::Bindings load(const std::string& text) {
    fs::path dir = testing_support::temp_folder("bindings");
    testing_support::write_file(dir / "settings.ini", text);
    return recomp::LoadBindings(dir / "settings.ini", table());
}

TEST(Bindings, DefaultsWithoutBindingSections) {
    recomp::Bindings b = load("[features]\npreset=enhanced\n");
    EXPECT_EQ(b.keys[0][0], SDL_SCANCODE_UP);
    EXPECT_EQ(b.keys[0][4], SDL_SCANCODE_RETURN);
    EXPECT_EQ(b.keys[0][5], SDL_SCANCODE_Z);
    // An empty key slot holds 0, but an empty pad slot holds -1, because 0 is a real SDL button
    // and a real SDL axis.
    EXPECT_EQ(b.keys[1][5], 0);
    EXPECT_EQ(b.pads[0][6].button, SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(b.pads[1][11].axis, SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
    EXPECT_EQ(b.pads[2][0].button, -1);
    EXPECT_EQ(b.keys[0][13], 0);  // past the table
    // A file that does not exist gives the same defaults as one without binding sections.
    EXPECT_EQ(recomp::LoadBindings("/no/such/settings.ini", table()).keys[0][12], SDL_SCANCODE_E);
}

TEST(Bindings, LinesApplyByTheirRules) {
    // Section numbers count from 1 and indexes from 0, so [gamepad2] fills pads[1].
    recomp::Bindings b = load(
        "a=ignored before any section\n"
        "[keyboard1]\n a = none \nb=NoSuchKey\nc=Space\nA=Q\n"
        "[gamepad2]\nl=leftx\nr=righttrigger\nup=NoSuchButton\nstart=back\n"
        "[keyboard3]\nup=W\n"
        "[gamepad1\ndown=y\n");
    EXPECT_EQ(b.keys[0][5], 0);                  // "none" unbinds
    EXPECT_EQ(b.keys[0][6], SDL_SCANCODE_X);     // unknown key name: kept
    EXPECT_EQ(b.keys[0][7], SDL_SCANCODE_SPACE);
    EXPECT_EQ(b.keys[0][8], SDL_SCANCODE_A);     // "A" names no action
    EXPECT_EQ(b.pads[1][11].axis, -1);           // stick axis unbinds
    EXPECT_EQ(b.pads[1][11].button, -1);
    EXPECT_EQ(b.pads[1][12].axis, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
    EXPECT_EQ(b.pads[1][0].button, -1);          // unknown gamepad name unbinds
    EXPECT_EQ(b.pads[1][4].button, SDL_GAMEPAD_BUTTON_BACK);
    EXPECT_EQ(b.keys[2][0], 0);                  // no player 3 in a two-player table
    EXPECT_EQ(b.pads[0][1].button, SDL_GAMEPAD_BUTTON_NORTH);  // "[gamepad1" without "]" still names the section
}

TEST(Bindings, WritingRoundTripsAndNamesEmptySlotsNone) {
    recomp::Bindings b = load("");
    b.pads[0][0] = recomp::PadInput{};
    recomp::Ini ini("unused");
    // The comment and the custom key are unknown to the table, so they show whether writing leaves
    // foreign lines in place.
    ini.lines = {"# kept", "[keyboard1]", "up=Up", "custom=1"};
    recomp::WriteBindings(ini, table(), b);
    EXPECT_EQ(ini.lines[0], "# kept");
    EXPECT_EQ(ini.get("keyboard1", "custom"), "1");
    EXPECT_EQ(ini.get("keyboard1", "start"), "Return");
    EXPECT_EQ(ini.get("keyboard2", "start"), "none");
    EXPECT_EQ(ini.get("gamepad1", "up"), "none");
    // Action b is slot 6, whose default is the south button, and SDL's name for that button is
    // "a".
    EXPECT_EQ(ini.get("gamepad1", "b"), "a");
    EXPECT_EQ(ini.get("gamepad2", "l"), "lefttrigger");

    fs::path dir = testing_support::temp_folder("bindings-rt");
    // The Ini was built with a dummy path, so it needs a real one before save().
    ini.file = dir / "settings.ini";
    ASSERT_TRUE(ini.save());
    recomp::Bindings back = recomp::LoadBindings(ini.file, table());
    for (int p = 0; p < 2; ++p)
        for (int m = 0; m < 13; ++m) {
            EXPECT_EQ(back.keys[p][m], b.keys[p][m]);
            EXPECT_EQ(back.pads[p][m].button, b.pads[p][m].button);
            EXPECT_EQ(back.pads[p][m].axis, b.pads[p][m].axis);
        }
}

}  // namespace
