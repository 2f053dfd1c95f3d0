// Widgets: button, toggle, dropdown, list item, search box, sidebar row, key
// chip, text fitting and cards.
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/shapes.h"
#include "ui/text_field.h"

namespace ui {
namespace {

// Looks the face up by its place in the atlas, regular then semibold as load_fonts adds them. With
// fewer faces loaded it falls back to the current font.
ImFont* face(Font f) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int i = f == Font::semibold ? 1 : 0;
    return i < atlas->Fonts.Size ? atlas->Fonts[i] : ImGui::GetFont();
}

// Font size in pixels for an unscaled size: Dear ImGui scales by the style's DPI factor.
float pixels(float size) { return size * ImGui::GetStyle().FontScaleDpi; }

// Measures on a single line, without wrapping, and answers in scaled pixels, ready to compare with
// px() values.
ImVec2 text_size(Font f, float size, const char* begin, const char* end = nullptr) {
    return face(f)->CalcTextSizeA(pixels(size), FLT_MAX, 0.0f, begin, end);
}

// Tells the test hook first, with the text as given, so characters that clip cuts away are still
// reported. The position is rounded to whole pixels to keep glyphs sharp.
void draw_text(ImDrawList* dl, Font f, float size, ImVec2 at, unsigned colour, const char* begin,
               const char* end = nullptr, const ImVec4* clip = nullptr) {
    test_hooks::drawn(begin, end, colour);
    dl->AddText(face(f), pixels(size), ImVec2(std::round(at.x), std::round(at.y)), colour, begin, end, 0.0f, clip);
}

// Centres by font size, not by the measured glyphs, so labels of one size share a line whatever
// their letters. At scale 1, size 14 in a 36-pixel row starting at y = 100 gives 111.
float centred_y(const ImRect& r, float size) { return std::round(r.Min.y + (r.GetHeight() - pixels(size)) / 2); }

unsigned rgba(unsigned r, unsigned g, unsigned b, unsigned a) { return r | (g << 8) | (b << 16) | (a << 24); }

// The shared input step: advances the layout by the rectangle, registers the item and returns
// whether it was pressed. Callers take their rectangle from rect_here first, because ItemSize
// moves the cursor. An item that ItemAdd rejects, such as one scrolled out of view, reports no
// hover, hold or press, yet the callers still run their animations and drawing.
bool behavior(const ImRect& rect, ImGuiID id, bool enabled, bool& hovered, bool& held, bool focusable) {
    hovered = held = false;
    ImGui::ItemSize(rect.GetSize());
    // The flag has to be in force during ItemAdd, which is where navigation picks up its
    // candidates, and is popped before the early return so the stack stays balanced.
    if (!focusable) ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    const bool added = ImGui::ItemAdd(rect, id);
    if (!focusable) ImGui::PopItemFlag();
    if (!added) return false;
    // The order of the test matters: take_focus_request uses the request up, so an item that
    // cannot take focus must not reach it and leaves it for a later one.
    if (focusable && take_focus_request()) {
        ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
        show_focus();
    }
    bool pressed = ImGui::ButtonBehavior(rect, id, &hovered, &held);
    // Clearing all three lets the hover and press animations of a disabled widget run back to rest
    // and keeps the click from the caller.
    if (!enabled) hovered = held = pressed = false;
    // While the pad or keyboard is in use, hovered can be true because of the focus and not the
    // pointer, so the hand cursor is left out then.
    if (hovered && !GImGui->NavHighlightItemUnderNav) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return pressed;
}

// Draws only for the focused item while the navigation cursor shows. It reads the flags of the
// last submitted item, so it has to be called before the widget submits another one.
void focus_ring(const ImRect& rect, ImGuiID id, float radius, bool inset) {
    ImGuiContext& g = *GImGui;
    if (g.NavId != id || !g.NavCursorVisible || (g.LastItemData.ItemFlags & ImGuiItemFlags_NoNav)) return;
    const float t = std::max(px(2.5f), 2.0f);
    // The stroke is centred on its path, so half its thickness is added or taken off. At scale 1,
    // t is 3: outside, the path lies 4.5 pixels out and leaves a gap of 3; inset, it lies 1.5 in
    // and the stroke's outer edge meets the item's edge.
    const float c = inset ? -t / 2 : px(3) + t / 2;
    ImRect ring = rect;
    ring.Expand(c);
    ImRect clip = ring;
    clip.Expand(t);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(clip.Min, clip.Max, true);
    dl->AddRect(ring.Min, ring.Max, palette().accent, std::max(radius + c, 0.0f), 0, t);
    dl->PopClipRect();
}

// Takes pixels already scaled and does not move the cursor; the item submitted afterwards does
// that.
ImRect rect_here(float w, float h) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    return ImRect(p, ImVec2(p.x + w, p.y + h));
}

}  // namespace

