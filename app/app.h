// The launcher's central object: its game slots, settings documents,
// bindings, current page and navigation state, and the predicates the main
// loop asks. Main thread only; other threads only set the game processes'
// atomics.
//
// Sections of the implementation:
//   app.cpp       construction, destruction, slots, predicates, choosing the disc
//   frame.cpp     the frame: watch, root window, sidebar, page, navigation, events
//   backdrop.cpp  the still picture behind the sidebar and the pages
//   play.cpp      the Play button, starting the game, the ready handshake
//   title_capture.cpp  the title picture's capture run (process, lock, files)
//   pages/        the table of sidebar pages (page_table.cpp), and the built-in
//                 pages, one file each with its own state: game_page.cpp (title
//                 art), features_page.cpp (the options page, display switches
//                 included), shortcuts_card.cpp (its "Accesos directos" card:
//                 Steam and the like) and controllers_page.cpp (gamepads and bindings)
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/description.h"
#include "launcher/game_process.h"
#include "recomp/bindings.h"
#include "recomp/features.h"
#include "recomp/ini.h"

struct BackdropCache;

// Below 760 logical pixels of width the sidebar and the page padding shrink.
bool compact_layout(float logical_width);

class App {
public:
    struct Slot {
        explicit Slot(std::filesystem::path settings_file) : settings(std::move(settings_file)) {}
        const launcher::Description* description = nullptr;
        std::string key, name, series, id, game_section, video_section;
        std::filesystem::path folder;
        recomp::Ini settings;
        std::vector<recomp::FeatureInfo> features;
        std::string features_error;
        std::string features_unavailable;  // why the game program could not be asked for its features
        std::string file;
        int check_status = 2;
        GameProcess process;
        bool was_running = false;
        std::string ready_file;
        std::string play_message;
        std::string log_note;  // where the last launch's log is, or why it has none

        std::filesystem::path program() const;
        bool has_program() const;
    };

    // One row of the feature list.
    struct FeatureRow {
        const recomp::FeatureInfo* info = nullptr;
        int value = 0;
        std::string note;  // appended to the detail
        std::uint64_t index = 0;
    };

    explicit App(SDL_Window* window);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // One whole frame of the interface, between Dear ImGui's NewFrame and Render.
    void frame();
    // True when the event was used and must not reach Dear ImGui.
    bool consume(const SDL_Event& event);

    // Background work besides a started game needs frames: a page's job or
    // the title capture.
    bool working() const;
    // working(), or a started game runs.
    bool busy() const;
    bool any_running() const;
    // Looks at every started game: its ready file and its end. Each frame
    // does this first; the main loop also does it between frames while only
    // a game keeps it awake.
    void watch_games();
    bool ready_for_keys() const;
    bool navigation_paused() const;
    bool shown(size_t slot) const;

    // The launcher's own pages that its code names (a dropped file shows the
    // game page, the home's link opens the options); every other page, the
    // description's among them, is extra.
    enum class Own { extra, game, options, controllers };
    // One sidebar page. The table (page_table.cpp) lists them in sidebar
    // order, and an entry's index is its number everywhere: the sidebar row,
    // the --press digit, the screenshot.
    struct Page {
        Own own = Own::extra;
        std::string name;  // the sidebar's label
        std::function<void(App&, float width)> draw;
        // True while work of the page's own runs: the loop keeps drawing.
        bool (*busy)() = nullptr;
        // Whether that work also holds --press scripts until it ends.
        bool busy_holds_keys = true;
        // The page's line after a failed save (pages without one use the game page's).
        std::string& (*note)() = nullptr;
        // Drops the page's own state; the App ends with it.
        void (*reset)() = nullptr;
    };
    int page_count() const;
    Own own_page(int index) const;
    // The index of the first page of that kind (0 when there is none).
    int page_index(Own own) const;
    const std::vector<Page>& pages() const { return pages_; }

    bool scroll_sidebar(float x, float delta);
    void set_page(const std::string& name);
    void set_interactive();
    // Gamepads came up after the window was shown: one connected now counts
    // as connected at start, as set_interactive would have seen it.
    void gamepads_started();
    launcher::PageContext context(float width);

    void load_order();
    void group_order();
    void load_features(Slot& slot);
    // Reads again the settings files that changed on disk since they were last read or written.
    void reload_changed_files();
    // One line per settings file that exists but could not be read, naming
    // the file and the reason: such a file is left alone for this run, and
    // the player is told so once, on every page, until it reads again.
    const std::vector<std::string>& file_notes() const { return file_notes_; }
    void use_game_file(size_t slot, const std::string& path);
    void play(size_t slot);
    bool play_button(size_t slot, float width);

