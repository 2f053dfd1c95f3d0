// Default keys of player 1 and pad inputs of players 1 and 2.
#include "port/binding_table.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_scancode.h>

namespace port {

// Pairs thirteen action names and labels with a default key and pad input, and hands them out as
// one table. Names are looked up here by index while keys and inputs are listed in BindingTable,
// so both lists must keep the same order: index 4 is "start" and gets Return.
const BoundAction kBoundActions[13] = {
    {"up", "Up"},     {"down", "Down"}, {"left", "Left"}, {"right", "Right"}, {"start", "Start"},
    {"a", "A"},       {"b", "B"},       {"c", "C"},       {"x", "X"},         {"y", "Y"},
    {"z", "Z"},       {"l", "L"},       {"r", "R"},
};

namespace {

recomp::BindAction action(int i, SDL_Scancode key, recomp::PadInput pad) {
    // The key goes only into the first of four slots, while the pad input is repeated in the first
    // two, one for each player.
    recomp::BindAction a{kBoundActions[i].name, kBoundActions[i].label, {key, 0, 0, 0}, {pad, pad, {}, {}}};
    return a;
}

// The half not in use is -1 because 0 is a real SDL button and a real SDL axis.
recomp::PadInput button(SDL_GamepadButton b) { return {b, -1}; }
recomp::PadInput axis(SDL_GamepadAxis a) { return {-1, a}; }

}  // namespace

const recomp::BindTable& BindingTable() {
    // Static, like the table below, because the caller gets a reference that must outlive this
    // call.
    static const recomp::BindAction actions[13] = {
        action(0, SDL_SCANCODE_UP, button(SDL_GAMEPAD_BUTTON_DPAD_UP)),
        action(1, SDL_SCANCODE_DOWN, button(SDL_GAMEPAD_BUTTON_DPAD_DOWN)),
        action(2, SDL_SCANCODE_LEFT, button(SDL_GAMEPAD_BUTTON_DPAD_LEFT)),
        action(3, SDL_SCANCODE_RIGHT, button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT)),
        action(4, SDL_SCANCODE_RETURN, button(SDL_GAMEPAD_BUTTON_START)),
        action(5, SDL_SCANCODE_Z, button(SDL_GAMEPAD_BUTTON_WEST)),
        action(6, SDL_SCANCODE_X, button(SDL_GAMEPAD_BUTTON_SOUTH)),
        action(7, SDL_SCANCODE_C, button(SDL_GAMEPAD_BUTTON_EAST)),
        action(8, SDL_SCANCODE_A, button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER)),
        action(9, SDL_SCANCODE_S, button(SDL_GAMEPAD_BUTTON_NORTH)),
        action(10, SDL_SCANCODE_D, button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER)),
        action(11, SDL_SCANCODE_Q, axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER)),
        action(12, SDL_SCANCODE_E, axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER)),
    };
    static const recomp::BindTable table{actions, 13, 2};
    return table;
}

}  // namespace port
