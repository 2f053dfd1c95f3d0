// App construction and destruction, slots and their order, the predicates the
// main loop asks, the feature list and the one door for a chosen disc.
#include "app/app.h"

#include <algorithm>
#include <system_error>

#include "app/backdrop.h"
#include "app/feature_lists.h"
#include "app/folders.h"
#include "app/frontend.h"
#include "app/pages/shortcuts_card.h"
#include "app/targets.h"
#include "game/description.h"

namespace fs = std::filesystem;

fs::path App::Slot::program() const { return program_path(id); }

bool App::Slot::has_program() const {
    std::error_code ec;
    return fs::exists(program(), ec);
}

App::App(SDL_Window* window)
    : window_(window),
      player_path_(player_folder("LANTERN_FIELD_FIRST_HOME", "Lanternfield")),
      launcher_ini_(player_path_ / "launcher.ini"),
      base_folder_(base_path()),
      description_(&launcher::describe()),
      backdrop_(std::make_unique<BackdropCache>()) {
    pages_ = page_table();
    if (description_->own_home && description_->has_options) page = page_index(Own::game);
    launcher_ini_.load();
    for (const Target& t : targets()) {
        auto s = std::make_unique<Slot>(t.folder / "settings.ini");
        s->description = t.description;
        s->key = t.key;
        s->name = t.name;
        s->series = t.series;
        s->id = t.id;
        s->game_section = t.game_section;
        s->video_section = t.video_section;
        s->folder = t.folder;
        slots_.push_back(std::move(s));
    }
    load_order();
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& s = *slots_[i];
        s.settings.load();
        const std::string chosen = s.key.empty() ? "preset_chosen" : "preset_chosen." + s.key;
        if (launcher_ini_.get("launcher", chosen).empty()) {
            if (s.settings.get("features", "preset").empty()) {
                s.settings.set("features", "preset", "enhanced");
                save_choice(s.settings);
            }
            launcher_ini_.set("launcher", chosen, "1");
            save_choice(launcher_ini_);
        }
        load_features(s);
        const launcher::Description& d = *s.description;
        if (d.has_options) {
            const std::string stored = launcher_ini_.get(s.game_section, d.file_key ? d.file_key : "");
            if (!stored.empty()) use_game_file(i, stored);
        }
        if (d.has_options && d.find_file && s.check_status == 2) {
            const std::string found = d.find_file(base_folder_);
            if (!found.empty()) use_game_file(i, found);
        }
    }
    load_bindings();
    note_unreadable_files();
}

void App::note_unreadable_files() {
    std::vector<const recomp::Ini*> files = {&launcher_ini_};
    for (const auto& slot : slots_) files.push_back(&slot->settings);
    file_notes_.clear();
    for (const recomp::Ini* ini : files) {
        const std::string note = unreadable_note(*ini);
        if (note.empty()) continue;
        bool told = false;
        for (const std::string& n : file_notes_) told = told || n == note;
        if (!told) file_notes_.push_back(note);
    }
}

void App::load_bindings() {
    size_t with_program = 0;
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i]->has_program()) {
            with_program = i;
            break;
        }
    if (!slots_.empty()) bindings_ = recomp::LoadBindings(slots_[with_program]->settings.path(), description_->bindings);
}

void App::reload_changed_files() {
    // The game, another launcher or the player may have changed a file while
    // this window sat in the background; everything here is saved at once, so
    // the copy on disk is the one to show and to build on.
    if (launcher_ini_.reload_if_changed()) {
        for (auto& slot : slots_) {
            const launcher::Description& d = *slot->description;
            if (!d.has_options) continue;
            const std::string stored = launcher_ini_.get(slot->game_section, d.file_key ? d.file_key : "");
            if (stored == slot->file) continue;
            slot->file = stored;
            slot->check_status = stored.empty() ? 2 : d.check ? d.check(stored).status : 0;
        }
    }
    bool settings_changed = false;
    for (auto& slot : slots_) settings_changed = slot->settings.reload_if_changed() || settings_changed;
    if (settings_changed) load_bindings();
    note_unreadable_files();
}

App::~App() {
    if (description_->shutdown) description_->shutdown();
    pages::shortcuts_shutdown();
    // Each page's own state goes with the App: the title capture ends here,
    // and so do its files, then the title picture's texture.
    for (const Page& p : pages_)
        if (p.reset) p.reset();
    // Members go in reverse order: slots destroy their processes, which leaves
    // a running game running. Nothing is saved on the way out.
}

void App::load_order() {
    order_.clear();
    const std::string text = launcher_ini_.get("games", "order");
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i != text.size() && text[i] != ',') continue;
        const std::string part = text.substr(start, i - start);
        start = i + 1;
        for (size_t k = 0; k < slots_.size(); ++k) {
            if (slots_[k]->key != part) continue;
            bool listed = false;
            for (size_t o : order_) listed = listed || o == k;
            if (!listed) order_.push_back(k);
            break;
        }
    }
    for (size_t k = 0; k < slots_.size(); ++k) {
        bool listed = false;
        for (size_t o : order_) listed = listed || o == k;
        if (!listed) order_.push_back(k);
    }
    group_order();
}

void App::group_order() {
    std::vector<size_t> grouped;
    for (size_t i = 0; i < order_.size(); ++i) {
        const size_t s = order_[i];
        bool placed = false;
        for (size_t g : grouped) placed = placed || g == s;
        if (placed) continue;
        grouped.push_back(s);
        if (slots_[s]->series.empty()) continue;
        for (size_t k = i + 1; k < order_.size(); ++k)
            if (slots_[order_[k]]->series == slots_[s]->series) grouped.push_back(order_[k]);
    }
    order_ = std::move(grouped);
}

