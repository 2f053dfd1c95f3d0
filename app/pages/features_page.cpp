// The options page: the game's files content, the searchable list of the
// game's optional features, and the display switches. Every change is saved
// at once, so keys the game program or the player wrote stay as they are.
#include "app/pages/features_page.h"

#include <algorithm>
#include <memory>

#include "app/app.h"
#include "app/pages/page_table.h"
#include "app/pages/rows.h"
#include "app/pages/shortcuts_card.h"
#include "imgui.h"
#include "ui/widgets.h"

namespace pages {

// Lowers the text and splits it at white space, so "  Frame RATE " gives "frame" and "rate". Text
// that is empty or all spaces gives no words, which feature_matches() takes as no filter.
std::vector<std::string> search_words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char ch : ascii_lower(text)) {
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v') {
            // The clear() is needed after the move as well, since a moved-from string may hold
            // anything.
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += ch;
        }
    }
    // The last word has no space after it, so the loop has not stored it yet.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Each word must occur somewhere in the feature's texts, in any order and also inside a longer
// word. The words must be in lower case already, as search_words() returns them. The line breaks
// between the texts keep a match from running across two of them: label "Frame" and detail "rate"
// do not match "framerate".
bool feature_matches(const recomp::FeatureInfo& f, const std::vector<std::string>& words) {
    if (words.empty()) return true;
    std::string haystack = f.label + "\n" + f.detail + "\n" + f.group + "\n" + f.name;
    for (const std::string& choice : f.choices) haystack += "\n" + choice;
    haystack = ascii_lower(std::move(haystack));
    return std::all_of(words.begin(), words.end(),
                       [&](const std::string& w) { return haystack.find(w) != std::string::npos; });
}

std::string match_count_text(size_t matching, size_t total) {
    if (matching == 0) return "No features match.";
    return std::to_string(matching) + " of " + std::to_string(total) + " features";
}

// Counts the offered choices without entry 0, the Off choice that is always in the menu. For
// offered = {true, true, false} there are 2 choices and 1 is on, which gives "1 of 2"; with both
// on it says "all 2".
std::string menu_title(const std::vector<bool>& offered) {
    // The size is unsigned, so subtracting 1 from an empty list would wrap round to a huge number.
    const size_t choices = offered.empty() ? 0 : offered.size() - 1;
    size_t k = 0;
    for (size_t j = 1; j < offered.size(); ++j) k += offered[j] ? 1 : 0;
    std::string title = "In the game's menu: ";
    if (k == choices) return title + "all " + std::to_string(choices);
    return title + std::to_string(k) + " of " + std::to_string(choices);
}

namespace {

// What the options page keeps between frames. The feature values are not among it: they are read
// from the settings each time the page is drawn.
struct OptionsPageState {
    // The search: its text, and a pending request to put the focus in its box.
    char search[128] = {};
    bool focus_search = false;
    // The menu features whose offered choices are shown.
    std::vector<std::string> expanded_menus;
    // The line after a choice made here could not be saved.
    std::string note;
};

// Empty until state() first needs it and again after a reset.
std::shared_ptr<OptionsPageState>& state_slot() {
    static std::shared_ptr<OptionsPageState> s;
    return s;
}

OptionsPageState& state() {
    std::shared_ptr<OptionsPageState>& s = state_slot();
    if (!s) s = std::make_shared<OptionsPageState>();
    return *s;
}

}  // namespace

std::string& options_page_note() { return state().note; }
// Forgets the search text, the opened menu lists and the note. References from options_page_note()
// or state() are invalid afterwards.
void reset_options_page() { state_slot().reset(); }

}  // namespace pages

using pages::separator;
using pages::setting_row;

const std::string& App::options_save_error() const { return pages::state().note; }

// True for a pending request or for Ctrl+F or Super+F in this frame. The page is tested first, so
// the shortcut does nothing elsewhere. Asking does not use the request up; feature_list() clears
// it once it has set the focus.
bool App::search_requested() const {
    return own_page(page) == Own::options &&
           (pages::state().focus_search || ImGui::IsKeyChordPressed(ImGuiMod_Ctrl | ImGuiKey_F) ||
            ImGui::IsKeyChordPressed(ImGuiMod_Super | ImGuiKey_F));
}

