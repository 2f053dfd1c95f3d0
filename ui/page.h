// What a page is handed and what it hands back: the contract every page
// keeps, the built-in ones, the game's own and the achievements page alike.
// It sits beneath them all, so each page includes it downward. Main thread
// only; built fresh for each call.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/text_path.h"

struct SDL_Window;
namespace recomp {
class Ini;
}

namespace launcher {

struct PageContext {
    float width = 0;
    SDL_Window* window = nullptr;
    recomp::Ini* launcher_ini = nullptr;
    recomp::Ini* settings = nullptr;
    const std::filesystem::path* game_folder = nullptr;
    const std::filesystem::path* base_folder = nullptr;
    bool running = false;
    std::function<void(const std::string&)> use_file;
    // Shows the options page, where the game's files card is.
    std::function<void()> open_options;
};

// What a page says, until a save made there succeeds, after a player's
// choice could not be written to file ("No se pudo guardar settings.ini.").
inline std::string save_failed_text(const std::filesystem::path& file) {
    return "No se pudo guardar " + utf8(file.filename()) + ".";
}
// The same with the reason, where the launcher knows one.
inline std::string save_failed_text(const std::filesystem::path& file, platform::FileRefusal why) {
    if (why == platform::FileRefusal::in_use)
        return "No se pudo guardar " + utf8(file.filename()) + ": otro programa lo tiene abierto.";
    return save_failed_text(file);
}

using PageFn = void (*)(const PageContext&);
using BusyFn = bool (*)();

struct CustomPage {
    const char* name = nullptr;
    PageFn draw = nullptr;
    BusyFn busy = nullptr;
};

}  // namespace launcher