void App::load_features(Slot& s) {
    s.features.clear();
    s.features_error.clear();
    s.features_unavailable.clear();
    std::error_code ec;
    if (!fs::exists(s.program(), ec)) {
        s.features_error = "Falta el programa del juego junto al launcher.";
        return;
    }
    std::string text;
    platform::Ending end;
    int error = 0;
    if (!take_feature_list(s.program(), end, text, &error)) {
        // The list comes while the splash is up: a player closing the window
        // (or the system asking the launcher to end) is heard meanwhile.
        platform::Bounds bounds = feature_list_bounds();
        bounds.cancelled = [] {
            SDL_PumpEvents();
            return SDL_HasEvent(SDL_EVENT_QUIT) || SDL_HasEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED);
        };
        end = GameProcess::output_of(s.program(), {"--list-features"}, bounds, text, &error);
    }
    // A program that is there but cannot run says so where its features would be.
    if (end == platform::Ending::not_started) {
        s.features_unavailable = launcher::start_failure_message(s.program(), error);
        return;
    }
    if (end == platform::Ending::too_slow || end == platform::Ending::too_much) {
        s.features_error = "El programa del juego no respondió a tiempo.";
        return;
    }
    if (end != platform::Ending::finished) return;
    s.features = recomp::ParseFeatureList(recomp::RepairFeatureText(text));
}

void App::use_game_file(size_t index, const std::string& path) {
    Slot& s = *slots_[index];
    const launcher::Description& d = *s.description;
    // Stored before it is checked, so the choice survives a crash of either
    // program. Playing reads the stored choice, so a path that cannot be
    // stored (a line break in a folder name) is not chosen at all.
    if (!launcher_ini_.set(s.game_section, d.file_key ? d.file_key : "", path)) return;
    s.file = path;
    save_choice(launcher_ini_);
    s.check_status = d.check ? d.check(path).status : 0;
}

bool App::save_choice(recomp::Ini& ini) {
    const bool ok = ini.save();
    settle_save(ini, save_line(), ok);
    return ok;
}

std::string& App::save_line() {
    const Page& shown = pages_[static_cast<size_t>(std::clamp(page, 0, page_count() - 1))];
    if (shown.note) return shown.note();
    return pages_[static_cast<size_t>(page_index(Own::game))].note();
}

void App::settle_save(recomp::Ini& ini, std::string& note, bool ok) {
    std::erase_if(held_saves_, [&](const HeldSave& h) { return h.ini == &ini; });
    if (ok) {
        note.clear();
        return;
    }
    // A switch must not show a choice the file does not hold: quitting
    // would lose it without a word.
    ini.hold_back();
    note = launcher::save_failed_text(ini.path(), ini.save_refusal());
    if (ini.save_refusal() != platform::FileRefusal::in_use) return;
    note += " Se vuelve a intentar cada segundo.";
    held_saves_.push_back({&ini, &note, SDL_GetTicks() + 1000});
}

void App::retry_held_saves() {
    if (held_saves_.empty()) return;
    const std::uint64_t now = SDL_GetTicks();
    const std::vector<HeldSave> due = held_saves_;
    for (const HeldSave& h : due) {
        if (now < h.next_ms) continue;
        const bool ok = h.ini->retry_save();
        settle_save(*h.ini, *h.note, ok);
        // A rebind shows once its file holds it.
        if (ok && h.ini != &launcher_ini_) load_bindings();
    }
}

bool App::any_running() const {
    for (const auto& s : slots_)
        if (s->process.running()) return true;
    return false;
}

bool App::working() const {
    if (description_->busy && description_->busy()) return true;
    for (const Page& p : pages_)
        if (p.busy && p.busy()) return true;
    return false;
}

bool App::busy() const { return working() || any_running(); }

bool App::ready_for_keys() const {
    if (description_->busy && description_->busy()) return false;
    for (const Page& p : pages_)
        if (p.busy_holds_keys && p.busy && p.busy()) return false;
    return !any_running();
}

bool App::navigation_paused() const { return capture_index_ >= 0 || wait_release_ || any_running(); }

bool App::shown(size_t index) const { return index < slots_.size() && slots_[index]->has_program(); }

int App::page_count() const { return static_cast<int>(pages_.size()); }

App::Own App::own_page(int index) const {
    return pages_[static_cast<size_t>(std::clamp(index, 0, page_count() - 1))].own;
}

int App::page_index(Own own) const {
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].own == own) return static_cast<int>(i);
    return 0;
}

launcher::PageContext App::context(float width) {
    Slot& s = *slots_[current_];
    launcher::PageContext c;
    c.width = width;
    c.window = window_;
    c.launcher_ini = &launcher_ini_;
    c.settings = &s.settings;
    c.game_folder = &s.folder;
    c.base_folder = &base_folder_;
    c.running = s.process.running();
    const size_t index = current_;
    c.use_file = [this, index](const std::string& path) { use_game_file(index, path); };
    c.open_options = [this] { page = page_index(Own::options); };
    return c;
}

void App::set_page(const std::string& name) {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (!slots_[i]->key.empty() && slots_[i]->key == name) page = page_index(Own::game);
}

void App::set_interactive() {
    interactive_ = true;
    gamepad_ = SDL_HasGamepad();
}

void App::gamepads_started() {
    if (interactive_ && SDL_HasGamepad()) gamepad_ = true;
}
