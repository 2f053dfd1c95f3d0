// Events are queued with SDL_PushEvent and reach the launcher through the
// normal event handling of the next loop iteration.
#include "app/presser.h"

#include <cstring>

namespace {

// Turns single characters of a script into SDL input. set looks a character up in the key table
// first, then in the pad table: lower-case letters are keys, upper-case letters and brackets are
// gamepad buttons, and anything else does nothing. type sends text instead of key presses, and
// mouse_button clicks where mouse_to last went. Pad letters have an effect only after
// attach_gamepad has opened its joystick.
struct KeyLetter {
    char letter;
    SDL_Scancode scancode;
    SDL_Keycode key;
    SDL_Keymod mod;
};

// For 'f', Ctrl is only a modifier on the F event; no separate event for the Ctrl key is sent.
constexpr KeyLetter kKeys[] = {
    {'d', SDL_SCANCODE_DOWN, SDLK_DOWN, SDL_KMOD_NONE},   {'e', SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_NONE},
    {'f', SDL_SCANCODE_F, SDLK_F, SDL_KMOD_LCTRL},        {'l', SDL_SCANCODE_LEFT, SDLK_LEFT, SDL_KMOD_NONE},
    {'r', SDL_SCANCODE_RIGHT, SDLK_RIGHT, SDL_KMOD_NONE}, {'s', SDL_SCANCODE_SPACE, SDLK_SPACE, SDL_KMOD_NONE},
    {'u', SDL_SCANCODE_UP, SDLK_UP, SDL_KMOD_NONE},       {'x', SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SDL_KMOD_NONE},
};

struct PadLetter {
    char letter;
    Uint8 button;
};

constexpr PadLetter kPads[] = {
    {'A', SDL_GAMEPAD_BUTTON_SOUTH},     {'B', SDL_GAMEPAD_BUTTON_EAST},
    {'U', SDL_GAMEPAD_BUTTON_DPAD_UP},   {'D', SDL_GAMEPAD_BUTTON_DPAD_DOWN},
    {'L', SDL_GAMEPAD_BUTTON_DPAD_LEFT}, {'R', SDL_GAMEPAD_BUTTON_DPAD_RIGHT},
    {'[', SDL_GAMEPAD_BUTTON_LEFT_SHOULDER}, {']', SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER},
};

// Text events keep a pointer to their text, so every one-character string lives for the run.
struct TextTable {
    // One entry per byte value, each a character and its terminator.
    char text[256][2];
    TextTable() {
        for (int i = 0; i < 256; ++i) {
            text[i][0] = static_cast<char>(i);
            text[i][1] = 0;
        }
    }
};

const TextTable& texts() {
    // Built on first use and kept until the program exits, so pointers in events still waiting in
    // the queue stay valid.
    static const TextTable table;
    return table;
}

}  // namespace

void Presser::attach_gamepad() {
    // SDL otherwise drops joystick input while the application has no focus, which a scripted run
    // cannot count on.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_VirtualJoystickDesc desc;
    // Clears the struct and fills in its version, so it has to come before the fields are set.
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.vendor_id = 1;
    desc.product_id = 1;
    desc.naxes = 6;
    // set passes the kPads values as raw button numbers, so this count must stay above the largest
    // of them.
    desc.nbuttons = 26;
    desc.name = "Test gamepad";
    SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    // If attaching or opening fails, joystick stays null and set ignores the pad letters.
    if (id) joystick = SDL_OpenJoystick(id);
}

void Presser::type(char c) {
    SDL_Event e{};
    e.text.type = SDL_EVENT_TEXT_INPUT;
    e.text.windowID = SDL_GetWindowID(window);
    // A plain char may be negative; the cast turns -23 into index 233 instead of reading before
    // the table.
    e.text.text = texts().text[static_cast<unsigned char>(c)];
    SDL_PushEvent(&e);
}

void Presser::mouse_to(float x, float y) {
    SDL_Event e{};
    e.motion.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = SDL_GetWindowID(window);
    e.motion.which = 0;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    // Pushed events do not move SDL's own mouse position, so it is remembered here for the next
    // button event. A click before any move lands at 0, 0.
    mouse_x = x;
    mouse_y = y;
}

void Presser::mouse_button(bool down) {
    SDL_Event e{};
    e.button.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.windowID = SDL_GetWindowID(window);
    e.button.which = 0;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = down;
    e.button.clicks = 1;
    e.button.x = mouse_x;
    e.button.y = mouse_y;
    SDL_PushEvent(&e);
}

void Presser::set(char c, bool down) {
    for (const KeyLetter& k : kKeys) {
        if (k.letter != c) continue;
        SDL_Event e{};
        e.key.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.windowID = SDL_GetWindowID(window);
        e.key.which = 0;
        e.key.scancode = k.scancode;
        e.key.key = k.key;
        // Ctrl goes up with its key, as a hand lets go of both: a modifier left
        // held would make Dear ImGui treat every typed character as a shortcut.
        e.key.mod = down ? k.mod : SDL_KMOD_NONE;
        e.key.raw = 0;
        e.key.down = down;
        e.key.repeat = false;
        SDL_PushEvent(&e);
        return;
    }
    for (const PadLetter& p : kPads) {
        if (p.letter == c) {
            // This sets the button's state on the virtual device; SDL makes the event itself at
            // its next joystick update.
            if (joystick) SDL_SetJoystickVirtualButton(joystick, p.button, down);
            return;
        }
    }
}
