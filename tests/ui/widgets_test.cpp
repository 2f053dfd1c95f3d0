// Widgets inside real Dear ImGui frames without a window: a context with the
// font atlas and a fixed display size, input through Dear ImGui's IO.
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <functional>

#include "imgui.h"
#include "imgui_internal.h"
#include "tests/support/headless_frames.h"

namespace {

// Gives each test its own context. A test either passes a body to frame() for a single frame, or
// stores it in current and lets click() and key() redraw it as often as they need.
struct Frames : ::testing::Test {
    void SetUp() override {
        testing_support::open_headless_context(ImVec2(800, 600), ImGuiConfigFlags_NavEnableKeyboard);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // One frame with body drawn at (10, 10) in a plain window.
    void frame(const std::function<void()>& body) { testing_support::headless_frame("##test", body); }
    // Queues input for the next frame: -1 only moves the pointer, 1 also presses the left button
    // and 0 releases it.
    void mouse(float x, float y, int button_down = -1) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(x, y);
        if (button_down >= 0) io.AddMouseButtonEvent(0, button_down != 0);
    }
    // A click as a person makes it: the pointer rests on the item for a frame first.
    void click(float x, float y) {
        mouse(x, y);
        frame_noop();
        frame_noop();
        // Press and release go into separate frames, so the widget sees the button held before it
        // is let go.
        mouse(x, y, 1);
        frame_noop();
        mouse(x, y, 0);
        frame_noop();
    }
    // The release is only queued here; callers draw one more frame so that the widgets see it.
    void key(ImGuiKey k) {
        ImGui::GetIO().AddKeyEvent(k, true);
        frame_noop();
        ImGui::GetIO().AddKeyEvent(k, false);
    }
    // Has to be set before frame_noop(), click() or key(). It usually captures the test's locals
    // by reference, so counters add up over all frames drawn.
    std::function<void()> current;
    void frame_noop() { frame(current); }
};

TEST_F(Frames, DisabledButtonIsNeverPressedNorReached) {
    int enabled_presses = 0, disabled_presses = 0;
    ImGuiID disabled_id = 0;
    current = [&] {
        disabled_presses += ui::button("Disabled", ui::Kind::primary, 100, false);
        disabled_id = ImGui::GetItemID();
        enabled_presses += ui::button("Enabled", ui::Kind::secondary, 100, true);
    };
    frame_noop();
    click(30, 25);  // on the disabled button
    EXPECT_EQ(disabled_presses, 0);
    // Six steps over two buttons, more than enough to come upon the disabled one if the keys could
    // reach it.
    for (int i = 0; i < 6; ++i) {
        key(ImGuiKey_DownArrow);
        frame_noop();
        EXPECT_NE(GImGui->NavId, disabled_id);
    }
    // Enter presses whatever has the focus, so a count of one also shows that the arrows reached
    // the enabled button.
    key(ImGuiKey_Enter);
    frame_noop();
    EXPECT_EQ(enabled_presses, 1);
}

// Dear ImGui hashes a label only from "###" on, so both texts give one id and the button keeps its
// focus while its caption changes.
TEST_F(Frames, TripleHashKeepsTheIdentityWhenTheLabelChanges) {
    ImGuiID a = 0, b = 0;
    frame([&] {
        ui::button("Jugar###play", ui::Kind::primary, 200, true, 48);
        a = ImGui::GetItemID();
    });
    // A second frame, because two items with the same id in one frame would clash.
    frame([&] {
        ui::button("Playing…###play", ui::Kind::primary, 200, true, 48);
        b = ImGui::GetItemID();
    });
    EXPECT_EQ(a, b);
}

TEST_F(Frames, DropdownShowsNothingForABadSelectionAndShrinksLongTextToALimit) {
    const std::vector<std::string> items = {"Uno", "Dos"};
    // Valid indexes are 0 and 1. Both values must come back unchanged: the dropdown neither
    // corrects them nor reads an item with them.
    int bad = -1, past = 5;
    frame([&] {
        ui::dropdown("##a", items, bad, 200);
        ui::dropdown("##b", items, past, 200);
    });
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(past, 5);
    // Text that fits keeps the full 14 px. Longer text gets smaller, and 9.5 px is the floor even
    // for 400 letters that cannot fit.
    EXPECT_EQ(ui::dropdown_text_size("", 200), 14.0f);
    EXPECT_EQ(ui::dropdown_text_size("Dos", 200), 14.0f);
    const float medium = ui::dropdown_text_size("Una opción bastante larga para el menú", 200);
    EXPECT_LT(medium, 14.0f);
    EXPECT_GT(medium, 9.5f);
    EXPECT_EQ(ui::dropdown_text_size(std::string(400, 'W').c_str(), 200), 9.5f);
}

// The box covers y 10 to 46, so 28 is its middle. The popup's first item covers 58 to 92 and the
// second 92 to 126, so the click at y 109 picks index 1.
TEST_F(Frames, DropdownChoosesFromItsPopup) {
    const std::vector<std::string> items = {"Uno", "Dos", "Tres"};
    int selected = 0;
    bool changed = false;
    // Collected with |= because a click spans several frames, and the later ones would overwrite
    // the one that reports the choice.
    current = [&] { changed |= ui::dropdown("##d", items, selected, 200); };
    frame_noop();
    click(50, 28);
    for (int i = 0; i < 30; ++i) frame_noop();  // the popup fades in
    ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
    // Items are 34 px high below the 36 px box, 6 px gap and 6 px padding.
    click(50, 10 + 36 + 6 + 6 + 34 + 17);
    EXPECT_TRUE(changed);
    EXPECT_EQ(selected, 1);
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
}

TEST_F(Frames, FitEndCutsWholeCharactersAndDropsTrailingBlanks) {
    // An empty frame makes a font current; GetFont() is used below to measure text.
    frame([] {});
    const std::string fits = "Mandos";
    EXPECT_EQ(ui::fit_end(fits, ui::Font::regular, 14, 1000), fits);
    const std::string spaced = "Compañía     Estelar y más";
    // Measures the expected result itself, so the test does not depend on the font's exact widths.
    // The 2 px are slack.
    const float prefix = ImGui::GetFont()->CalcTextSizeA(14, FLT_MAX, 0, "Compañía…").x;
    EXPECT_EQ(ui::fit_end(spaced, ui::Font::regular, 14, prefix + 2), "Compañía…");
    const std::string wide = "ññññññññññññññññññññññññññññññññ";
    for (float w = 10; w < 150; w += 3) {
        const std::string r = ui::fit_end(wide, ui::Font::regular, 14, w);
        // Guards the substr below: "…" takes three bytes in UTF-8, and a shorter result would make
        // size() - 3 wrap around.
        ASSERT_GE(r.size(), 3u);
        EXPECT_EQ(r.substr(r.size() - 3), "…");
        // Each ñ is two bytes, so an odd count before the ellipsis means that one was split.
        EXPECT_EQ((r.size() - 3) % 2, 0u) << "cut inside a character at width " << w;
    }
    // Too narrow even for the ellipsis, which is still returned rather than an empty string.
    EXPECT_EQ(ui::fit_end(wide, ui::Font::regular, 14, 1), "…");
}

TEST_F(Frames, SearchBoxClearZoneOnlyWithText) {
    char buffer[64] = "";
    bool changed = false;
    current = [&] { changed |= ui::search_box("##s", buffer, sizeof buffer, "Buscar", 300); };
    // The box ends at x 310, so 293 is 17 px inside its right edge.
    const float zone_x = 10 + 300 - 17, zone_y = 28;
    frame_noop();
    click(zone_x, zone_y);
    EXPECT_FALSE(changed);

    // The pointer leaves before the text appears, so the second click is a new approach to the
    // zone.
    mouse(0, 500);
    frame_noop();
    // Written straight into the buffer, not typed, which leaves the click as the only input that
    // can clear it.
    std::snprintf(buffer, sizeof buffer, "canica");
    frame_noop();
    click(zone_x, zone_y);
    EXPECT_TRUE(changed);
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(Frames, NonFocusableNavItemClicksButIsSkippedByKeys) {
    int clicks = 0;
    ImGuiID skipped = 0;
    current = [&] {
        ui::nav_item("Uno", true, 180, true);
        clicks += ui::nav_item("Dos", false, 180, false);
        skipped = ImGui::GetItemID();
        ui::nav_item("Tres", false, 180, true);
    };
    frame_noop();
    for (int i = 0; i < 4; ++i) {
        key(ImGuiKey_DownArrow);
        frame_noop();
        EXPECT_NE(GImGui->NavId, skipped);
    }
    // The first item takes y 10 to 46, so y 64 falls on the second: the mouse still works where
    // the keys pass by.
    click(50, 10 + 36 + 18);
    EXPECT_EQ(clicks, 1);
}

// The request waits through the disabled button B and is taken by the toggle after it.
TEST_F(Frames, FocusRequestLandsOnTheNextFocusableWidget) {
    ImGuiID second = 0;
    frame([&] {
        ui::button("A", ui::Kind::secondary, 80, false);
        ui::focus_next_item();
        ui::button("B", ui::Kind::secondary, 80, false);  // disabled: not focusable
        ui::toggle("##t", true);
        second = ImGui::GetItemID();
    });
    // The focus move is complete only in a following frame, so one is drawn before NavId is read.
    frame([] {});
    EXPECT_EQ(GImGui->NavId, second);
    // No key was pressed, so the request alone has to make the focus visible.
    EXPECT_TRUE(ui::focus_shown());
}

}  // namespace
