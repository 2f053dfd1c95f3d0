// The controllers page: connected gamepads and a live test of one, the
// keyboard and gamepad bindings of each player, and the help about controls
// during play. A binding is changed by capture: a chip waits and the next key
// or gamepad button becomes its binding. Every change is written at once into
// each slot's settings.ini, where the game program reads it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/pages/page_table.h"
#include "app/pages/rows.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "ui/widgets.h"

using pages::separator;
using pages::setting_row;
using ui::px;

namespace {

// Looks the SDL name up in the table, so "dpup" gives "D-pad up". A name the table lacks comes
// back unchanged, as the same pointer, so an unusual button still shows something. The name must
// not be null, since strcmp reads it.
const char* pad_label(const char* sdl_name) {
    static constexpr struct {
        const char* name;
        const char* label;
    } kLabels[] = {
        {"a", "A / Cross (bottom)"},
        {"b", "B / Circle (right)"},
        {"x", "X / Square (left)"},
        {"y", "Y / Triangle (top)"},
        {"leftshoulder", "Left shoulder"},
        {"rightshoulder", "Right shoulder"},
        {"lefttrigger", "Left trigger"},
        {"righttrigger", "Right trigger"},
        {"dpup", "D-pad up"},
        {"dpdown", "D-pad down"},
        {"dpleft", "D-pad left"},
        {"dpright", "D-pad right"},
        {"start", "Start"},
        {"back", "Back / Select"},
        {"guide", "Guide"},
        {"leftstick", "Left stick click"},
        {"rightstick", "Right stick click"},
        {"none", "Not set"},
    };
    for (const auto& l : kLabels)
        if (std::strcmp(l.name, sdl_name) == 0) return l.label;
    return sdl_name;
}

// Indexed by the zero-based player number, so it needs an entry for each player that
// bindings_section() allows, which is at most four.
constexpr const char* kNth[] = {"first", "second", "third", "fourth"};

// A value of -1 marks an absent button or axis. Zero is a real button or axis number in SDL, so a
// plain truth test would treat the first button as unset.
bool bound(recomp::PadInput pad) { return pad.button != -1 || pad.axis != -1; }
bool same(recomp::PadInput a, recomp::PadInput b) { return a.button == b.button && a.axis == b.axis; }

// Key 0 is the unset binding, as in bind(). SDL returns an empty name, not null, for a scancode it
// has no name for, so both are tested before the text falls back to "none".
std::string key_text(int key) {
    if (key == 0) return "Not set";
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(key));
    return name && *name ? name : "none";
}

// The button is looked at first and the axis counts only when the button is -1. SDL returns null
// for a number it does not know, and such a binding reads "Not set" as well.
std::string pad_text(recomp::PadInput pad) {
    const char* name = nullptr;
    if (pad.button != -1) name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(pad.button));
    else if (pad.axis != -1) name = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(pad.axis));
    if (!bound(pad)) return "Not set";
    return name ? pad_label(name) : "Not set";
}

// Lets a unique_ptr own an SDL gamepad, so that removing an entry from opened_pads closes the
// device.
struct GamepadClose {
    void operator()(SDL_Gamepad* g) const { SDL_CloseGamepad(g); }
};

// What the page must remember between frames, since the page itself is built anew each time it is
// drawn. It lives outside App and is reached through state().
struct ControllersPageState {
    // The test card: which listed gamepad it shows (by position, and the one
    // it showed in the last frame), and what it showed, so an unchanged
    // picture asks for no frames.
    int tested_pad = 0;
    // Zero is SDL's invalid ID and stands for no gamepad under test.
    SDL_JoystickID tested_id = 0;
    std::string shown_pad_state;
    // Gamepads opened so far: one stays open while the launcher runs, so its
    // buttons read live.
    std::vector<std::pair<SDL_JoystickID, std::unique_ptr<SDL_Gamepad, GamepadClose>>> opened_pads;
    // The player whose bindings are shown.
    int selected_player = 0;
    // The line after a rebind could not be saved.
    std::string note;
};

// Holds the one state object, or nothing before the first use and after a reset. Being a
// function-local static, it is set up on the first call.
std::shared_ptr<ControllersPageState>& state_slot() {
    static std::shared_ptr<ControllersPageState> s;
    return s;
}