// The 42 covers the 14 before the text and the chevron's side. At scale 1 and width 200 the room
// is 158, so a text 200 wide at size 14 shrinks to about 11.1. The floor of 9.5 keeps it readable,
// and a text still too long at that size runs past the room.
float dropdown_text_size(const char* text, float width) {
    const float room = px(width) - px(42);
    const float tw = text_size(Font::regular, 14, text).x;
    return tw > room && tw > 0 ? std::max(9.5f, 14 * room / tw) : 14.0f;
}

// The whole label makes the ID, but only the part before "##" is measured and drawn, so two
// buttons can show the same words. A disabled button is not focusable either, so navigation passes
// over it and a pending focus request goes to another widget.
bool button(const char* label, Kind kind, float min_width, bool enabled, float height) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(label);
    const Font font = Font::semibold;
    const float size = height >= 44 ? 16 : 14;
    const char* shown_end = ImGui::FindRenderedTextEnd(label);
    const ImVec2 ts = text_size(font, size, label, shown_end);
    const ImRect r = rect_here(std::max(px(40) + ts.x, px(min_width)), px(height));
    bool hovered, held;
    const bool pressed = behavior(r, id, enabled, hovered, held, enabled);

    // Animations are stored under the widget's ID plus a small offset. Each value within one
    // widget needs its own offset, or two of them would drive the same number.
    const float hover = animate(id + 1, hovered ? 1.0f : 0.0f, 22);
    const float press = animate(id + 2, held ? 1.0f : 0.0f, 30);
    const Palette& p = palette();
    unsigned fill, label_colour;
    switch (kind) {
        case Kind::primary: fill = mix(p.primary, p.primary_hover, hover); label_colour = p.on_primary; break;
        case Kind::secondary: fill = mix(p.control, p.control_hover, hover); label_colour = p.text; break;
        // A quiet button has no fill at rest: with hover at 0 the alpha is 0, and the control
        // colour fades in under the pointer.
        default: fill = fade(p.control, hover); label_colour = p.text; break;
    }
    if (!enabled) {
        fill = fade(fill, 0.4f);
        label_colour = fade(label_colour, 0.4f);
    }
    ImRect inset = r;
    // A held button shrinks by 1.5% of its size on each side, 3 pixels left and right for a width
    // of 200. Only the drawing uses inset; the clickable area, the label and the ring keep r, so
    // the press cannot slip off the edge.
    inset.Expand(ImVec2(-0.015f * press * r.GetWidth(), -0.015f * press * r.GetHeight()));
    const float radius = inset.GetHeight() / 2;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (kind != Kind::quiet)
        fill_rounded(dl, ImVec2(inset.Min.x, inset.Min.y + px(2)), ImVec2(inset.Max.x, inset.Max.y + px(3)),
                     enabled ? rgba(0x56, 0x26, 0x34, 0x1a) : rgba(0x56, 0x26, 0x34, 0x08), radius);
    fill_rounded(dl, inset.Min, inset.Max, fill, radius);
    if (kind != Kind::quiet)
        dl->AddRectFilled(ImVec2(inset.Min.x + 0.8f * radius, inset.Min.y + px(3)),
                          ImVec2(inset.Max.x - 0.8f * radius, inset.Min.y + px(8)),
                          rgba(255, 255, 255, kind == Kind::primary ? 0x2e : 0x78), px(3));
    draw_text(dl, font, size, ImVec2(r.Min.x + (r.GetWidth() - ts.x) / 2, centred_y(r, size)), label_colour, label,
              shown_end);
    focus_ring(r, id, r.GetHeight() / 2, false);
    return pressed;
}

