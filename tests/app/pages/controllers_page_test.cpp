// The controllers page: the script's virtual gamepad listed and tested, and
// the binding capture with its swapping and clearing rules, checked in the
// shared set and in settings.ini.
#include <gtest/gtest.h>

#include <cstring>

#include "game/description.h"
#include "recomp/ini.h"
#include "tests/support/app_harness.h"
#include "tests/support/disc_images.h"
#include "tests/support/drawn_texts.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The tests start the launcher on a home folder of their own, feed it input and compare what it
// then draws, holds in bindings() and has written to settings.ini. For a capture, the test calls
// listen() first, then puts SDL events into the queue, then calls run(), whose loop takes the
// events and ends the wait. Checks made before run() would still see the old bindings. Players
// count from 0 in memory and from 1 in the file, so keys[0] is saved under [keyboard1] and pads[1]
// under [gamepad2].
constexpr int kControllersPage = 3;
// Positions in the description's action table, used as the second index of keys and pads and to
// find a row on the page. They must follow that table's order; the gaps are actions these tests
// don't name.
enum Action { up = 0, a = 5, b = 6, c = 7, l = 11 };

// Reads the file anew at each call, so it shows what reached the disk and not what the app holds.
// A key that was not written comes back as "", which differs from "none", the text stored for a
// cleared binding.
std::string saved(const AppHarness& h, const std::string& section, const std::string& key) {
    recomp::Ini ini(h.home / "settings.ini");
    ini.load();
    return ini.get(section, key);
}

// SDL copies the event into its queue, so a local one may be pushed and then reused. A failed
// assertion here returns from this helper alone; the calling test is marked failed but goes on.
void push(SDL_Event e) { ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError(); }

// Fills in the scancode, which is what the bindings store, and the key that the current layout
// gives it without modifiers. The release follows the press, so the app sees a whole keystroke.
void push_key(SDL_Scancode sc) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = sc;
    e.key.key = SDL_GetKeyFromScancode(sc, SDL_KMOD_NONE, false);
    e.key.down = true;
    push(e);
    e.type = SDL_EVENT_KEY_UP;
    e.key.down = false;
    push(e);
}

// The event carries no gamepad id and no release follows: the press alone must be enough for the
// capture to take the button.
void push_pad_button(int button) {
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    e.gbutton.button = static_cast<Uint8>(button);
    e.gbutton.down = true;
    push(e);
}

// Sticks range from -32768 to 32767 and triggers from 0 to 32767, so half a trigger lies near
// 16000.
void push_axis(int axis, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.axis = static_cast<Uint8>(axis);
    e.gaxis.value = value;
    push(e);
}

// The texts drawn under the title row titled title in the last frame that drew it.
std::vector<std::string> after_last(const DrawnTexts& drawn, const std::string& title, size_t count) {
    // Searches from the end because texts of several frames pile up in the list. The test comes
    // before the decrement, so index 0 is still looked at and an empty list ends at once without
    // wrapping round.
    for (size_t i = drawn.texts.size(); i-- > 0;) {
        if (drawn.texts[i].first != title) continue;
        std::vector<std::string> out;
        // May give fewer than count texts when the list ends early; callers compare the whole
        // vector or its size, so a short one fails there.
        for (size_t j = i + 1; j < drawn.texts.size() && out.size() < count; ++j) out.push_back(drawn.texts[j].first);
        return out;
    }
    return {};
}

// The copy is for looking at: its error is swallowed, so a picture that can't be copied doesn't
// fail the test.
void keep_picture(const AppHarness& h, const std::string& shot, const std::string& name) {
    std::error_code ec;
    fs::copy_file(h.home / (shot + ".png"), fs::path(LANTERN_SHOTS) / (name + ".png"),
                  fs::copy_options::overwrite_existing, ec);
}

