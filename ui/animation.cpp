// Frame clock, the per-identifier animation store and focus requests.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/ui.h"

namespace ui {
namespace {

// State shared by the functions below. Values are keyed by widget identifier and are kept once
// created, so a widget that returns resumes from its last value.
struct Clock {
    std::unordered_map<unsigned, float> values = [] {
        std::unordered_map<unsigned, float> m;
        m.max_load_factor(1.0f);
        return m;
    }();
    float delta = 0;
    bool focus_next = false;
    int frames = 0;
    bool animating = false;
};

Clock& clock() {
    static Clock c;
    return c;
}

}  // namespace

void begin_frame(float seconds) {
    Clock& c = clock();
    // A stall counts as at most 0.1 s: at rate 22 a value then covers 89% of its way rather than
    // jumping to the end.
    c.delta = std::min(seconds, 0.1f);
    c.focus_next = false;
    c.animating = c.frames > 0;
    if (c.frames > 0) --c.frames;
}

bool animating() { return clock().animating; }

void request_frames(int n) {
    Clock& c = clock();
    c.frames = std::max(c.frames, n);
}

float animate(unsigned id, float target, float rate) {
    Clock& c = clock();
    auto [it, inserted] = c.values.try_emplace(id, target);
    if (inserted) return target;  // first sight: settled, no transition
    float& v = it->second;
    // Frame-rate independent decay: at rate 22 and 1/60 s it covers 31% of what remains, and two
    // frames of half that length cover the same.
    v += (target - v) * (1.0f - std::exp(-rate * c.delta));
    if (std::fabs(target - v) < 0.002f) {
        v = target;
        return target;
    }
    c.animating = true;
    return v;
}

void set_value(unsigned id, float value) {
    Clock& c = clock();
    // Creates a missing entry too, so the next animate call moves from this value instead of
    // settling at its target.
    c.values[id] = value;
    c.animating = true;
}

float ease_out(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    float u = 1.0f - t;
    return 1.0f - u * u * u;
}

void focus_item() {
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    show_focus();
}

void focus_next_item() { clock().focus_next = true; }

bool take_focus_request() {
    Clock& c = clock();
    if (!c.focus_next) return false;
    c.focus_next = false;
    return true;
}

void show_focus() { ImGui::SetNavCursorVisible(true); }

bool focus_shown() { return GImGui && GImGui->NavCursorVisible; }

}  // namespace ui
