// Touch scrolling through the real loop on the controllers page, a page
// taller than the window: finger events as SDL sends them, with the mouse
// events SDL synthesizes from touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "imgui_internal.h"
#include "tests/support/app_harness.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr int kControllersPage = 3;
constexpr float kWidth = 980, kHeight = 660;
// The keyboard chip of the first action at 980 x 660 when the page is not scrolled.
constexpr float kChipX = 650, kChipY = 389;

void push(SDL_Event e) { ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError(); }

void finger(SDL_EventType type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchID = 1;
    e.tfinger.fingerID = id;
    e.tfinger.x = x / kWidth;
    e.tfinger.y = y / kHeight;
    push(e);
}

void touch_mouse(SDL_Window* window, SDL_EventType type, float x, float y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_EVENT_MOUSE_MOTION) {
        e.motion.windowID = SDL_GetWindowID(window);
        e.motion.which = SDL_TOUCH_MOUSEID;
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.windowID = SDL_GetWindowID(window);
        e.button.which = SDL_TOUCH_MOUSEID;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
    }
    push(e);
}

// What the page's scroll becomes: the drag moves it by the finger's way after
// the 10-unit threshold, then it coasts with the smoothed speed times 0.92
// each frame until that is below 0.5, never past 0 or the maximum. All the
// events arrive before one frame, which also takes the first coasting step;
// every frame rounds the scroll to whole pixels.
float expected_scroll(float scroll, float max, float y0, const std::vector<float>& ys) {
    bool scrolling = false;
    float last = y0, v = 0;
    for (float y : ys) {
        if (!scrolling && std::fabs(y - y0) > 10) {
            scrolling = true;
            last = y;
        }
        if (!scrolling) continue;
        const float d = last - y;
        scroll = std::clamp(scroll + d, 0.0f, max);
        v = 0.5f * v + 0.5f * d;
        last = y;
    }
    while (scrolling) {
        scroll = std::clamp(scroll + v, 0.0f, max);
        v *= 0.92f;
        scrolling = std::fabs(v) >= 0.5f;
        scroll = std::round(scroll);
    }
    return scroll;
}

TEST(TouchScroll, TapsReachTheButtonsAndDragsScrollWithInertia) {
    AppHarness h("touch", static_cast<int>(kWidth), static_cast<int>(kHeight));
    App& app = h.start();
    const std::string shot = (h.home / "touch").string();
    h.run(std::to_string(kControllersPage), shot);
    ImGuiWindow* page = ImGui::FindWindowByName("##root/00000067");
    ASSERT_TRUE(page);
    const float max = page->ScrollMax.y;
    ASSERT_GT(max, 400.0f);

    struct Case {
        const char* what;
        float start;            // the page's scroll before the finger comes
        float y0;               // where it comes down, over the first keyboard chip when not scrolled
        std::vector<float> ys;  // where it moves
        bool chip_pressed;
    } cases[] = {
        {"a short tap reaches the chip", 0, kChipY, {kChipY - 4, kChipY - 9}, true},
        {"a drag scrolls and coasts, pressing nothing", 0, kChipY, {kChipY - 12, kChipY - 22, kChipY - 32}, false},
        {"dragging down at the top stays at 0", 0, kChipY, {kChipY + 12, kChipY + 60, kChipY + 120}, false},
        {"a flick stops at the end", max - 150, 500, {470, 300, 100}, false},
    };
    for (const Case& c : cases) {
        ImGui::SetScrollY(page, c.start);
        h.run("@" + std::to_string(kChipX) + "," + std::to_string(c.y0) + ";", shot);  // the mouse rests there
        ASSERT_FLOAT_EQ(page->Scroll.y, c.start) << c.what;

        finger(SDL_EVENT_FINGER_DOWN, 7, kChipX, c.y0);
        touch_mouse(h.session->window(), SDL_EVENT_MOUSE_BUTTON_DOWN, kChipX, c.y0);
        finger(SDL_EVENT_FINGER_DOWN, 8, 300, 300);  // a second finger is not followed
        for (float y : c.ys) {
            finger(SDL_EVENT_FINGER_MOTION, 7, kChipX, y);
            touch_mouse(h.session->window(), SDL_EVENT_MOUSE_MOTION, kChipX, y);
            finger(SDL_EVENT_FINGER_MOTION, 8, 300, 200);
        }
        finger(SDL_EVENT_FINGER_UP, 7, kChipX, c.ys.back());
        touch_mouse(h.session->window(), SDL_EVENT_MOUSE_BUTTON_UP, kChipX, c.ys.back());
        finger(SDL_EVENT_FINGER_UP, 8, 300, 200);
        h.run("", shot);

        EXPECT_NEAR(page->Scroll.y, expected_scroll(c.start, max, c.y0, c.ys), 0.01f) << c.what;
        EXPECT_EQ(app.listening(), c.chip_pressed) << c.what;
        if (app.listening()) {
            SDL_Event esc{};
            esc.type = SDL_EVENT_KEY_DOWN;
            esc.key.scancode = SDL_SCANCODE_ESCAPE;
            esc.key.down = true;
            push(esc);
            h.run("", shot);
            ASSERT_FALSE(app.listening());
        }
    }
    EXPECT_FLOAT_EQ(page->Scroll.y, max);
}

}  // namespace