TEST(ControllersPage, TheScriptsGamepadIsListedAndTested) {
    AppHarness h("pads-listed");
    App& app = h.start();
    DrawnTexts drawn;
    h.run(std::to_string(kControllersPage) + "\"A\"", (h.home / "listed").string());
    // 0 is SDL's id for no gamepad, and the name lookup below needs a real one.
    ASSERT_NE(app.tested_gamepad(), 0u);
    EXPECT_STREQ(SDL_GetGamepadNameForID(app.tested_gamepad()), "Test gamepad");
    EXPECT_EQ(after_last(drawn, "CONNECTED", 3), (std::vector<std::string>{"Test gamepad", "Controller 1", "Testing"}));
    EXPECT_EQ(after_last(drawn, "TEST", 4),
              (std::vector<std::string>{"Buttons", "(press any button)", "Sticks", "left +0.00 +0.00   right +0.00 +0.00"}));

    // Hold the left stick's click and push the right stick: the test card shows both.
    int count = 0;
    // The virtual gamepad is still attached after the run. The array belongs to the caller, hence
    // SDL_free, and its first id is read only once the count is known to be 1.
    SDL_JoystickID* ids = SDL_GetJoysticks(&count);
    ASSERT_EQ(count, 1);
    SDL_Joystick* joystick = SDL_OpenJoystick(ids[0]);
    SDL_free(ids);
    ASSERT_TRUE(joystick);
    // Virtual inputs take effect at SDL's next joystick update, which comes within the run below.
    // The full 32767 is shown as +1.00.
    SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_LEFT_STICK, true);
    SDL_SetJoystickVirtualAxis(joystick, SDL_GAMEPAD_AXIS_RIGHTX, 32767);
    // Without this, a second run that drew no test card would be judged by the first run's texts.
    drawn.clear();
    h.run("", (h.home / "tested").string());
    keep_picture(h, "tested", "controllers-test-card");
    EXPECT_EQ(after_last(drawn, "TEST", 4),
              (std::vector<std::string>{"Buttons", "leftstick", "Sticks", "left +0.00 +0.00   right +1.00 +0.00"}));
    SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_LEFT_STICK, false);
    SDL_CloseJoystick(joystick);
}

TEST(ControllersPage, AKeyInUseSwapsWithinThePlayerAndLeavesOtherPlayers) {
    AppHarness h("bind-key");
    // Player 2's c is given the key player 1 already has for a. Loading keeps both, as the two
    // assertions below show; the clash is settled when a key is newly bound.
    write_file(h.home / "settings.ini", "[features]\npreset=enhanced\n[keyboard2]\nc=Z\n");
    App& app = h.start();
    ASSERT_EQ(app.bindings().keys[0][a], SDL_SCANCODE_Z);
    ASSERT_EQ(app.bindings().keys[1][c], SDL_SCANCODE_Z);
    app.page = kControllersPage;
    app.listen(0, b, false);
    push_key(SDL_SCANCODE_Z);
    h.run("", (h.home / "key").string());
    EXPECT_FALSE(app.listening());
    // Player 1 had a=Z and b=X. Z goes to b, and a takes the X that b gave up, so neither action
    // is left without a key. Player 2 gets nothing in exchange: its c drops to 0, no key.
    EXPECT_EQ(app.bindings().keys[0][b], SDL_SCANCODE_Z);
    EXPECT_EQ(app.bindings().keys[0][a], SDL_SCANCODE_X);  // b's old key
    EXPECT_EQ(app.bindings().keys[1][c], 0);
    EXPECT_EQ(saved(h, "keyboard1", "b"), "Z");
    EXPECT_EQ(saved(h, "keyboard1", "a"), "X");
    EXPECT_EQ(saved(h, "keyboard2", "c"), "none");
    EXPECT_EQ(saved(h, "features", "preset"), "enhanced");  // the rest of the file stays
}

TEST(ControllersPage, AButtonInUseSwapsWithinThePlayerOnly) {
    AppHarness h("bind-pad");
    App& app = h.start();
    // Copies, since the capture changes the table they are read from.
    const recomp::PadInput west = app.bindings().pads[0][a];
    const recomp::PadInput south = app.bindings().pads[0][b];
    app.listen(0, b, true);
    push_pad_button(west.button);
    h.run("", (h.home / "pad").string());
    EXPECT_FALSE(app.listening());
    EXPECT_EQ(app.bindings().pads[0][b].button, west.button);
    EXPECT_EQ(app.bindings().pads[0][a].button, south.button);
    EXPECT_EQ(app.bindings().pads[1][a].button, west.button);  // player 2's own gamepad keeps it
    // The file holds SDL's button names, not actions: "x" is the west button and "a" the south
    // one. Player 2's unchanged binding is written out as well.
    EXPECT_EQ(saved(h, "gamepad1", "b"), "x");
    EXPECT_EQ(saved(h, "gamepad1", "a"), "a");
    EXPECT_EQ(saved(h, "gamepad2", "a"), "x");
}