// Creates the state on demand, so the first use after a reset starts with default values. A
// reference obtained here dangles once reset_controllers_page() has run, so don't keep one across
// a reset.
ControllersPageState& state() {
    std::shared_ptr<ControllersPageState>& s = state_slot();
    if (!s) s = std::make_shared<ControllersPageState>();
    return *s;
}

}  // namespace

namespace pages {
// The reference points into the page's state and lasts only until the next reset.
std::string& controllers_page_note() { return state().note; }
// Dropping the state also destroys opened_pads, which closes the gamepads this page opened. The
// next call of state() begins again with player 0, no note and no open gamepads.
void reset_controllers_page() { state_slot().reset(); }
}  // namespace pages

const std::string& App::controllers_save_error() const { return state().note; }
// Keeps the result of the last time the page was drawn. It is 0 if no gamepad was connected then
// or the chosen one could not be opened.
SDL_JoystickID App::tested_gamepad() const { return state().tested_id; }

// Puts the whole set of bindings into the slot's settings, not just the changed one, then saves
// the file and returns the outcome of that save.
bool App::write_bindings(Slot& slot, const recomp::BindTable& table, const recomp::Bindings& bindings) {
    recomp::WriteBindings(slot.settings, table, bindings);
    return slot.settings.save();
}

// Writes bindings_ to every slot and reports through the page's note. Returns false if at least
// one slot failed; with no slots it returns true and leaves the note alone.
bool App::save_bindings() {
    // Every slot is written; the first that failed is the one named (and,
    // when another program holds it, tried again).
    recomp::Ini* failed = nullptr;
    // The loop goes on after a failure, so one file that cannot be written does not keep the
    // others from getting the change. Only the first failed file goes to settle_save(); later ones
    // get hold_back().
    for (auto& s : slots_) {
        if (write_bindings(*s, description_->bindings, bindings_)) continue;
        if (failed) s->settings.hold_back();
        else failed = &s->settings;
    }
    // The rebind holds for this run either way: the next save writes it too.
    if (failed) settle_save(*failed, state().note, false);
    else if (!slots_.empty()) settle_save(slots_.front()->settings, state().note, true);
    return !failed;
}

// Sets one binding and saves. Exactly one of key and pad is used, chosen by the gamepad flag; the
// other is ignored. False means either that the player or action is out of range, in which case
// nothing changed, or that a save failed, in which case the new binding still holds in memory.
bool App::bind(int player, bool gamepad, int action, int key, recomp::PadInput pad) {
    const recomp::BindTable& table = description_->bindings;
    const int players = std::min(table.players, 4), count = std::min(table.count, 32);
    if (player < 0 || player >= players || action < 0 || action >= count) return false;
    if (gamepad) {
        // The old binding is read before the loop, because an action that already uses the new
        // button receives it in exchange. If action 0 has A and action 1 has B, giving B to action
        // 0 leaves action 1 with A. Clearing skips the exchange, as otherwise every unset action
        // would match and be handed the old button. Only this player's list is searched, so two
        // players may use the same button.
        const recomp::PadInput previous = bindings_.pads[player][action];
        if (bound(pad))
            for (int j = 0; j < count; ++j)
                if (j != action && same(bindings_.pads[player][j], pad)) bindings_.pads[player][j] = previous;
        bindings_.pads[player][action] = pad;
    } else {
        // Works like the gamepad case but searches all players. If player 0 has Z on action 0 and
        // X on action 1, giving X to action 0 moves Z to action 1; had X belonged to player 1,
        // that action would become 0. A key of 0 skips the search, so clearing one action leaves
        // the other unset ones alone.
        const int previous = bindings_.keys[player][action];
        if (key != 0)
            for (int q = 0; q < players; ++q)
                for (int j = 0; j < count; ++j) {
                    // The action being set is passed over, so giving it the key it already has
                    // changes nothing. Its new value is written after the loop.
                    if ((q == player && j == action) || bindings_.keys[q][j] != key) continue;
                    // One keyboard serves every player, so another player simply loses the key.
                    bindings_.keys[q][j] = q == player ? previous : 0;
                }
        bindings_.keys[player][action] = key;
    }
    return save_bindings();
}

// Starts a wait. capture_action_ takes the player and capture_index_ the action, and both
// capture() and bindings_section() read them that way round. A capture_index_ of 0 or more is what
// marks a chip as waiting, and -1 ends the wait. The old binding stays in force until an input
// replaces it.
void App::listen(int player, int action, bool gamepad) {
    capture_action_ = player;
    capture_index_ = action;
    capture_pad_ = gamepad;
}

