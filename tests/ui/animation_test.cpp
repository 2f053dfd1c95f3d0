/*
 * Checks the timing, scaling and colour helpers of ui without opening a window, plus the lookup of
 * embedded fonts by name. Time moves only through ui::begin_frame, so each Animation test feeds it
 * chosen frame lengths and then reads or sets values by id. That state sits behind free functions,
 * not in a fixture, so tests that animate use ids of their own (1001 and up, 2001 and up). Only
 * the Context tests create a Dear ImGui context, a new one for each.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/blob.h"
#include "imgui.h"
#include "ui/ui.h"

namespace {

// The style and colour helpers need a Dear ImGui context, but no window.
struct Context : ::testing::Test {
    void SetUp() override { ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(); }
};

TEST_F(Context, PxRoundsHalvesAwayFromZero) {
    ui::apply_style(1.0f);
    EXPECT_EQ(ui::px(0.5f), 1.0f);
    EXPECT_EQ(ui::px(-0.5f), -1.0f);
    ui::apply_style(1.25f);
    // 18 × 1.25 is 22.5: rounding halves to even would give 22.
    EXPECT_EQ(ui::px(18), 23.0f);
    EXPECT_EQ(ui::px(44), 55.0f);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FrameRounding, 22.0f);  // Dear ImGui truncates scaled sizes
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FontScaleDpi, 1.25f);
    ui::apply_style(1.0f);
}

TEST_F(Context, PaletteFadeAndMix) {
    const ui::Palette& p = ui::palette();
    EXPECT_EQ(p.background, 0xffe4f0f7u);
    EXPECT_EQ(p.accent_soft, 0x284ca0d6u);
    // 255 × 0.55 is 140.25, kept as 140 or 0x8c; alpha is the top byte.
    EXPECT_EQ(ui::fade(p.text_faint, 0.55f) >> 24, 0x8cu);
    // Half of 0xff is 127.5, which has to come out as 0x80.
    EXPECT_EQ(ui::mix(0xff000000u, 0xff0000ffu, 0.5f), 0xff000080u);
    ui::apply_style(1.0f);
    EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_ScrollbarGrab) >> 24, 0x8cu);
}

TEST(Animation, FirstSightIsSettledThenEasesIndependentlyOfFrameRate) {
    ui::begin_frame(0.016f);
    EXPECT_EQ(ui::animate(1001, 10.0f, 10.0f), 10.0f);

    // Two runs toward the same target, one at 60 fps and one at 30 fps, meet at the same time.
    ui::animate(1002, 0.0f, 10.0f);
    ui::animate(1003, 0.0f, 10.0f);
    float a = 0, b = 0;
    // Six frames of 1/60 s and three of 1/30 s both add up to 0.1 s; at rate 10 that leaves e^-1
    // of the way, so both reach about 0.632.
    for (int i = 0; i < 6; ++i) {
        ui::begin_frame(1.0f / 60);
        a = ui::animate(1002, 1.0f, 10.0f);
    }
    for (int i = 0; i < 3; ++i) {
        ui::begin_frame(1.0f / 30);
        b = ui::animate(1003, 1.0f, 10.0f);
    }
    EXPECT_NEAR(a, b, 1e-4);
    EXPECT_NEAR(a, 1.0f - std::exp(-1.0f), 1e-4);
}

TEST(Animation, LongPausesAdvanceAsATenthOfASecondAndSmallGapsSnap) {
    ui::begin_frame(0.016f);
    ui::animate(2001, 0.0f, 10.0f);
    ui::begin_frame(5.0f);
    EXPECT_NEAR(ui::animate(2001, 1.0f, 10.0f), 1.0f - std::exp(-1.0f), 1e-4);
    EXPECT_TRUE(ui::animating());

    ui::begin_frame(0.016f);
    // One step at rate 1 would only reach about 0.99902, so an exact 1 proves the snap.
    ui::set_value(2002, 0.999f);
    ui::begin_frame(0.016f);
    EXPECT_EQ(ui::animate(2002, 1.0f, 1.0f), 1.0f);  // within 0.002: snapped
    ui::begin_frame(0.016f);
    // Value 2001 is still unfinished near 0.63, but as nobody asks for it any more it must not
    // keep the loop awake.
    EXPECT_FALSE(ui::animating());
}

TEST(Animation, RequestedFramesKeepTheLoopAwakeExactlyThatLong) {
    ui::begin_frame(0.016f);
    ui::begin_frame(0.016f);
    ui::request_frames(3);
    // A shorter request neither cuts the pending three frames nor adds to them: the count is 3,
    // not 1 or 4.
    ui::request_frames(1);
    int awake = 0;
    for (int i = 0; i < 6; ++i) {
        ui::begin_frame(0.016f);
        awake += ui::animating();
    }
    EXPECT_EQ(awake, 3);
}

TEST(Animation, EaseOutAndFocusRequestsLapse) {
    EXPECT_EQ(ui::ease_out(-1), 0.0f);
    EXPECT_EQ(ui::ease_out(2), 1.0f);
    // 1 - 0.5³ = 0.875, a cubic curve.
    EXPECT_NEAR(ui::ease_out(0.5f), 0.875f, 1e-6);
    ui::focus_next_item();
    ui::begin_frame(0.016f);
    // No widget took the request before the next frame began, so it is dropped.
    EXPECT_FALSE(ui::take_focus_request());
}

TEST(Blob, FontsByNameAndNothingElse) {
    Blob r = blob("font_regular"), s = blob("font_semibold"), x = blob("font_bold");
    EXPECT_NE(r.data, nullptr);
    EXPECT_GT(r.size, 100000u);
    EXPECT_NE(s.data, r.data);
    EXPECT_EQ(x.data, nullptr);
    EXPECT_EQ(x.size, 0u);
    EXPECT_EQ(blob(nullptr).size, 0u);
}

}  // namespace
