// Setting rows, separators and section headings.
#include "app/pages/rows.h"

#include <algorithm>
#include <cmath>

#include "imgui.h"
#include "ui/ui.h"

namespace pages {

using ui::px;

void note_line(const std::string& note, float width) {
    ui::gap(8);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (!note.empty()) ui::text(note.c_str(), ui::Font::regular, 14, ui::palette().danger, width);
    // Rewinding and laying down one line's height makes the space taken the same however far the
    // note wrapped.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(0, ui::line_height(ui::Font::regular, 14)));
}

// row_width is already scaled while control_width is not. At scale 1 a 150 wide control needs a
// row of 440: 440 - 36 - 150 - 24 = 230.
bool control_beside(float row_width, float control_width) {
    return row_width - px(36) - px(control_width) - px(24) >= px(230);
}

void setting_row(const char* title, const std::string& detail, float w, float cw, float ch,
                 const std::function<void()>& control) {
    const ui::Palette& p = ui::palette();
    const ImVec2 c = ImGui::GetCursorScreenPos();
    const bool beside = control && control_beside(w, cw);
    const float wrap = beside ? w - px(36) - px(cw) - px(24) : w - px(36);

    ImGui::SetCursorScreenPos(ImVec2(c.x + px(18), c.y + px(14)));
    ui::text(title, ui::Font::regular, 14, p.text, wrap);
    if (!detail.empty()) {
        // Each new line starts at the window's left edge; bring it back to the text column.
        ImGui::SetCursorScreenPos(ImVec2(c.x + px(18), ImGui::GetCursorScreenPos().y + px(3)));
        ui::text(detail.c_str(), ui::Font::regular, 12.5f, p.text_dim, wrap);
    }
    // The row's height follows from where the wrapped text ended, so the text must be drawn before
    // the control is placed.
    float bottom = ImGui::GetCursorScreenPos().y + px(14);

    if (control) {
        if (beside) {
            // Centred on the text's height and rounded to a whole pixel: height 60 with a 36 high
            // control starts it 12 down.
            ImGui::SetCursorScreenPos(
                ImVec2(c.x + w - px(18) - px(cw), c.y + std::round((bottom - c.y - px(ch)) / 2)));
        } else {
            // bottom already holds 14 of padding; going back 2 leaves 12 above the control and,
            // after the next line, 14 below it.
            ImGui::SetCursorScreenPos(ImVec2(c.x + px(18), bottom - px(2)));
            bottom += px(ch) + px(12);
        }
        control();
    }
    // The control moved the cursor, so it is put back; the empty item makes ImGui count the row in
    // the content size.
    ImGui::SetCursorScreenPos(ImVec2(c.x, bottom));
    ImGui::Dummy(ImVec2(w, 0));
}

void separator(float w) {
    const ImVec2 c = ImGui::GetCursorScreenPos();
    // Whole pixels, at least one: scale 1.5 gives 1, scale 2 gives 2.
    const float t = std::max(1.0f, std::floor(ui::scale()));
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(c.x + px(18), c.y), ImVec2(c.x + w - px(18), c.y + t),
                                              ui::palette().line);
    ImGui::Dummy(ImVec2(0, t));
}

// Draws the heading as given; the caller supplies the capitals.
void section(const char* heading) {
    ui::text(heading, ui::Font::semibold, 12.5f, ui::palette().text_dim);
    ui::gap(10);
}

std::string ascii_lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

// UTF-8 letters beyond ASCII stay as they are: "Añadir" becomes "AñADIR".
std::string ascii_upper(std::string s) {
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

}  // namespace pages
