// The launcher's drawing toolkit over Dear ImGui: palette, style, scale,
// fonts, animation store, frame clock and focus helpers. Main thread only.
#pragma once
#include <cstdint>
#include <functional>

namespace ui {

struct Palette {
    unsigned background, sidebar, surface, text, text_dim, text_faint, line, control,
        control_hover, track, primary, primary_hover, on_primary, accent, accent_soft,
        danger, success, dim;
};

enum class Font { regular = 0, semibold = 1 };

// Theme and scale
const Palette& palette();
float scale();
float px(float v);  // v x scale, rounded half away from zero
void apply_style(float scale);
unsigned fade(unsigned colour, float f);
unsigned mix(unsigned a, unsigned b, float t);

// Fonts and text
void load_fonts();
void text(const char* s, Font font, float size, unsigned colour, float wrap = 0.0f);
// The height of one line of text in that font and size.
float line_height(Font font, float size);

// Frame clock and animation
void begin_frame(float seconds);
bool animating();
void request_frames(int n);
float animate(unsigned id, float target, float rate);
void set_value(unsigned id, float value);
float ease_out(float t);

// Focus
void focus_item();
void focus_next_item();
bool take_focus_request();  // for widgets: true once when a focus request is pending
void show_focus();
bool focus_shown();

// Layout
void gap(float h);

namespace test_hooks {
// When set, receives every text the toolkit and the pages draw, with its
// colour, in drawing order. Tests only: it is how they see what a page shows.
extern std::function<void(const char* text, unsigned colour)> text_drawn;
// Passes a drawn text on to text_drawn; end may be null (zero-terminated).
void drawn(const char* begin, const char* end, unsigned colour);
}  // namespace test_hooks

}  // namespace ui