TEST(ControllersPage, WhileTheGamepadChipWaitsLettersAreIgnoredAndBackspaceClears) {
    AppHarness h("bind-clear");
    App& app = h.start();
    // A copy of the bindings of all players, so the comparison below would also notice a change
    // outside the waiting chip.
    const auto before = app.bindings();
    app.listen(0, a, true);
    push_key(SDL_SCANCODE_K);
    h.run("", (h.home / "letter").string());
    EXPECT_TRUE(app.listening());
    EXPECT_EQ(std::memcmp(&app.bindings(), &before, sizeof before), 0);
    EXPECT_EQ(saved(h, "gamepad1", "a"), "");  // nothing written yet

    // No new listen() is needed: the ignored letter left the chip waiting.
    push_key(SDL_SCANCODE_BACKSPACE);
    h.run("", (h.home / "cleared").string());
    EXPECT_FALSE(app.listening());
    // An unbound gamepad input has -1 in both fields, because 0 is a real button (south) and a
    // real axis (left stick, sideways).
    EXPECT_EQ(app.bindings().pads[0][a].button, -1);
    EXPECT_EQ(app.bindings().pads[0][a].axis, -1);
    EXPECT_EQ(saved(h, "gamepad1", "a"), "none");
    EXPECT_EQ(app.bindings().keys[0][a], SDL_SCANCODE_Z);  // the keyboard chip is another binding
}

TEST(ControllersPage, OnlyATriggerPulledPastHalfIsTaken) {
    AppHarness h("bind-trigger");
    App& app = h.start();
    app.listen(0, up, true);
    // Both movements are queued before one run, so neither may end the wait.
    push_axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);       // a stick, fully moved
    push_axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 16000);  // half a trigger
    h.run("", (h.home / "half").string());
    EXPECT_TRUE(app.listening());
    EXPECT_EQ(app.bindings().pads[0][up].button, SDL_GAMEPAD_BUTTON_DPAD_UP);

    // One step above the value just refused: 16000 is not enough, 16001 is.
    push_axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 16001);
    h.run("", (h.home / "pulled").string());
    EXPECT_FALSE(app.listening());
    // The swap works between kinds: up held a button and l the left trigger, so up now holds an
    // axis and l the button.
    EXPECT_EQ(app.bindings().pads[0][up].axis, SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
    EXPECT_EQ(app.bindings().pads[0][l].button, SDL_GAMEPAD_BUTTON_DPAD_UP);  // swapped
    EXPECT_EQ(saved(h, "gamepad1", "up"), "lefttrigger");
    EXPECT_EQ(saved(h, "gamepad1", "l"), "dpup");
}

TEST(ControllersPage, EscapeOrAGamepadButtonForTheKeyboardChipChangesNothing) {
    AppHarness h("bind-cancel");
    App& app = h.start();
    const auto before = app.bindings();
    // Each round needs its own listen(), since the round before ended the wait. A wrong device
    // ends the keyboard chip's wait, whereas a letter leaves the gamepad chip waiting.
    for (bool pad_button : {false, true}) {
        app.listen(0, a, false);
        if (pad_button) push_pad_button(SDL_GAMEPAD_BUTTON_SOUTH);
        else push_key(SDL_SCANCODE_ESCAPE);
        h.run("", (h.home / "cancel").string());
        EXPECT_FALSE(app.listening()) << pad_button;
        EXPECT_EQ(std::memcmp(&app.bindings(), &before, sizeof before), 0) << pad_button;
    }
    EXPECT_EQ(saved(h, "keyboard1", "a"), "");
}

TEST(ControllersPage, BackToTheUsualLayoutRestoresThePlayerAndTakesItsKeysFromOthers) {
    AppHarness h("bind-usual");
    // Player 1 differs from the usual layout on both devices. Player 2 holds X, which player 1
    // will get back for b, and M, which no one else claims.
    write_file(h.home / "settings.ini", "[keyboard1]\na=K\nb=none\n[keyboard2]\nup=X\nc=M\n[gamepad1]\na=none\n");
    App& app = h.start();
    ASSERT_EQ(app.bindings().keys[0][a], SDL_SCANCODE_K);
    // Click "Back to the usual layout", beside the player buttons at 980 x 660.
    h.run(std::to_string(kControllersPage) + "@600,255;()", (h.home / "usual").string());
    EXPECT_EQ(app.bindings().keys[0][a], SDL_SCANCODE_Z);
    EXPECT_EQ(app.bindings().keys[0][b], SDL_SCANCODE_X);
    EXPECT_EQ(app.bindings().pads[0][a].button, SDL_GAMEPAD_BUTTON_WEST);
    EXPECT_EQ(app.bindings().keys[1][up], 0);              // X is player 1's again
    EXPECT_EQ(app.bindings().keys[1][c], SDL_SCANCODE_M);  // not one of player 1's keys
    EXPECT_EQ(saved(h, "keyboard2", "up"), "none");
    EXPECT_EQ(saved(h, "keyboard1", "a"), "Z");
    keep_picture(h, "usual", "controllers-980");
}