// Offers an event to the waiting chip and returns true if the event was taken. Player and action
// are copied first, so the branches can bind and then clear capture_index_. Event types not listed
// here return false and leave the wait as it is.
bool App::capture(const SDL_Event& e) {
    const int player = capture_action_, action = capture_index_;
    switch (e.type) {
        // A gamepad button ends the wait of either kind of chip, but binds only when the gamepad
        // chip waits. With the keyboard chip waiting it therefore acts as a cancel.
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            if (capture_pad_) bind(player, true, action, 0, recomp::PadInput{e.gbutton.button, -1});
            capture_index_ = -1;
            wait_release_ = true;
            return true;
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
            // Triggers report as axes, so one counts as pressed beyond 16000 of 32767, about half
            // way: 12000 is ignored and 20000 binds. Stick axes are left out, so a stick that
            // drifts or is nudged cannot become the binding.
            if (capture_pad_ && e.gaxis.value > 16000 &&
                (e.gaxis.axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || e.gaxis.axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER)) {
                bind(player, true, action, 0, recomp::PadInput{-1, e.gaxis.axis});
                capture_index_ = -1;
                wait_release_ = true;
                return true;
            }
            return false;
        case SDL_EVENT_KEY_DOWN: {
            // Repeats are taken but not acted on, so a key held down since before the chip began
            // to wait does not bind itself.
            if (e.key.repeat) return true;
            const SDL_Scancode sc = e.key.scancode;
            // Escape cancels, so it can't be bound itself. The main loop rewrites a Back key to
            // Escape before it passes events on, so Back cancels too.
            if (sc == SDL_SCANCODE_ESCAPE) {
                capture_index_ = -1;
            } else if (sc == SDL_SCANCODE_BACKSPACE || sc == SDL_SCANCODE_DELETE) {
                bind(player, capture_pad_, action, 0, recomp::PadInput{});
                capture_index_ = -1;
            } else if (!capture_pad_) {
                bind(player, false, action, sc, recomp::PadInput{});
                capture_index_ = -1;
            }
            // A letter while the gamepad chip waits is used up and the chip goes on waiting.
            return true;
        }
        default:
            return false;
    }
}

