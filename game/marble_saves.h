// "TUS PARTIDAS" on the options page: importing a save from another Saturn
// emulator through the import program, and choosing between an imported copy
// and the usual save memory. Main thread, inside a Dear ImGui frame, except
// picked, which SDL may call on a thread of its own.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/game_process.h"
#include "ui/page.h"

namespace game {

// Everything the section keeps between frames, by concern. One per process:
// made by ImportStateRef, let go by ShutdownMarbleSaves.
struct ImportState {
    // The file dialog: the only part SDL's callback thread touches.
    std::mutex mutex;         // guards picked_path, dialog_open, dialog_failed and closing
    std::string picked_path;  // chosen in the dialog, not yet taken over
    bool dialog_open = false;
    bool dialog_failed = false;  // the dialog could not open, not yet taken over
    bool closing = false;        // shut down: a late dialog result is dropped

    // The file chosen to import.
    char source[2048] = {};

    // The import program's run: the copy it writes, its log, and the outcome.
    std::unique_ptr<GameProcess> importer;
    std::filesystem::path output;
    std::filesystem::path log_path;
    bool finished = false;
    bool imported = false;
    bool failed = false;
    std::string message;
};

void DrawMarbleSaves(const launcher::PageContext& ctx);
// Lets go of the state and ends an import still running.
void ShutdownMarbleSaves();
// SDL's dialog callback; userdata is a heap-held shared pointer to the state.
// No file list at all means the dialog could not open (no chooser on the system).
void picked(void* userdata, const char* const* files, int filter);
// The state's shared pointer, created when missing.
std::shared_ptr<ImportState> ImportStateRef();

// The import dialog's filters: the usual save files, then every file. "*"
// alone is the one pattern that also shows names without a dot.
struct ImportFilter {
    const char* name;
    const char* pattern;
};
inline constexpr ImportFilter kImportFilters[2] = {{"Partidas Saturn", "bup;sro;bkr;bcr;bin;srm"},
                                                   {"Todos los archivos", "*"}};

inline constexpr const char* kNoFileChooser = "No se pudo abrir el selector de archivos.";
inline constexpr const char* kBackupNotSaved = "No se pudo guardar la selección de partida.";

// Size of an image of the Saturn's internal backup memory.
inline constexpr std::uintmax_t kBackupRamSize = 32768;
// The failure message with the import program's log lines stays within this.
inline constexpr std::size_t kFailureTextBytes = 4096;

// The import program's arguments for a chosen file and the copy to write:
// files named like the game's own single-save export get "--format ssf-single".
std::vector<std::string> ImportArguments(const std::string& chosen, const std::filesystem::path& output);
// A name that starts with the title word and three underscores, in any case.
bool SsfSingleName(const std::string& chosen);

}  // namespace game
