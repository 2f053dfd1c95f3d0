// Touch scrolling: a drag past a small threshold scrolls instead of clicking.
#include "app/touch_scroll.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/app.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "ui/ui.h"

// Turns the drag of one finger into scrolling of the sidebar or of an ImGui window. consume()
// follows the finger, picks what to scroll once the drag passes the threshold and keeps a smoothed
// velocity; coast() then spends that velocity after the finger lifts. The scrolling flag stays set
// through the coasting, until the motion fades or a new finger lands.
void TouchScroll::scroll_by(float delta) {
    if (on_sidebar) {
        app->scroll_sidebar(x, delta);
    } else if (target) {
        // Several motions can arrive before the next frame applies the first:
        // add to the scroll already asked for, or all but the last are lost.
        const float from = target->ScrollTarget.y != FLT_MAX ? target->ScrollTarget.y : target->Scroll.y;
        ImGui::SetScrollY(target, std::clamp(from + delta, 0.0f, target->ScrollMax.y));
    }
}

bool TouchScroll::consume(const SDL_Event& e) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    switch (e.type) {
        case SDL_EVENT_FINGER_DOWN:
            if (!down) {
                finger = e.tfinger.fingerID;
                down = true;
                scrolling = false;
                x = e.tfinger.x * w;
                start_y = last_y = e.tfinger.y * h;
                velocity = 0;
                // ImGui's own drags begin at 24 scaled pixels, beyond the 10 at which scrolling
                // starts, so the scroll is decided first.
                ImGui::GetIO().MouseDragThreshold = 24 * ui::scale();
            }
            return false;
        case SDL_EVENT_FINGER_UP:
        case SDL_EVENT_FINGER_CANCELED:
            if (down && e.tfinger.fingerID == finger) down = false;
            return false;
        case SDL_EVENT_FINGER_MOTION: {
            // Other fingers never move the content, but their motion is used up while a scroll is
            // on.
            if (!down || e.tfinger.fingerID != finger) return scrolling;
            const float y = e.tfinger.y * h;
            if (!scrolling && std::fabs(y - start_y) > 10 * ui::scale()) {
                // A delta of 0 asks whether the sidebar takes this position without scrolling it.
                on_sidebar = app->scroll_sidebar(x, 0);
                target = nullptr;
                if (!on_sidebar) {
                    ImGuiWindow* win = GImGui->HoveredWindow;
                    while (win && win->ScrollMax.y <= 0 && win->ParentWindow) win = win->ParentWindow;
                    target = win;
                }
                scrolling = on_sidebar || (target && target->ScrollMax.y > 0);
                if (scrolling) {
                    // Nothing under the finger may stay hovered or pressed once it scrolls.
                    ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
                    // Starts measuring from here, so the content does not jump by the distance
                    // spent reaching the threshold.
                    last_y = y;
                }
            }
            if (scrolling) {
                const float delta = last_y - y;
                scroll_by(delta);
                // Averages out uneven motion events: three deltas of 8 from rest give 4, 6 and 7.
                velocity = 0.5f * velocity + 0.5f * delta;
                last_y = y;
            }
            return scrolling;
        }
        case SDL_EVENT_MOUSE_MOTION:
            // SDL also reports touches as mouse motion, which would bring back the hover cleared
            // above.
            return scrolling && e.motion.which == SDL_TOUCH_MOUSEID;
        default:
            return false;
    }
}

void TouchScroll::coast() {
    if (down || !scrolling) return;
    scroll_by(velocity);
    // A velocity of 10 drops below 0.5 after 36 steps.
    velocity *= 0.92f;
    if (std::fabs(velocity) < 0.5f) {
        scrolling = false;
        on_sidebar = false;
        target = nullptr;
    }
    ui::request_frames(2);
}
