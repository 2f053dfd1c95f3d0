// Text fields for the pad and the keyboard, the text input they ask the
// system for, and the clipboard.
#include "ui/text_field.h"

#include <SDL3/SDL.h>

#include <cstring>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/ui.h"

namespace ui {
namespace {

struct TextInputState {
    // The platform back end's own hook, called after ours.
    void (*backend_ime)(ImGuiContext*, ImGuiViewport*, ImGuiPlatformImeData*) = nullptr;
    // What the field being typed in this frame is, for the hook at the frame's end.
    bool typing_secret = false;
    // What the system's text input was started for, while it runs.
    bool started = false;
    bool started_secret = false;
};

TextInputState& state() {
    static TextInputState s;
    return s;
}

// The properties of one-line input: on a Steam Deck SDL opens Steam's
// keyboard in its single-line mode, whose Enter ends the typing; phones and
// tablets neither capitalise nor correct a user name or a token.
void start_text_input(SDL_Window* window, bool secret) {
    const SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetNumberProperty(props, SDL_PROP_TEXTINPUT_TYPE_NUMBER,
                          secret ? SDL_TEXTINPUT_TYPE_TEXT_PASSWORD_HIDDEN : SDL_TEXTINPUT_TYPE_TEXT);
    SDL_SetNumberProperty(props, SDL_PROP_TEXTINPUT_CAPITALIZATION_NUMBER, SDL_CAPITALIZE_NONE);
    SDL_SetBooleanProperty(props, SDL_PROP_TEXTINPUT_AUTOCORRECT_BOOLEAN, false);
    SDL_SetBooleanProperty(props, SDL_PROP_TEXTINPUT_MULTILINE_BOOLEAN, false);
    SDL_StartTextInputWithProperties(window, props);
    if (props) SDL_DestroyProperties(props);
}

// Dear ImGui calls this at the end of a frame whose text input wishes
// changed. The SDL3 back end would start text input without properties,
// which SDL takes as multi-line; started here first, it finds it running
// and only keeps the input area and the stopping.
void set_ime_data(ImGuiContext* ctx, ImGuiViewport* viewport, ImGuiPlatformImeData* data) {
    TextInputState& s = state();
    SDL_Window* window = SDL_GetWindowFromID(static_cast<SDL_WindowID>(reinterpret_cast<intptr_t>(viewport->PlatformHandle)));
    const bool wanted = data->WantVisible || data->WantTextInput;
    if (window && wanted) {
        if (data->WantVisible) {
            const SDL_Rect r{static_cast<int>(data->InputPos.x), static_cast<int>(data->InputPos.y), 1,
                             static_cast<int>(data->InputLineHeight)};
            SDL_SetTextInputArea(window, &r, 0);
        }
        const bool running = SDL_TextInputActive(window);
        // Another field took over in the same frame (a click from one to the
        // next): its kind may differ, and SDL takes new properties while running.
        if (!running || !s.started || s.started_secret != s.typing_secret) start_text_input(window, s.typing_secret);
        s.started = true;
        s.started_secret = s.typing_secret;
    } else if (!wanted) {
        s.started = false;
    }
    if (s.backend_ime) s.backend_ime(ctx, viewport, data);
}

}  // namespace

void install_text_input() {
    ImGuiPlatformIO& io = ImGui::GetPlatformIO();
    TextInputState& s = state();
    if (io.Platform_SetImeDataFn == set_ime_data) return;
    s.backend_ime = io.Platform_SetImeDataFn;
    s.started = false;
    io.Platform_SetImeDataFn = set_ime_data;
}

bool input_text(const char* label, const char* hint, char* buffer, size_t size, ImGuiInputTextFlags flags) {
    ImGuiContext& g = *GImGui;
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID(label);
    // B ends the typing and keeps the text. Left to Dear ImGui it would put
    // back the text the field had when the typing began.
    if (g.ActiveId == id && ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false)) ImGui::ClearActiveID();
    // Dear ImGui starts typing from the pad only on the north face button,
    // which nothing tells the player; A, which presses every button, does here.
    const bool pad_start =
        g.ActiveId != id && g.NavActivateId == id && g.NavInputSource == ImGuiInputSource_Gamepad;
    if (pad_start) g.NavActivateFlags |= ImGuiActivateFlags_PreferInput;
    // A focus request from the pad only moves the focus here; from the
    // keyboard it starts typing, as it always has.
    const bool focus = take_focus_request();
    const bool focus_only = focus && g.NavInputSource == ImGuiInputSource_Gamepad;
    const bool changed = ImGui::InputTextWithHint(label, hint, buffer, size, flags);
    // Typing again goes on after what is there, instead of over it: with a
    // pad there is no quick way to put back a text replaced by one letter.
    if (pad_start && ImGui::IsItemActivated())
        if (ImGuiInputTextState* st = ImGui::GetInputTextState(id)) st->ReloadUserBufAndMoveToEnd();
    if (ImGui::IsItemActive()) state().typing_secret = (flags & ImGuiInputTextFlags_Password) != 0;
    if (focus_only) {
        ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
        show_focus();
    } else if (focus) {
        ImGui::SetKeyboardFocusHere(-1);
        show_focus();
    }
    return changed;
}

std::string clipboard_text(size_t max_bytes, bool& too_long) {
    too_long = false;
    std::string text;
    if (!SDL_HasClipboardText()) return text;
    char* got = SDL_GetClipboardText();
    if (!got) return text;
    const size_t n = std::strlen(got);
    if (n > max_bytes) too_long = true;
    else text.assign(got, n);
    // What was copied may be a password or a token: no copy of ours stays behind.
    volatile char* p = got;
    for (size_t i = 0; i < n; ++i) p[i] = 0;
    SDL_free(got);
    return text;
}

}  // namespace ui
