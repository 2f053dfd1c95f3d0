// Filled shapes drawn so that every renderer, the software one included,
// fills them at the cost of their area.
#pragma once

struct ImDrawList;
struct ImVec2;

namespace ui {

// The same rounded rectangle as ImDrawList::AddRectFilled(a, b, colour,
// radius), built from three axis-aligned rectangles and four small corner
// fans. Dear ImGui fills a rounded rectangle as one fan of long triangles
// from a corner; SDL's software renderer walks each triangle's whole bounding
// box, so a card cost dozens of times its area. Rectangles it fills as such.
void fill_rounded(ImDrawList* list, const ImVec2& a, const ImVec2& b, unsigned colour, float radius);

}  // namespace ui
