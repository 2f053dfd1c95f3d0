// The row layout every card of the launcher's own pages uses: a title with an
// optional detail on the left and a control on the right, or under the text
// when the row is too narrow for both. Main thread, inside a frame.
#pragma once
#include <functional>
#include <string>

namespace pages {

// Whether a control of control_width logical pixels sits beside the text of a
// row row_width pixels wide: only when the text keeps at least 230 of them.
bool control_beside(float row_width, float control_width);

// One row at the cursor, row_width pixels wide. control draws the control with
// the cursor at its top-left corner; without one the text takes the whole row.
// Leaves the cursor at the row's bottom-left corner.
void setting_row(const char* title, const std::string& detail, float row_width, float control_width,
                 float control_height, const std::function<void()>& control);

// A line between two rows of a card, 18 logical pixels in from either edge.
void separator(float row_width);

// The line under a page's title that says a save failed: kept whether or not
// a note is on it, so a note that comes or goes never moves what lies under
// the pointer; a second line of a long note runs into the gap below it.
void note_line(const std::string& note, float width);

// A small heading in capitals above a card.
void section(const char* heading);

// The same text with A-Z lowered or raised; other bytes untouched.
std::string ascii_lower(std::string s);
std::string ascii_upper(std::string s);

}  // namespace pages
