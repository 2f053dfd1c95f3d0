// Binding sets: read from settings.ini over the table's defaults, one line at
// a time, and written back with SDL's own names. SDL's name functions need no
// video subsystem.
#include "recomp/bindings.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>

#include "recomp/ini.h"

namespace recomp {
namespace {

// Bindings has room for 4 players and 32 actions, so a table that claims 40 actions has only its
// first 32 used.
int players_of(const BindTable& t) { return t.players < 4 ? t.players : 4; }
int count_of(const BindTable& t) { return t.count < 32 ? t.count : 32; }

}  // namespace

Bindings LoadBindings(const std::filesystem::path& settings_file, const BindTable& table) {
    Bindings b;
    for (int p = 0; p < players_of(table); ++p)
        for (int m = 0; m < count_of(table); ++m) {
            b.keys[p][m] = table.actions[m].keys[p];
            b.pads[p][m] = table.actions[m].pads[p];
        }
    // Read as every settings file is: only a regular text file of sane size,
    // so a FIFO or a device in its place can neither hold nor flood the
    // launcher, and a byte-order mark does not hide the first section.
    Ini settings(settings_file);
    settings.load();
    // Each binding is the value Ini itself reads for it (the same section
    // lines, the first of a key written twice), so what a rebind writes
    // through Ini is what is read back here.
    for (int p = 1; p <= players_of(table); ++p)
        for (const std::string& section : {"keyboard" + std::to_string(p), "gamepad" + std::to_string(p)})
            for (int m = 0; m < count_of(table); ++m)
                if (const auto value = settings.find(section, table.actions[m].name))
                    ApplyBinding(b, table, section, table.actions[m].name, *value);
    return b;
}

void ApplyBinding(Bindings& b, const BindTable& table, const std::string& section, const std::string& key,
                  const std::string& value) {
    // Section names count players from 1, the arrays from 0: "keyboard2" fills row 1.
    for (int p = 1; p <= players_of(table); ++p) {
        const bool keyboard = section == "keyboard" + std::to_string(p);
        const bool gamepad = section == "gamepad" + std::to_string(p);
        if (!keyboard && !gamepad) continue;
        for (int m = 0; m < count_of(table); ++m) {
            if (key != table.actions[m].name) continue;
            if (keyboard) {
                // 0 is SDL_SCANCODE_UNKNOWN, the "no key" value; a name SDL does not know leaves
                // the earlier key in place.
                if (value == "none") b.keys[p - 1][m] = 0;
                else if (SDL_Scancode sc = SDL_GetScancodeFromName(value.c_str()); sc != SDL_SCANCODE_UNKNOWN)
                    b.keys[p - 1][m] = sc;
                continue;
            }
            PadInput& pad = b.pads[p - 1][m];
            // Cleared before the lookup, so button and axis are never both set here and an unknown
            // name ends up unbound.
            pad = PadInput{};
            if (value == "none") continue;
            if (SDL_GamepadButton btn = SDL_GetGamepadButtonFromString(value.c_str()); btn != SDL_GAMEPAD_BUTTON_INVALID) {
                pad.button = btn;
            } else if (SDL_GamepadAxis ax = SDL_GetGamepadAxisFromString(value.c_str());
                       ax == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || ax == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) {
                pad.axis = ax;
            }
        }
    }
}

void WriteBindings(Ini& settings, const BindTable& table, const Bindings& b) {
    for (int p = 1; p <= players_of(table); ++p) {
        for (int j = 0; j < count_of(table); ++j) {
            const char* name = table.actions[j].name;
            const int key = b.keys[p - 1][j];
            // SDL gives an empty string for a scancode without a name; that is written as "none",
            // like key 0.
            const char* key_name = key ? SDL_GetScancodeName(static_cast<SDL_Scancode>(key)) : nullptr;
            settings.set("keyboard" + std::to_string(p), name, key_name && *key_name ? key_name : "none");

            const PadInput& pad = b.pads[p - 1][j];
            const char* pad_name = nullptr;
            // A button takes precedence should both fields be set, since one line holds one name.
            if (pad.button != -1) pad_name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(pad.button));
            else if (pad.axis != -1) pad_name = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(pad.axis));
            settings.set("gamepad" + std::to_string(p), name, pad_name && *pad_name ? pad_name : "none");
        }
    }
}

}  // namespace recomp