// Reports the click and leaves the state to the caller, who passes the new value in the next call;
// the knob then travels towards it.
bool toggle(const char* label, bool on) {
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID(label);
    const ImRect r = rect_here(px(42), px(24));
    bool hovered, held;
    const bool pressed = behavior(r, id, true, hovered, held, true);
    const float pos = animate(id + 1, on ? 1.0f : 0.0f, 18);
    const float hover = animate(id + 2, hovered ? 1.0f : 0.0f, 22);
    const float e = ease_out(pos);
    const Palette& p = palette();
    const float h = r.GetHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const unsigned off = mix(p.track, p.text_faint, 0.35f * hover);
    fill_rounded(dl, r.Min, r.Max, mix(off, p.primary, e), h / 2);
    const float knob = h / 2 - px(2);
    // The centre travels from half a height inside the left end to the same distance from the
    // right. At scale 1 the track is 42 by 24, so x goes from 12 to 30 with a knob radius of 10,
    // leaving 2 pixels around it.
    const ImVec2 c(r.Min.x + h / 2 + e * (r.GetWidth() - h), r.Min.y + h / 2);
    dl->AddCircleFilled(ImVec2(c.x, c.y + px(1)), knob, rgba(0, 0, 0, 0x1e), 32);
    dl->AddCircleFilled(c, knob, mix(0xFFFFFFFFu, p.background, pos), 32);
    focus_ring(r, id, h / 2, false);
    return pressed;
}

bool list_item(const char* label, bool selected, float width) {
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID(label);
    const ImRect r = rect_here(px(width), px(34));
    bool hovered, held;
    const bool pressed = behavior(r, id, true, hovered, held, true);
    const float hover = animate(id + 1, hovered ? 1.0f : 0.0f, 22);
    const float sel = animate(id + 2, selected ? 1.0f : 0.0f, 18);
    const Palette& p = palette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Selection is mixed in over the hover tint, so at sel = 1 the row has the full selected
    // colour whether or not it is hovered.
    fill_rounded(dl, r.Min, r.Max, mix(fade(p.control, 0.7f * hover), p.control_hover, sel), px(8));
    const Font f = selected ? Font::semibold : Font::regular;
    draw_text(dl, f, 14, ImVec2(r.Min.x + px(12), centred_y(r, 14)), p.text, label, ImGui::FindRenderedTextEnd(label));
    focus_ring(r, id, px(8), true);
    return pressed;
}

