// Each script character owns eight frames: it acts on phase 0, releases a held
// key or button on phase 4 (or the first ready phase after it) and moves on at
// phase 7.
#include "app/script.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Plays the script one character at a time from a frame counter, returning at most one action per
// call. Phases 0, 4 and 7 of a cycle read the same position and only phase 7 advances it, so a
// release names the same letter as its press. The quote state carries over from character to
// character and turns everything up to the next quote into typed text.
bool is_key_letter(char c) { return c != 0 && std::strchr("deflrsux", c) != nullptr; }
bool is_pad_letter(char c) { return c != 0 && std::strchr("ABUDLR[]", c) != nullptr; }

bool ScriptPlayer::wants_gamepad() const {
    return std::any_of(script_.begin(), script_.end(), is_pad_letter);
}

ScriptAction ScriptPlayer::step(int n, bool ready, int page_count, bool& finished) {
    finished = false;
    ScriptAction a;
    if (n <= 9 || pos_ >= script_.size() || !ready) return a;
    const int phase = (n + 6) % 8;
    const char c = script_[pos_];
    // A pause for readiness may pass over phase 4: the key is let go at the
    // first ready phase after it, never carried into the next character.
    if (held_ && phase >= 4) {
        a.kind = ScriptAction::release;
        a.c = held_;
        held_ = 0;
    }
    if (phase == 0 && !started_) {
        // Once per character, even when a pause passed over its phase 7.
        started_ = true;
        a.c = c;
        if (c == '"') {
            typing_ = !typing_;
        } else if (typing_) {
            a.kind = ScriptAction::type;
        } else if (c == '@') {
            if (std::sscanf(script_.c_str() + pos_ + 1, "%f,%f", &a.x, &a.y) == 2) a.kind = ScriptAction::mouse_move;
        } else if (c == '(') {
            a.kind = ScriptAction::mouse_down;
        } else if (c == ')') {
            a.kind = ScriptAction::mouse_up;
        } else if (c >= '0' && c <= '9') {
            a.kind = ScriptAction::page;
            a.page_index = std::max(0, std::min(c - '0', page_count - 1));
        } else if (is_key_letter(c) || is_pad_letter(c)) {
            a.kind = ScriptAction::press;
            held_ = c;
        }
    } else if (phase == 7) {
        if (c == '@' && !typing_) {
            size_t semi = script_.find(';', pos_);
            pos_ = semi == std::string::npos ? script_.size() - 1 : semi;
        }
        ++pos_;
        started_ = false;
        if (pos_ >= script_.size()) {
            script_.clear();
            pos_ = 0;
            finished = true;
        }
    }
    return a;
}
