// Keyboard and gamepad bindings of the Saturn pad, kept in settings.ini.
#pragma once
#include <filesystem>
#include <string>

namespace recomp {

class Ini;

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

namespace recomp {

// Defaults of the table, then each binding the settings file holds, read by
// Ini's rules (Ini::find).
Bindings LoadBindings(const std::filesystem::path& settings_file, const BindTable& table);
// One line of a "keyboardN" or "gamepadN" section. An unknown key name is
// ignored; an unknown gamepad name (or a stick axis) unbinds.
void ApplyBinding(Bindings& bindings, const BindTable& table, const std::string& section, const std::string& key,
                  const std::string& value);
// Sets every binding line of the table's players in the document (not saved).
void WriteBindings(Ini& settings, const BindTable& table, const Bindings& bindings);

}  // namespace recomp
