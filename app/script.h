// The --press input script: which synthetic input each frame sends. Pure
// logic, so the timing rules are tested without a window; the main loop turns
// the returned action into SDL events through the Presser.
#pragma once
#include <string>

struct ScriptAction {
    enum Kind { none, type, mouse_move, mouse_down, mouse_up, page, press, release };
    Kind kind = none;
    char c = 0;
    float x = 0, y = 0;
    int page_index = 0;
};

class ScriptPlayer {
public:
    explicit ScriptPlayer(std::string script) : script_(std::move(script)) {}

    bool empty() const { return script_.empty(); }
    // True when the script names a gamepad control, so a virtual gamepad is needed.
    bool wants_gamepad() const;

    // Step 7 of a frame with counter n. `finished` turns true when the last
    // character has been played; the loop then restarts its counter at -1.
    ScriptAction step(int n, bool ready, int page_count, bool& finished);
    // True once the character at the read position has acted on its phase 0,
    // until the read position moves on.
    bool character_started() const { return started_; }

private:
    std::string script_;
    size_t pos_ = 0;
    bool typing_ = false;
    bool started_ = false;
    char held_ = 0;  // the key or button pressed and not yet let go
};

// Letters that press a keyboard key or a gamepad button.
bool is_key_letter(char c);
bool is_pad_letter(char c);
