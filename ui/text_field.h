// One-line text fields that work with the pad as well as with a keyboard, the
// system's text input they ask for (on a Steam Deck, Steam's on-screen
// keyboard in its one-line mode) and the clipboard. Main thread only.
#pragma once
#include <cstddef>
#include <string>

typedef int ImGuiInputTextFlags;

namespace ui {

// Dear ImGui's one-line text input with hint (null for none) over buffer,
// plus what a pad player needs: A on the focused field starts typing with the
// cursor after the text, B ends the typing and keeps what was typed, and a
// pending focus request (`take_focus_request`) only focuses the field when it
// comes from the pad, so entering a page does not open a keyboard over it.
// Returns whether the text changed.
bool input_text(const char* label, const char* hint, char* buffer, size_t size, ImGuiInputTextFlags flags);

// Replaces Dear ImGui's platform hook for text input (the SDL3 back end's,
// which stays in charge of the rest) so that typing asks SDL for one-line
// input without capitalisation or autocorrection, hidden for a password
// field. Call once after the SDL3 back end's Init.
void install_text_input();

// The clipboard's text from SDL, at most max_bytes of it (more comes back
// empty with too_long set). SDL's own copy is wiped before it is freed; the
// caller wipes what it gets.
std::string clipboard_text(size_t max_bytes, bool& too_long);

}  // namespace ui