// Draws the closed box, then the popup list while it is open. Returns true when a row is picked,
// even the row that was already selected, and has by then written its index to selected.
bool dropdown(const char* label, const std::vector<std::string>& items, int& selected, float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(label);
    const ImRect r = rect_here(px(width), px(36));
    bool hovered, held;
    const bool pressed = behavior(r, id, true, hovered, held, true);
    const ImGuiID popup = id + 7;
    // Read before this frame's press is handled; it keeps the box in its hover colour while the
    // list is open and the pointer is elsewhere.
    const bool open = ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None);
    const Palette& p = palette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    fill_rounded(dl, r.Min, r.Max, mix(p.control, p.control_hover, animate(id + 1, hovered || open ? 1.0f : 0.0f, 22)),
                 px(18));
    // An index outside the list, such as -1 or any index into an empty one, shows an empty box and
    // does not read past the vector.
    const bool valid = selected >= 0 && selected < static_cast<int>(items.size());
    const char* shown = valid ? items[static_cast<size_t>(selected)].c_str() : "";
    const float size = dropdown_text_size(shown, width);
    draw_text(dl, Font::regular, size, ImVec2(r.Min.x + px(14), centred_y(r, size)), p.text, shown);
    const float cx = r.Max.x - px(18), cy = (r.Min.y + r.Max.y) / 2, w = px(8) / 2;
    const ImVec2 chevron[3] = {ImVec2(cx - w, cy - w / 2), ImVec2(cx, cy + w / 2), ImVec2(cx + w, cy - w / 2)};
    dl->AddPolyline(chevron, 3, p.text_dim, 0, px(1.6f));
    focus_ring(r, id, px(18), false);

    if (pressed) {
        ImGui::OpenPopupEx(popup);
        // The reveal value stays at 1 after an earlier opening, so it is put back to 0 here for
        // the list to fade in again.
        set_value(id + 8, 0);
    }
    bool changed = false;
    // Position and size limits apply to the next window begun, so they have to come before
    // BeginPopupEx. The width is fixed and the height grows with the rows up to 320, after which
    // the list scrolls.
    ImGui::SetNextWindowPos(ImVec2(r.Min.x, r.Max.y + px(6)));
    ImGui::SetNextWindowSizeConstraints(ImVec2(px(width), 0), ImVec2(px(width), px(320)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(6), px(6)));
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        const float reveal = animate(id + 8, 1, 20);
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            // The index goes into the ID so that items with equal text remain separate rows. The
            // row width below is 12 less than the box, for the popup's padding of 6 on each side.
            ImGui::PushID(i);
            if (list_item(items[static_cast<size_t>(i)].c_str(), i == selected, width - 12)) {
                selected = i;
                changed = true;
                ImGui::CloseCurrentPopup();
            }
            if (i == selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        // The fade-in is a sheet in the popup's background colour laid over the finished rows and
        // thinning out: at e = 0.25 it still has 75% of its alpha. It has to be drawn after the
        // rows to cover them.
        const float e = ease_out(reveal);
        if (e < 1) {
            ImGuiWindow* pw = ImGui::GetCurrentWindow();
            const ImVec4 bg = ImGui::GetStyleColorVec4(ImGuiCol_PopupBg);
            pw->DrawList->AddRectFilled(pw->Pos, ImVec2(pw->Pos.x + pw->Size.x, pw->Pos.y + pw->Size.y),
                                        ImGui::ColorConvertFloat4ToU32(ImVec4(bg.x, bg.y, bg.z, bg.w * (1 - e))),
                                        ImGui::GetStyle().PopupRounding);
        }
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    return changed;
}

