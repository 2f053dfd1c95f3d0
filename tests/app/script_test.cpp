#include "app/script.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Event {
    int n;
    ScriptAction a;
};

// Plays a script with the App always ready, as the main loop does: step on
// each frame, then count the frame while the script lasts.
std::vector<Event> play(const std::string& text, int pages = 4, int frames = 400) {
    ScriptPlayer p(text);
    std::vector<Event> out;
    int n = 0;
    for (int f = 0; f < frames && !p.empty(); ++f) {
        bool finished = false;
        ScriptAction a = p.step(n, true, pages, finished);
        if (a.kind != ScriptAction::none) out.push_back({n, a});
        // Minus one, because the increment below turns it into frame 0 when characters remain.
        if (finished) n = -1;
        if (!p.empty()) ++n;
    }
    return out;
}

TEST(Script, KeyPressesOnPhaseZeroAndReleasesFourFramesLater) {
    auto ev = play("ee");
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].n, 10);
    EXPECT_EQ(ev[0].a.kind, ScriptAction::press);
    EXPECT_EQ(ev[1].n, 14);
    EXPECT_EQ(ev[1].a.kind, ScriptAction::release);
    EXPECT_EQ(ev[2].n, 18);
    EXPECT_EQ(ev[2].a.kind, ScriptAction::press);
}

// Readiness lost after a press and back past phase 4 (a page's work began
// and ended): the key is let go at once and the character acts only once, so
// nothing stays held into the next character.
TEST(Script, AKeyPressedBeforeAPauseIsLetGoAfterItAndActsOnce) {
    for (int back : {15, 17, 19, 21}) {  // phases 5, 7, 1 and 3 of the next round
        ScriptPlayer p("ed");
        std::vector<Event> ev;
        int n = 0;
        for (int f = 0; f < 400 && !p.empty(); ++f) {
            bool finished = false;
            const bool ready = n <= 11 || n >= back;
            ScriptAction a = p.step(n, ready, 4, finished);
            if (a.kind != ScriptAction::none) ev.push_back({n, a});
            if (finished) n = -1;
            if (!p.empty()) ++n;
        }
        std::string kinds;
        for (const Event& e : ev) kinds += (e.a.kind == ScriptAction::press ? "P" : "R") + std::string(1, e.a.c);
        EXPECT_EQ(kinds, "PeRePdRd") << "ready again at " << back;
        ASSERT_GE(ev.size(), 2u);
        EXPECT_LE(ev[1].n, std::max(back, 14) + 3) << "let go at the first ready phase past 4";
    }
}

TEST(Script, QuotedTextIsTypedWithoutKeyEvents) {
    auto ev = play("\"ab\"");
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].a.kind, ScriptAction::type);
    EXPECT_EQ(ev[0].a.c, 'a');
    EXPECT_EQ(ev[1].a.kind, ScriptAction::type);
    EXPECT_EQ(ev[1].a.c, 'b');
    EXPECT_EQ(ev[1].n - ev[0].n, 8);
}

// The coordinates up to ";" give one move and no further event; the brackets hold the mouse button
// down while x is pressed and released.
TEST(Script, MouseMoveClickAndEscape) {
    auto ev = play("@100,200;(x)");
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[0].a.kind, ScriptAction::mouse_move);
    EXPECT_FLOAT_EQ(ev[0].a.x, 100);
    EXPECT_FLOAT_EQ(ev[0].a.y, 200);
    EXPECT_EQ(ev[1].a.kind, ScriptAction::mouse_down);
    EXPECT_EQ(ev[2].a.kind, ScriptAction::press);
    EXPECT_EQ(ev[2].a.c, 'x');
    EXPECT_EQ(ev[3].a.kind, ScriptAction::release);
    EXPECT_EQ(ev[4].a.kind, ScriptAction::mouse_up);
}

// Page indexes start at 0, so with four pages the 9 becomes 3.
TEST(Script, BadCoordinatesOnlySkipTheMoveAndDigitsClampToThePages) {
    auto ev = play("@x,y;9", 4);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].a.kind, ScriptAction::page);
    EXPECT_EQ(ev[0].a.page_index, 3);
    // An "@" without ";" swallows the rest of the script.
    EXPECT_TRUE(play("@1,2 e").size() == 1);
}

// Only frame 10 is not ready: readiness back at 11 must not start the key late.
TEST(Script, NotReadyOnPhaseZeroPassesTheCharacterOver) {
    ScriptPlayer p("e");
    bool finished = false;
    for (int n = 0; n <= 17; ++n) {
        ScriptAction a = p.step(n, n != 10, 4, finished);
        EXPECT_NE(a.kind, ScriptAction::press);
    }
    EXPECT_TRUE(finished || p.empty());
}

TEST(Script, ACharacterIsStartedFromItsPhaseZeroUntilTheNextOne) {
    ScriptPlayer p("ee");
    bool finished = false;
    for (int n = 0; n <= 17; ++n) {
        p.step(n, true, 4, finished);
        EXPECT_EQ(p.character_started(), n >= 10 && n < 17) << n;
    }
    // Frames 19 to 25 are skipped, so the second e is still in the script and starts at 26.
    p.step(18, false, 4, finished);
    EXPECT_FALSE(p.character_started()) << "not while the App is not ready";
    p.step(26, true, 4, finished);
    EXPECT_TRUE(p.character_started());
}

TEST(Script, GamepadOnlyWhenAPadLetterAppears) {
    EXPECT_TRUE(ScriptPlayer("dexlrs\"A\"").wants_gamepad());  // quoted letters count too
    EXPECT_FALSE(ScriptPlayer("dexlrsu0()").wants_gamepad());
    EXPECT_TRUE(ScriptPlayer("]").wants_gamepad());
}

}  // namespace