TEST(ControllersPage, AFailedSaveIsShownUnderTheTitle) {
    AppHarness h("bind-save-fails");
    // Made before the start; a file can't be put in place of a folder, so the save fails even for
    // root.
    fs::create_directories(h.home / "settings.ini");  // a folder where the file should be
    App& app = h.start();
    EXPECT_FALSE(app.bind(0, false, a, SDL_SCANCODE_K, {}));
    EXPECT_EQ(app.controllers_save_error(), "No se pudo guardar settings.ini.");
    EXPECT_EQ(app.bindings().keys[0][a], SDL_SCANCODE_K);  // the change holds for this run
    // Works because the folder is still empty: the failed save left nothing inside.
    fs::remove(h.home / "settings.ini");
    EXPECT_TRUE(app.bind(0, false, b, SDL_SCANCODE_J, {}));
    EXPECT_EQ(app.controllers_save_error(), "");
    // This binding came from the failed save. The later save of b writes it too, so nothing bound
    // in between is lost.
    EXPECT_EQ(saved(h, "keyboard1", "a"), "K");
}

// The chips of player 1's rows: SDL's key names, the gamepad labels (a name
// the table lacks shown as SDL gives it), "Not set", "none" for a key SDL has
// no name for, and the waiting texts.
TEST(ControllersPage, TheChipsNameWhatEachActionIsBoundTo) {
    AppHarness h("chips");
    App& app = h.start();
    app.page = kControllersPage;
    // A scancode without a name still counts as bound and reads "none", while 0 is no key and
    // reads "Not set".
    ASSERT_TRUE(app.bind(0, false, c, 1, {}));  // scancode 1 has no name
    ASSERT_TRUE(app.bind(0, false, b, 0, {}));
    ASSERT_TRUE(app.bind(0, true, b, 0, {}));
    ASSERT_TRUE(app.bind(0, true, c, 0, {SDL_GAMEPAD_BUTTON_MISC1, -1}));
    struct Row {
        int action;
        const char* key;
        const char* pad;
    };
    // The rows list just the actions worth checking in that state, not the whole page.
    struct Case {
        int listen;  // the action whose chip waits, or -1
        bool pad;    // the gamepad chip waits
        std::vector<Row> rows;
    };
    const std::vector<Case> cases = {
        {-1, false,
         {{up, "Up", "D-pad up"},
          {4, "Return", "Start"},
          {a, "Z", "X / Square (left)"},
          {b, "Not set", "Not set"},
          {c, "none", "misc1"},
          {l, "Q", "Left trigger"}}},
        {a, false, {{a, "Press a key...", "X / Square (left)"}, {b, "Not set", "Not set"}}},
        {up, true, {{up, "Up", "Press a button..."}, {l, "Q", "Left trigger"}}},
    };
    const recomp::BindTable& table = launcher::describe().bindings;
    for (const Case& k : cases) {
        if (k.listen >= 0) app.listen(0, k.listen, k.pad);
        DrawnTexts drawn;
        h.run("", (h.home / "chips").string());
        // "Gamepad" is the last column heading, and after it each action draws three texts: label,
        // key chip, gamepad chip. Action a, number 5, thus has its texts at 15, 16 and 17.
        const std::vector<std::string> rows = after_last(drawn, "Gamepad", size_t(table.count) * 3);
        // Must stop the test here, as the loop below indexes rows without a check.
        ASSERT_EQ(rows.size(), size_t(table.count) * 3) << drawn.all();
        for (const Row& r : k.rows) {
            const size_t at = size_t(r.action) * 3;
            EXPECT_EQ(rows[at], table.actions[r.action].label);
            EXPECT_EQ(rows[at + 1], r.key) << table.actions[r.action].label << " listening " << k.listen;
            EXPECT_EQ(rows[at + 2], r.pad) << table.actions[r.action].label << " listening " << k.listen;
        }
        // Action -1 ends the wait, so the next case starts with no chip waiting.
        app.listen(0, -1, false);
    }
}

}  // namespace
