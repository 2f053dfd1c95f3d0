// Keyboard and gamepad bindings of the Saturn pad, kept in settings.ini.
#pragma once
#include <filesystem>
#include <string>

namespace recomp {

// An SDL gamepad button or trigger axis; both -1 means "not bound".
struct PadInput {
    int button = -1;
    int axis = -1;
};

struct BindAction {
    const char* name;   // key in the file
    const char* label;  // shown to the player
    int keys[4];        // default SDL scancode of players 1 to 4 (0 = none)
    PadInput pads[4];   // default pad input of players 1 to 4
};

struct BindTable {
    const BindAction* actions = nullptr;
    int count = 0;    // at most 32
    int players = 0;  // at most 4
};

struct Bindings {
    int keys[4][32] = {};
    PadInput pads[4][32] = {};
};

}  // namespace recomp
