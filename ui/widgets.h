// The launcher's controls over Dear ImGui. Every widget follows one recipe:
// compute its rect and id, register the item through `behavior`, animate,
// draw, return what happened this frame. Main thread, inside a frame.
#pragma once
#include <string>
#include <vector>

#include "ui/ui.h"

struct ImDrawList;
struct ImRect;

namespace ui {

enum class Kind { primary = 0, secondary = 1, quiet = 2 };

bool button(const char* label, Kind kind, float min_width, bool enabled = true, float height = 40);
// Returns pressed; the caller flips its value.
bool toggle(const char* id, bool on);
// Returns whether selected was changed.
bool dropdown(const char* id, const std::vector<std::string>& items, int& selected, float width);
bool list_item(const char* label, bool selected, float width);
// Returns whether the text changed or was cleared.
bool search_box(const char* id, char* buffer, unsigned long long size, const char* hint, float width);
bool nav_item(const char* label, bool selected, float width, bool focusable);
bool key_chip(const char* id, const char* text, bool listening, float width, ImRect& rect);

// The dropdown's text size: 14, shrunk for a long text down to 9.5 at the least.
float dropdown_text_size(const char* text, float width);

// s shortened at its end with "…" so it fits max_width pixels.
std::string fit_end(const std::string& s, Font font, float size, float max_width);

}  // namespace ui

namespace layout {

// A card behind a group of controls: contents draw on channel 1, the card on
// channel 0 when it ends.
struct Card {
    ImDrawList* list = nullptr;
    float start_x = 0, start_y = 0;
    float width = 0;

    static Card begin(float width);
    void end();
};

}  // namespace layout