    // Display switches, stored in launcher.ini under the slot's video section.
    bool toggle_on(size_t slot, const launcher::Toggle& toggle) const;
    bool set_toggle(size_t slot, const launcher::Toggle& toggle, bool on);  // false when the save failed

    // Bindings: the shared set, changed and written into every slot's settings.ini.
    bool bind(int player, bool gamepad, int action, int key, recomp::PadInput pad);
    bool save_bindings();
    bool write_bindings(Slot& slot, const recomp::BindTable& table, const recomp::Bindings& bindings);
    // The chip of (player, action, device) waits for the next key or button.
    void listen(int player, int action, bool gamepad);
    bool listening() const { return capture_index_ >= 0; }

    // What tests and the input scripts look at.
    bool sidebar_has_focus() const { return sidebar_focused_; }
    unsigned play_button_id() const { return play_id_; }
    const Slot& slot(size_t i) const { return *slots_[i]; }
    const recomp::Bindings& bindings() const { return bindings_; }
    bool title_shown() const;
    bool title_running() const;
    bool title_done() const;
    // The line a page shows after a failed save; empty once a save made there succeeds.
    const std::string& options_save_error() const;
    const std::string& controllers_save_error() const;
    const std::string& home_save_error() const;
    BackdropCache& backdrop() { return *backdrop_; }
    // The gamepad shown in the test card during the last frame, or 0.
    SDL_JoystickID tested_gamepad() const;

    // Current page index; the main loop's script and screenshot modes set it directly.
    int page = 0;

private:
    void watch(Slot& slot);
    // Saves a file a player's choice went into. The outcome goes to the line
    // of the page shown now: a failure stays said until a save there succeeds.
    bool save_choice(recomp::Ini& ini);
    // A failed save shows the file as it is and says why on the page's line;
    // a file another program holds is tried again every second by
    // retry_held_saves, from the frame, so no save ever waits on it.
    void settle_save(recomp::Ini& ini, std::string& note, bool ok);
    void retry_held_saves();
    void load_bindings();
    void note_unreadable_files();
    void file_notes_section(float width);
    void navigation();
    void sidebar(float height);
    void page_body(float width, float height);
    std::vector<Page> page_table() const;
    std::string& save_line();
    bool capture(const SDL_Event& event);
    void game_page(float width);
    void marble_art(float width);
    void prepare_title_art();
    // The renderer lost its textures: the title picture is loaded again.
    void title_texture_lost();
    void display_cards(size_t slot, float width);
    void features_page(float width);
    // Ctrl+F or Super+F on the options page, or a pending request: the search box takes the focus.
    bool search_requested() const;
    void feature_list(float width, std::vector<FeatureRow>& rows, const char* empty_text,
                      const std::function<void(const FeatureRow&, int)>& set_value,
                      const std::function<void(const FeatureRow&, const std::vector<bool>&)>& set_offered,
                      Slot& slot);
    void controllers_page(float width);
    void test_card();
    void bindings_section(float width);

    SDL_Window* window_;
    std::filesystem::path player_path_;
    recomp::Ini launcher_ini_;
    std::filesystem::path base_folder_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<size_t> order_;
    size_t current_ = 0;
    const launcher::Description* description_;
    // The sidebar's pages, in order; each page's own state lives in its file.
    std::vector<Page> pages_;
    recomp::Bindings bindings_;

    // Navigation state.
    bool interactive_ = false;
    bool gamepad_ = false;
    bool first_focus_ = true;
    unsigned initial_focus_ = 0;  // first item focused with a gamepad: a focus request for the Play button
    bool wait_release_ = false;
    bool focus_sidebar_ = false;
    bool sidebar_focused_ = false;
    int focused_item_ = -1;
    float sidebar_scroll_ = 0;
    int scrolled_for_ = -1;
    unsigned last_nav_id_ = 0;
    bool enter_page_ = false, enter_page_next_ = false;
    unsigned left_from_ = 0;
    bool popup_open_ = false;
    // The binding being captured: capture_action_ is the player, capture_index_
    // the action (-1 when nothing listens), capture_pad_ the gamepad chip.
    int capture_action_ = -1, capture_index_ = -1;
    bool capture_pad_ = false;
    unsigned play_id_ = 0;

    std::unique_ptr<BackdropCache> backdrop_;
    std::vector<std::string> file_notes_;

    // Saves that found their file held by another program: tried again at
    // next_ms (SDL ticks); the note is the line of the page they came from.
    struct HeldSave {
        recomp::Ini* ini = nullptr;
        std::string* note = nullptr;
        std::uint64_t next_ms = 0;
    };
    std::vector<HeldSave> held_saves_;
};

namespace recomp {
// True when the file holds exactly the game's ready text ("...presented:1" and LF).
bool LaunchReady(const std::string& path);
}