// Draws the page from top to bottom and handles its clicks on the way. The gamepad list is fetched
// from SDL each time, so one that is plugged in or removed shows up in the next frame drawn.
void App::controllers_page(float width) {
    const ui::Palette& p = ui::palette();
    ControllersPageState& st = state();
    ui::text("Controllers", ui::Font::semibold, 28, p.text);
    ui::gap(8);
    ui::text("The keyboard always works. Gamepads show up here when connected; press buttons and move the sticks "
             "to check they work.",
             ui::Font::regular, 15, p.text_dim, std::min(width, px(620)));
    if (!st.note.empty()) {
        ui::gap(8);
        ui::text(st.note.c_str(), ui::Font::regular, 14, p.danger, width);
    }
    ui::gap(18);

    int count = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    // On failure SDL returns null and a count of 0, which gives an empty vector. The array belongs
    // to the caller, so it is copied and freed at once, and the rest of the page works on the
    // copy.
    std::vector<SDL_JoystickID> pads(ids, ids + std::max(count, 0));
    SDL_free(ids);

    pages::section("CONNECTED");
    {
        layout::Card card = layout::Card::begin(width);
        if (pads.empty()) setting_row("No controllers connected", {}, width, 0, 0, nullptr);
        // At most four gamepads get a row, though more are opened further down. The row's position
        // serves as the ImGui ID, which keeps the equally named Test buttons apart.
        for (size_t i = 0; i < pads.size() && i < 4; ++i) {
            if (i > 0) separator(width);
            ImGui::PushID(static_cast<int>(i));
            const char* name = SDL_GetGamepadNameForID(pads[i]);
            const bool tested = static_cast<int>(i) == st.tested_pad;
            setting_row(name && *name ? name : "?", "Controller " + std::to_string(i + 1), width, 110, 36, [&] {
                // ImGui takes a widget's ID from the ### onwards, so the button stays the same
                // widget when its label changes between Test and Testing.
                if (ui::button(tested ? "Testing###test" : "Test###test",
                               tested ? ui::Kind::primary : ui::Kind::secondary, 110, true, 36))
                    st.tested_pad = static_cast<int>(i);
            });
            ImGui::PopID();
        }
        card.end();
        ui::gap(24);
    }

    // Returns the handle opened earlier for this ID, or opens the gamepad and keeps it. A failed
    // open is not remembered, so it is tried again the next time the page is drawn.
    auto open = [&st](SDL_JoystickID id) -> SDL_Gamepad* {
        for (auto& [known, pad] : st.opened_pads)
            if (known == id) return pad.get();
        SDL_Gamepad* pad = SDL_OpenGamepad(id);
        if (pad) st.opened_pads.emplace_back(id, std::unique_ptr<SDL_Gamepad, GamepadClose>(pad));
        return pad;
    };
    // Cleared before the attempt, so the ID of a gamepad that is gone or won't open does not
    // linger.
    st.tested_id = 0;
    if (!pads.empty()) {
        // The chosen position may lie past the end after a gamepad is removed. With position 2
        // chosen and two gamepads left, index 1 is shown; the choice itself is kept.
        const SDL_JoystickID id = pads[static_cast<size_t>(std::min(st.tested_pad, static_cast<int>(pads.size()) - 1))];
        if (SDL_Gamepad* pad = open(id)) {
            st.tested_id = id;
            std::string pressed;
            for (int b = 0; b < 26; ++b) {
                if (!SDL_GetGamepadButton(pad, static_cast<SDL_GamepadButton>(b))) continue;
                const char* n = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(b));
                if (!pressed.empty()) pressed += "  ";
                pressed += n ? n : "?";
            }
            if (pressed.empty()) pressed = "(press any button)";
            // Scales SDL's range of -32768 to 32767 to about -1 to 1, so 16384 prints as +0.50.
            auto axis = [pad](SDL_GamepadAxis a) { return SDL_GetGamepadAxis(pad, a) / 32767.0; };
            char sticks[96];
            std::snprintf(sticks, sizeof sticks, "left %+.2f %+.2f   right %+.2f %+.2f", axis(SDL_GAMEPAD_AXIS_LEFTX),
                          axis(SDL_GAMEPAD_AXIS_LEFTY), axis(SDL_GAMEPAD_AXIS_RIGHTX), axis(SDL_GAMEPAD_AXIS_RIGHTY));
            pages::section("TEST");
            layout::Card card = layout::Card::begin(width);
            setting_row("Buttons", pressed, width, 0, 0, nullptr);
            separator(width);
            setting_row("Sticks", sticks, width, 0, 0, nullptr);
            card.end();
            ui::gap(24);
            // Every change of the gamepad arrives as an event, which buys frames
            // of its own; asking for more only when the picture changed lets an
            // idle launcher sleep on this page too.
            std::string state = pressed + sticks;
            if (state != st.shown_pad_state) ui::request_frames(2);
            st.shown_pad_state = std::move(state);
        }
    }
    // SDL sends button and axis events only for gamepads that are open, and capture() lives on
    // those events. So every connected one is opened, not just the one under test; those already
    // open are simply found again.
    for (SDL_JoystickID id : pads) open(id);

    if (description_->bindings.count > 0) bindings_section(width);

    if (!description_->info.empty()) {
        pages::section(description_->info_title ? description_->info_title : "");
        layout::Card card = layout::Card::begin(width);
        bool first = true;
        for (const launcher::InfoRow& row : description_->info) {
            if (!first) separator(width);
            first = false;
            setting_row(row.label ? row.label : "", row.text ? row.text : "", width, 0, 0, nullptr);
        }
        card.end();
    }
}

