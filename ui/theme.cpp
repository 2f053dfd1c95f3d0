// Palette, style, display scale and the two embedded faces.
#include "ui/ui.h"

#include <cmath>
#include <string>

#include "ui/blob.h"
#include "imgui.h"

namespace ui {
namespace {

// Colours as written in the theme, #rrggbbaa, packed red-lowest like Dear ImGui.
constexpr unsigned rgba(std::uint32_t hex) {
    // The theme writes red in the top byte and Dear ImGui wants it in the lowest, so the bytes
    // swap ends: 0x7f2d49ff (red 7f, green 2d, blue 49, alpha ff) becomes 0xff492d7f.
    return ((hex >> 24) & 0xFF) | (((hex >> 16) & 0xFF) << 8) | (((hex >> 8) & 0xFF) << 16) | ((hex & 0xFF) << 24);
}

// Filled by position, in the order of Palette's fields in ui.h. All of them are unsigned, so a
// field inserted or moved there shifts the colours after it without any compile error.
constexpr Palette kPalette{
    rgba(0xf7f0e4ff), rgba(0xefd8dcff), rgba(0xfffcf5ff), rgba(0x472531ff), rgba(0x755257ff),
    rgba(0x977478ff), rgba(0xe1cdc7ff), rgba(0xf4e6deff), rgba(0xecd3d1ff), rgba(0xe0bec2ff),
    rgba(0x7f2d49ff), rgba(0x9b3d59ff), rgba(0xfff9edff), rgba(0xa0632cff), rgba(0xd6a04c28),
    rgba(0xae303cff), rgba(0x43744fff), rgba(0x42192b37),
};

float g_scale = 1.0f;
ImFont* g_fonts[2] = {nullptr, nullptr};

}  // namespace

const Palette& palette() { return kPalette; }
float scale() { return g_scale; }
float px(float v) { return std::round(v * g_scale); }

// Scales alpha alone: f = 0.5 takes an alpha of 0xff to 0x80. The conversion back clamps, so f
// above 1 ends at opaque.
unsigned fade(unsigned colour, float f) {
    ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
    c.w *= f;
    return ImGui::ColorConvertFloat4ToU32(c);
}

unsigned mix(unsigned a, unsigned b, float t) {
    ImVec4 x = ImGui::ColorConvertU32ToFloat4(a), y = ImGui::ColorConvertU32ToFloat4(b);
    return ImGui::ColorConvertFloat4ToU32(
        ImVec4(x.x + (y.x - x.x) * t, x.y + (y.y - x.y) * t, x.z + (y.z - x.z) * t, x.w + (y.w - x.w) * t));
}

// Starts from a default ImGuiStyle on each call, so a second call with another scale does not
// multiply sizes already scaled. Sizes have to be set before ScaleAllSizes: at s = 1.5 the frame
// rounding of 18 becomes 27. The font size stays at 14 and is scaled through FontScaleDpi instead.
void apply_style(float s) {
    g_scale = s;
    ImGuiStyle style;
    style.WindowPadding = ImVec2(0, 0);
    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.ChildBorderSize = 0;
    style.PopupRounding = 12;
    style.PopupBorderSize = 1;
    style.FramePadding = ImVec2(0, 0);
    style.FrameRounding = 18;
    style.ItemSpacing = ImVec2(0, 0);
    style.ItemInnerSpacing = ImVec2(0, 0);
    style.ScrollbarSize = 10;
    style.ScrollbarRounding = 5;
    // Older 1.92 releases have no scrollbar padding; the look differs by two pixels there.
    [](auto& st) {
        // The lambda is generic so that the member test depends on a template parameter; in plain
        // code a missing member would stop the build.
        if constexpr (requires { st.ScrollbarPadding; }) st.ScrollbarPadding = 2;
    }(style);
    style.GrabMinSize = 32;
    style.ScaleAllSizes(s);
    style.FontScaleDpi = s;
    style.FontSizeBase = 14;

    const Palette& p = kPalette;
    auto set = [&](ImGuiCol idx, unsigned c) { style.Colors[idx] = ImGui::ColorConvertU32ToFloat4(c); };
    set(ImGuiCol_Text, p.text);
    set(ImGuiCol_WindowBg, p.background);
    set(ImGuiCol_ChildBg, 0);
    set(ImGuiCol_PopupBg, 0xFFFFFFFFu);
    set(ImGuiCol_Border, p.line);
    set(ImGuiCol_ScrollbarBg, 0);
    set(ImGuiCol_ScrollbarGrab, fade(p.text_faint, 0.55f));
    set(ImGuiCol_ScrollbarGrabHovered, p.text_faint);
    set(ImGuiCol_ScrollbarGrabActive, p.text_dim);
    set(ImGuiCol_TextSelectedBg, p.accent_soft);
    set(ImGuiCol_NavCursor, p.accent);
    set(ImGuiCol_ModalWindowDimBg, p.dim);
    ImGui::GetStyle() = style;
}

// Regular goes in first and semibold second. Both g_fonts here and face() in widgets.cpp, which
// reads the atlas by position, depend on that order.
void load_fonts() {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    const char* names[2] = {"font_regular", "font_semibold"};
    for (int i = 0; i < 2; ++i) {
        Blob b = blob(names[i]);
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;  // the bytes are static
        cfg.OversampleH = 2;
        cfg.OversampleV = 2;
        g_fonts[i] = io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(b.data), static_cast<int>(b.size), 14.0f, &cfg);
    }
}

// Size is unscaled, as PushFont applies the style's DPI factor, but wrap is a width in pixels
// counted from the cursor; 0 or less means no wrapping.
void text(const char* s, Font font, float size, unsigned colour, float wrap) {
    test_hooks::drawn(s, nullptr, colour);
    ImGui::PushFont(g_fonts[font == Font::semibold ? 1 : 0], size);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    if (wrap > 0) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(s);
    if (wrap > 0) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// The result is already in scaled pixels, so passing it to gap(), which calls px() itself, would
// scale it twice.
float line_height(Font font, float size) {
    ImGui::PushFont(g_fonts[font == Font::semibold ? 1 : 0], size);
    const float h = ImGui::GetTextLineHeight();
    ImGui::PopFont();
    return h;
}

void gap(float h) { ImGui::Dummy(ImVec2(0, px(h))); }

namespace test_hooks {
std::function<void(const char*, unsigned)> text_drawn;

void drawn(const char* begin, const char* end, unsigned colour) {
    if (!text_drawn || !begin) return;
    // The hook takes zero-terminated text, so a bounded range is copied first; that copy lives
    // only until the hook returns.
    if (!end) text_drawn(begin, colour);
    else text_drawn(std::string(begin, end).c_str(), colour);
}
}  // namespace test_hooks

}  // namespace ui
