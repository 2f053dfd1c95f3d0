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
    recomp::Bindings b = load(
        "a=ignored before any section\n"
        "[keyboard1]\n a = none \nb=NoSuchKey\nc=Space\nA=Q\n"
        "[gamepad2]\nl=leftx\nr=righttrigger\nup=NoSuchButton\nstart=back\n"
        "[keyboard3]\nup=W\n"
        "[gamepad1\ndown=y\n"
        "[ gamepad1 ]\nup=y\nup=b\n");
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
    // "[gamepad1" without "]" is no section line, as to Ini: its line stays under [keyboard3].
    EXPECT_EQ(b.pads[0][1].button, SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    EXPECT_EQ(b.pads[0][0].button, SDL_GAMEPAD_BUTTON_NORTH);  // blanks in the brackets; the first "up" counts
}

// What the controllers page shows after a rebind is what the file holds:
// hand-edited sections read the same to Ini (which writes the rebind) and
// to LoadBindings (which the page shows), before the rebind and after it,
// and every byte the rebind does not concern stays.
TEST(Bindings, ARebindReadsBackFromHandEditedFiles) {
    const struct {
        const char* what;
        std::string text;
        bool in_place;  // else the lines are under no binding section, and a section is added
    } cases[] = {
        {"blanks inside the brackets", "[ keyboard1 ]\nup=W\n[\tgamepad1 ]\nup=y\n", true},
        {"a key written twice", "[keyboard1]\nup=W\nup=S\n[gamepad1]\nup=y\nup=b\n", true},
        {"twice, in two sections of the same name",
         "[keyboard1]\nup = W\n[gamepad1]\nup=y\n[keyboard1]\n up=S\n[gamepad1]\nup=b\n", true},
        {"blanks after the bracket, CR LF", "[keyboard1] \t\r\nup=W\r\n[gamepad1]\t\r\nup=y\r\n", true},
        {"a section line with more after the bracket", "[keyboard1] ; mine\nup=W\n[gamepad1]x\nup=y\n", false},
        {"an unclosed section line", "[keyboard1\nup=W\n[gamepad1\nup=y\n", false},
    };
    const int up = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = testing_support::temp_folder("bindings-rebind");
        const fs::path file = dir / "settings.ini";
        testing_support::write_file(file, c.text);

        // Before: both readers take the same value (or the default, alike).
        recomp::Ini before(file);
        before.load();
        const recomp::Bindings shown = recomp::LoadBindings(file, table());
        const std::string key = before.get("keyboard1", "up"), pad = before.get("gamepad1", "up");
        EXPECT_EQ(shown.keys[0][up], key.empty() ? SDL_SCANCODE_UP : SDL_GetScancodeFromName(key.c_str()));
        EXPECT_EQ(shown.pads[0][up].button,
                  pad.empty() ? SDL_GAMEPAD_BUTTON_DPAD_UP : SDL_GetGamepadButtonFromString(pad.c_str()));

        // The rebind, as the controllers page writes it.
        recomp::Bindings changed = shown;
        changed.keys[0][up] = SDL_SCANCODE_Q;
        changed.pads[0][up] = recomp::PadInput{SDL_GAMEPAD_BUTTON_START, -1};
        recomp::Ini settings(file);
        settings.load();
        recomp::WriteBindings(settings, table(), changed);
        ASSERT_TRUE(settings.save());

        const recomp::Bindings back = recomp::LoadBindings(file, table());
        EXPECT_EQ(back.keys[0][up], SDL_SCANCODE_Q);
        EXPECT_EQ(back.pads[0][up].button, SDL_GAMEPAD_BUTTON_START);
        EXPECT_EQ(back.keys[0][1], shown.keys[0][1]);
        recomp::Ini after(file);
        after.load();
        EXPECT_EQ(after.get("keyboard1", "up"), "Q");
        EXPECT_EQ(after.get("gamepad1", "up"), "start");

        // Every line of the hand-edited file is still there, in its order;
        // only the ones that held the rebound key read the new value.
        size_t j = 0;
        for (const std::string& was : before.lines) {
            const bool holds_up = was.find("up") != std::string::npos && was.find('=') != std::string::npos;
            while (j < after.lines.size() && after.lines[j] != was &&
                   !(holds_up && (after.lines[j] == "up=Q" || after.lines[j] == "up=start")))
                ++j;
            EXPECT_LT(j, after.lines.size()) << "lost: " << was;
            ++j;
        }
        if (c.in_place) {
            for (const std::string& line : after.lines)
                EXPECT_TRUE(line != "up=W" && line != "up=S" && line != "up=y") << line;
        }
        const std::string bytes = testing_support::slurp(file);
        EXPECT_EQ(bytes.find("\r\n") != std::string::npos, c.text.find("\r\n") != std::string::npos) << bytes;
        fs::remove_all(dir);
    }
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