// Draws the chips for the selected player's bindings. A click on one calls listen(), and capture()
// finishes the job when the input arrives.
void App::bindings_section(float width) {
    const ui::Palette& p = ui::palette();
    const recomp::BindTable& table = description_->bindings;
    // The limits match those in bind(). At least one player is assumed, which also keeps the range
    // for the clamp of selected_player valid.
    const int players = std::clamp(table.players, 1, 4), count = std::min(table.count, 32);
    ControllersPageState& st = state();
    st.selected_player = std::clamp(st.selected_player, 0, players - 1);
    const int player = st.selected_player;

    pages::section("BUTTONS");
    // A click anywhere calls the wait off. This must come before the chips are drawn, so that a
    // click on a chip can still start its own wait afterwards.
    if (capture_index_ >= 0 && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) capture_index_ = -1;

    if (players > 1) {
        for (int q = 0; q < players; ++q) {
            if (q > 0) ImGui::SameLine(0, px(8));
            ImGui::PushID(q);
            const std::string label = "Player " + std::to_string(q + 1);
            if (ui::button(label.c_str(), q == player ? ui::Kind::primary : ui::Kind::secondary, 110, true, 36)) {
                // The wait belongs to the player shown so far, so it ends with the switch. The
                // rest of this frame still draws the old player, whose number was read above.
                st.selected_player = q;
                capture_index_ = -1;
            }
            ImGui::PopID();
        }
        ImGui::SameLine(0, px(8));
    }
    // Restores the table's defaults for the shown player only.
    if (ui::button("Back to the usual layout", ui::Kind::quiet, 200, true, 36)) {
        for (int j = 0; j < count; ++j) {
            bindings_.keys[player][j] = table.actions[j].keys[player];
            bindings_.pads[player][j] = table.actions[j].pads[player];
        }
        // A restored key may be in use by another player by now. Since a key serves one action
        // only, the other player's action is set to 0, as in bind(). This has to follow the
        // restoring, because it compares against the new keys. Gamepad buttons need no such pass,
        // as they are kept per player.
        for (int q = 0; q < players; ++q) {
            if (q == player) continue;
            for (int j = 0; j < count; ++j) {
                const int k = bindings_.keys[q][j];
                for (int m = 0; m < count; ++m)
                    if (k != 0 && bindings_.keys[player][m] == k) bindings_.keys[q][j] = 0;
            }
        }
        capture_index_ = -1;
        save_bindings();
    }
    ui::gap(10);

    layout::Card card = layout::Card::begin(width);
    const std::string title = players > 1 ? "Player " + std::to_string(player + 1) : "Buttons";
    const std::string detail =
        players > 1 ? std::string("The keyboard and the ") + kNth[player] +
                          " gamepad. Click a button here, then press the key or the gamepad button for it."
                    : "The keyboard and the gamepad. Click a button here, then press the key or the gamepad button "
                      "for it.";
    // The headings use the same control width of 350 and the same offset of 180 as the rows below,
    // which keeps them above their columns. Change these numbers together.
    setting_row(title.c_str(), detail, width, 350, 18, [&] {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ui::text("Keyboard", ui::Font::semibold, 12.5f, p.text_dim);
        ImGui::SetCursorScreenPos(ImVec2(at.x + px(180), at.y));
        ui::text("Gamepad", ui::Font::semibold, 12.5f, p.text_dim);
    });
    for (int j = 0; j < count; ++j) {
        separator(width);
        // The chips have the same labels in each row, so the action's number keeps their IDs
        // apart.
        ImGui::PushID(j);
        setting_row(table.actions[j].label, {}, width, 350, 34, [&] {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImRect rect;
            // Worked out before the chips can call listen(), so a chip clicked in this frame still
            // shows its old binding until the next one.
            const bool key_waits = capture_index_ == j && !capture_pad_;
            const bool pad_waits = capture_index_ == j && capture_pad_;
            const std::string key = key_waits ? "Press a key..." : key_text(bindings_.keys[player][j]);
            if (ui::key_chip("##key", key.c_str(), key_waits, 170, rect)) listen(player, j, false);
            ImGui::SetCursorScreenPos(ImVec2(at.x + px(180), at.y));
            const std::string pad = pad_waits ? "Press a button..." : pad_text(bindings_.pads[player][j]);
            if (ui::key_chip("##pad", pad.c_str(), pad_waits, 170, rect)) listen(player, j, true);
        });
        ImGui::PopID();
    }
    card.end();
    ui::gap(8);
    ui::text("While a button waits: Esc leaves it as it was, Backspace leaves it with nothing. Giving a key or a "
             "button that is in use swaps the two. A gamepad's left stick always works as the directions.",
             ui::Font::regular, 12.5f, p.text_dim, width);
    ui::gap(24);
    // Comes after the chips, so a wait that began in this frame counts too and the prompt on the
    // chip gets drawn without waiting for another event.
    if (capture_index_ >= 0) ui::request_frames(2);
}