bool App::toggle_on(size_t slot, const launcher::Toggle& toggle) const {
    return launcher::toggle_state(toggle, launcher_ini_, slots_[slot]->video_section);
}

// Display switches are kept in the launcher's own ini, under the slot's video section, and not in
// the slot's settings. The value is stored as "1" or "0", and the result is that of the save.
bool App::set_toggle(size_t slot, const launcher::Toggle& toggle, bool on) {
    launcher_ini_.set(slots_[slot]->video_section, toggle.key, on ? "1" : "0");
    return save_choice(launcher_ini_);
}

// Draws one switch per toggle, or nothing at all, heading included, if the game has none. Each
// state is read from the ini in every frame, so a click only has to write the opposite value.
void App::display_cards(size_t slot, float width) {
    if (description_->toggles.empty()) return;
    const ui::Palette& p = ui::palette();
    ui::gap(24);
    ui::text("PANTALLA", ui::Font::semibold, 12.5f, p.text_dim);
    ui::gap(10);
    layout::Card card = layout::Card::begin(width);
    bool first = true;
    for (const launcher::Toggle& t : description_->toggles) {
        if (!first) pages::separator(width);
        first = false;
        const bool on = toggle_on(slot, t);
        pages::setting_row(t.label ? t.label : "", t.detail ? t.detail : "", width, 42, 24, [&] {
            if (ui::toggle((std::string("##") + t.key).c_str(), on)) {
                set_toggle(slot, t, !on);
            }
        });
    }
    card.end();
}

// Builds the rows afresh from the slot's settings, hands them to feature_list() and supplies the
// two callbacks that write a change back and save it.
void App::features_page(float width) {
    const ui::Palette& p = ui::palette();
    Slot& s = *slots_[current_];
    ui::text(description_->options_title ? description_->options_title : "", ui::Font::semibold, 28, p.text);
    if (description_->options_text) {
        ui::gap(8);
        ui::text(description_->options_text, ui::Font::regular, 15, p.text_dim, std::min(width, ui::px(620)));
    }
    // A change that could not be written would otherwise look as if it took.
    pages::note_line(pages::state().note, width);
    ui::gap(18);
    // With a features error, the files content, the list and the display switches are all left
    // out, but the shortcuts card is still drawn.
    if (!s.features_error.empty()) {
        ui::text(s.features_error.c_str(), ui::Font::regular, 14, p.danger, width);
        pages::shortcuts_card(width);
        return;
    }
    if (description_->files) description_->files(context(width / ui::scale()));

    const std::vector<int> values = recomp::FeatureValues(s.settings, s.features);
    std::vector<FeatureRow> rows;
    rows.reserve(s.features.size());
    // Each row points into s.features, which must not change while the rows are in use. The row
    // also keeps its position there, because SetFeature() wants that number and a filtered list no
    // longer shows it.
    for (size_t i = 0; i < s.features.size(); ++i) rows.push_back(FeatureRow{&s.features[i], values[i], {}, i});

    auto saved = [this, &s] { save_choice(s.settings); };
    // The reason for missing features is shown only if there are no rows. Without a reason,
    // feature_list() prints its own text for an empty list.
    if (rows.empty() && !s.features_unavailable.empty()) {
        ui::text(s.features_unavailable.c_str(), ui::Font::regular, 14, p.danger, width);
    } else {
        feature_list(
            width, rows, "No optional features yet.",
            [&](const FeatureRow& row, int value) {
                recomp::SetFeature(s.settings, s.features, static_cast<int>(row.index), value);
                saved();
            },
            [&](const FeatureRow& row, const std::vector<bool>& offered) {
                recomp::SetMenuChoices(s.settings, *row.info, offered);
                saved();
            },
            s);
    }
    if (description_->own_home) display_cards(0, width);
    pages::shortcuts_card(width);
}

