// The one static record that makes the launcher core serve this game: texts,
// settings keys, the disc check, the prepared-disc search, the argument
// builder, display switches, bindings and the game's own pages. Callables are
// invoked on the UI thread only.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "recomp/bindings.h"
#include "ui/page.h"

namespace recomp {
class Ini;
}

namespace launcher {

struct FileCheck {
    int status = 2;  // 0 accepted, 2 rejected; anything but 2 is usable
};

struct Toggle {
    const char* key = nullptr;
    const char* label = nullptr;
    const char* detail = nullptr;
    bool default_on = false;
};

struct InfoRow {
    const char* label = nullptr;
    const char* text = nullptr;
};

struct Launch {
    std::string disc;
    std::filesystem::path folder;
    std::function<bool(const std::string&)> toggle_on;
    // The folder's launcher.ini as the caller already holds it; read from the
    // folder when not given.
    const recomp::Ini* settings = nullptr;
};

struct Description {
    const char* brand = nullptr;
    std::vector<CustomPage> pages;
    PageFn home = nullptr;
    PageFn files = nullptr;
    bool own_home = false;
    BusyFn busy = nullptr;
    void (*shutdown)() = nullptr;
    bool has_options = true;
    const char* options_title = nullptr;
    const char* options_text = nullptr;
    const char* home_text = nullptr;
    const char* not_set_up = nullptr;
    const char* file_key = nullptr;
    std::function<FileCheck(const std::string&)> check;
    std::function<std::string(const std::filesystem::path&)> find_file;
    std::function<std::vector<std::string>(const Launch&)> arguments;
    bool make_saves_folder = false;
    std::vector<Toggle> toggles;
    recomp::BindTable bindings;
    const char* info_title = "WHILE PLAYING";
    std::vector<InfoRow> info;
};

// A toggle's state in a section: with default_on it is on unless "0" is
// stored; otherwise on only when "1" is stored.
bool toggle_state(const Toggle& toggle, const recomp::Ini& ini, const std::string& section);

// Looks for an already prepared disc in the folder and up to 3 ancestors.
std::string find_prepared_disc(const std::filesystem::path& folder,
                               const std::function<FileCheck(const std::string&)>& check);

// Whether the fullscreen switch starts on: under gamescope or the Steam Deck's game mode.
bool fullscreen_default_on();

}  // namespace launcher