bool search_box(const char* label, char* buffer, unsigned long long size, const char* hint, float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(label);
    const ImRect r = rect_here(px(width), px(36));
    // The field and the clear button both move the cursor, so the start is kept and the box is
    // submitted as one plain item at the end.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const Palette& p = palette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::PushID(label);
    // Works out the field's ID before the field exists, to know whether it is active. The name and
    // the ID stack must match those at the input_text call below, or the highlight and the focus
    // ring would look for the wrong item.
    const ImGuiID field = window->GetID("##field");
    const bool active = ImGui::GetActiveID() == field;
    const bool mouse_over = ImGui::IsMouseHoveringRect(r.Min, r.Max);
    const float hot = animate(id + 1, active || mouse_over ? 1.0f : 0.0f, 22);
    fill_rounded(dl, r.Min, r.Max, mix(p.control, p.control_hover, hot), px(18));
    const ImVec2 c(r.Min.x + px(19), (r.Min.y + r.Max.y) / 2 - px(1));
    dl->AddCircle(c, px(5), p.text_dim, 0, px(1.6f));
    dl->AddLine(ImVec2(c.x + px(3.6f), c.y + px(3.6f)), ImVec2(c.x + px(7.5f), c.y + px(7.5f)), p.text_dim, px(1.8f));

    // The text field itself: transparent frame, vertically centred.
    ImGui::PushFont(face(Font::regular), 14);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0u);
    // Dear ImGui's own focus frame would follow the inner field, so it is made invisible and
    // focus_ring draws one around the whole box.
    ImGui::PushStyleColor(ImGuiCol_NavCursor, 0u);
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, p.text_faint);
    ImGui::PushStyleColor(ImGuiCol_Text, p.text);
    const float fh = ImGui::GetFontSize();
    // The padding makes the field as tall as the box, so the full height takes clicks: with height
    // 36 and font 14 it is 11 above and below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, std::round((r.GetHeight() - fh) / 2)));
    ImGui::SetCursorScreenPos(ImVec2(r.Min.x + px(34), r.Min.y));
    // Leaves 34 on the left for the magnifier and 36 on the right, so the field ends 2 short of
    // the clear button's zone and the two never compete for a click.
    ImGui::SetNextItemWidth(r.GetWidth() - px(70));
    bool changed = input_text("##field", hint, buffer, static_cast<size_t>(size), ImGuiInputTextFlags_EscapeClearsAll);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    ImGui::PopFont();
    focus_ring(r, field, px(18), false);

    // The clear button exists only while there is text. It is kept out of navigation, so the pad's
    // focus stays on the field, and emptying the buffer counts as a change for the caller.
    if (buffer[0] != 0) {
        const ImRect zone(ImVec2(r.Max.x - px(34), r.Min.y), r.Max);
        ImGui::SetCursorScreenPos(zone.Min);
        ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
        const ImGuiID zone_id = id + 2;
        ImGui::ItemSize(zone.GetSize());
        bool zone_hovered = false, zone_held = false;
        if (ImGui::ItemAdd(zone, zone_id)) {
            if (ImGui::ButtonBehavior(zone, zone_id, &zone_hovered, &zone_held)) {
                buffer[0] = 0;
                changed = true;
            }
        }
        ImGui::PopItemFlag();
        if (zone_hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const ImVec2 zc = zone.GetCenter();
        const float h = px(10) * 0.45f;
        const unsigned x_colour = zone_hovered ? p.text : p.text_dim;
        dl->AddLine(ImVec2(zc.x - h, zc.y - h), ImVec2(zc.x + h, zc.y + h), x_colour, px(1.8f));
        dl->AddLine(ImVec2(zc.x - h, zc.y + h), ImVec2(zc.x + h, zc.y - h), x_colour, px(1.8f));
    }
    ImGui::PopID();
    // Back to the start, so the layout advances by exactly one box however far the parts moved the
    // cursor. The Dummy also becomes the last item, so item queries made after this call are about
    // the box and not the text field.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(r.GetSize());
    return changed;
}

bool nav_item(const char* label, bool selected, float width, bool focusable) {
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID(label);
    const ImRect r = rect_here(px(width), px(36));
    bool hovered, held;
    const bool pressed = behavior(r, id, true, hovered, held, focusable);
    // The selected row gets no hover fill; choosing a hovered row lets its fill fade out.
    const float hover = animate(id + 1, hovered && !selected ? 1.0f : 0.0f, 22);
    const Palette& p = palette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hover > 0) fill_rounded(dl, r.Min, r.Max, fade(p.control, 0.6f * hover), px(18));
    const float sel = animate(id + 2, selected ? 1.0f : 0.0f, 18);
    // The face changes when the animation passes its middle, and the label is fitted again each
    // frame because the two faces differ in width.
    const Font f = sel > 0.5f ? Font::semibold : Font::regular;
    const std::string shown = fit_end(std::string(label, ImGui::FindRenderedTextEnd(label)), f, 14, px(width) - px(16));
    draw_text(dl, f, 14, ImVec2(r.Min.x + px(14), centred_y(r, 14)), mix(p.text_dim, p.text, sel), shown.c_str());
    focus_ring(r, id, px(10), true);
    return pressed;
}