// Draws the search box and the matching rows in one card per group. Changes go out through the
// callbacks: set_value gets 0 or 1 for a switch and the choice's index for a dropdown. The slot
// itself is used only to read which menu choices are offered.
void App::feature_list(float width, std::vector<FeatureRow>& rows, const char* empty_text,
                       const std::function<void(const FeatureRow&, int)>& set_value,
                       const std::function<void(const FeatureRow&, const std::vector<bool>&)>& set_offered,
                       Slot& slot) {
    const ui::Palette& p = ui::palette();
    if (rows.empty()) {
        ui::text(empty_text, ui::Font::regular, 14, p.text_dim);
        return;
    }
    pages::OptionsPageState& st = pages::state();
    if (search_requested()) {
        // ImGui gives the focus to the next widget submitted, so this must stay directly before
        // the search box.
        ImGui::SetKeyboardFocusHere();
        st.focus_search = false;
    }
    ui::search_box("##search", st.search, sizeof st.search, "Search features", width / ui::scale());

    const std::vector<std::string> words = pages::search_words(st.search);
    std::vector<const FeatureRow*> shown;
    for (const FeatureRow& row : rows)
        if (pages::feature_matches(*row.info, words)) shown.push_back(&row);
    if (!words.empty()) {
        ui::gap(8);
        ui::text(pages::match_count_text(shown.size(), rows.size()).c_str(), ui::Font::regular, 12.5f, p.text_dim);
    }
    ui::gap(20);

    // Groups come in the order of their first matching row, so rows from B, A, B give the cards B
    // and A. A group without a match gets no card.
    std::vector<std::string> groups;
    for (const FeatureRow* row : shown)
        if (std::find(groups.begin(), groups.end(), row->info->group) == groups.end()) groups.push_back(row->info->group);

    for (const std::string& group : groups) {
        pages::section(pages::ascii_upper(group).c_str());
        layout::Card card = layout::Card::begin(width);
        bool first = true;
        for (const FeatureRow* row : shown) {
            const recomp::FeatureInfo& f = *row->info;
            if (f.group != group) continue;
            if (!first) separator(width);
            first = false;
            // The controls have the same labels in every row, so the feature's name tells them
            // apart. Unlike a position, it also stays the same while the search changes which rows
            // are shown.
            ImGui::PushID(f.name.c_str());
            std::string detail = f.detail;
            if (!row->note.empty()) detail += " " + row->note;
            if (f.choices.empty()) {
                setting_row(f.label.c_str(), detail, width, 42, 24, [&] {
                    // Any value other than 0 counts as on, and a click stores plain 0 or 1.
                    if (ui::toggle("##on", row->value != 0)) set_value(*row, row->value != 0 ? 0 : 1);
                });
            } else {
                setting_row(f.label.c_str(), detail, width, 190, 36, [&] {
                    int choice = row->value;
                    if (ui::dropdown("##choice", f.choices, choice, 190)) set_value(*row, choice);
                });
            }
            if ((f.flags & recomp::kFeatureMenu) && !f.choices.empty()) {
                std::vector<bool> offered = recomp::MenuChoices(slot.settings, f);
                // The iterator is used again when the button is clicked, so expanded_menus must
                // not change in between.
                auto open = std::find(st.expanded_menus.begin(), st.expanded_menus.end(), f.name);
                const bool expanded = open != st.expanded_menus.end();
                separator(width);
                ImGui::PushID("menu choices");
                setting_row(pages::menu_title(offered).c_str(),
                            "The ones Left and Right go through in the game's own menu, for a shorter list there. "
                            "Off always is.",
                            width, 120, 36, [&] {
                                if (ui::button(expanded ? "Done###choose" : "Choose###choose", ui::Kind::secondary,
                                               120, true, 36)) {
                                    if (expanded) st.expanded_menus.erase(open);
                                    else st.expanded_menus.push_back(f.name);
                                }
                            });
                // Uses the state from before the click, so the list opens or closes in the next
                // frame.
                if (expanded) {
                    // Starts at 1 because Off can't be taken out of the menu, and stops at the
                    // shorter of the two lists.
                    for (size_t j = 1; j < f.choices.size() && j < offered.size(); ++j) {
                        separator(width);
                        ImGui::PushID(static_cast<int>(j));
                        setting_row(f.choices[j].c_str(), {}, width, 42, 24, [&] {
                            if (ui::toggle("##offered", offered[j])) {
                                // The whole list is handed over, not just the entry that changed,
                                // and the next frame reads it back from the settings.
                                offered[j] = !offered[j];
                                set_offered(*row, offered);
                            }
                        });
                        ImGui::PopID();
                    }
                }
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        card.end();
        ui::gap(24);
    }
}