// While listening, clicks are not reported but the chip can still hold the focus. rect receives
// the chip's screen rectangle on every call, whether it was pressed or not.
bool key_chip(const char* label, const char* text, bool listening, float width, ImRect& rect) {
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID(label);
    const ImRect r = rect_here(px(width), px(34));
    rect = r;
    bool hovered, held;
    const bool pressed = behavior(r, id, !listening, hovered, held, true);
    const float hover = animate(id + 1, hovered ? 1.0f : 0.0f, 22);
    const float listen = animate(id + 2, listening ? 1.0f : 0.0f, 20);
    const Palette& p = palette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    fill_rounded(dl, r.Min, r.Max, mix(mix(p.control, p.control_hover, hover), p.accent_soft, listen), px(18));
    if (listen > 0.01f) dl->AddRect(r.Min, r.Max, fade(p.accent, listen), px(10), 0, px(1.5f));
    // Text too long for the chip is cut off 8 before the right edge, without an ellipsis, since
    // this widget does not go through fit_end.
    const ImVec4 clip(r.Min.x, r.Min.y, r.Max.x - px(8), r.Max.y);
    draw_text(dl, Font::regular, 13, ImVec2(r.Min.x + px(12), centred_y(r, 13)), listening ? p.accent : p.text, text,
              nullptr, &clip);
    focus_ring(r, id, px(18), false);
    return pressed;
}

// Drops whole characters from the end until the rest plus an ellipsis fits, measuring again after
// each one. If nothing fits, the ellipsis alone comes back, even when it is wider than max_width.
std::string fit_end(const std::string& s, Font font, float size, float max_width) {
    if (text_size(font, size, s.c_str(), s.c_str() + s.size()).x <= max_width) return s;
    std::string cut = s;
    while (!cut.empty()) {
        // Back to the first byte of the last character, never inside one.
        size_t last = cut.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(cut[last]) & 0xC0) == 0x80) --last;
        // In UTF-8 the bytes after a character's first have the form 10xxxxxx, which the loop
        // above steps over. For the bytes 61 C3 B1 it stops at C3, so both bytes of the last
        // character go and 61 stays.
        cut.resize(last);
        while (!cut.empty() && (cut.back() == ' ' || cut.back() == '\t')) cut.pop_back();
        const std::string candidate = cut + "…";
        if (text_size(font, size, candidate.c_str(), candidate.c_str() + candidate.size()).x <= max_width)
            return candidate;
    }
    return "…";
}

}  // namespace ui

namespace layout {

// The card's height is unknown until its content is drawn, so the content goes to channel 1 and
// end() puts the background in channel 0 beneath it. Each begin needs its end, and cards cannot
// nest in one window, because a draw list can be split only once at a time. The width is taken in
// pixels, unscaled.
Card Card::begin(float width) {
    Card c;
    c.list = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    c.start_x = p.x;
    c.start_y = p.y;
    c.width = width;
    c.list->ChannelsSplit(2);
    c.list->ChannelsSetCurrent(1);
    return c;
}

void Card::end() {
    using ui::px;
    // The bottom edge is wherever the cursor stands now, so any padding below the content has to
    // be submitted before end(), in the same window as begin().
    const ImVec2 a(start_x, start_y), b(start_x + width, ImGui::GetCursorScreenPos().y);
    list->ChannelsSetCurrent(0);
    const float r = px(26);
    // Painted from back to front: the wide faint shadow, the closer and stronger one, the surface,
    // then a light edge one pixel inside it.
    ui::fill_rounded(list, ImVec2(a.x, a.y + px(7)), ImVec2(b.x, b.y + px(7)), 0x09342656u, r);
    ui::fill_rounded(list, ImVec2(a.x, a.y + px(3)), ImVec2(b.x, b.y + px(3)), 0x10342656u, r);
    ui::fill_rounded(list, a, b, ui::palette().surface, r);
    list->AddRect(ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1), 0x96FFFFFFu, r, 0, std::max(px(1.5f), 1.0f));
    // Joins the channels in order, background first, and leaves the list ready for the next card.
    list->ChannelsMerge();
}

}  // namespace layout
