// Roads that run without the launcher window: the preparation program's
// front-end modes and playing the game directly.
#pragma once
#include <string>
#include <vector>

#include "app/targets.h"
#include "launcher/game_process.h"

namespace recomp {
class Ini;
}

// The game's argument list from launcher.ini and the target's description.
// Throws what the description's argument builder throws.
std::vector<std::string> arguments_for(const recomp::Ini& settings, const Target& target);

// For a settings file that exists but could not be read: the line that tells
// the player which file it is, why, and that it is left alone. "" otherwise.
std::string unreadable_note(const recomp::Ini& file);

// Runs the preparation program with a mode word ("frontend", "help" or "info")
// and the front-end options; fills output with what it printed. Not ran when
// the preparation program is missing or could not be started.
launcher::ProgramRun frontend_setup(const std::string& mode, const std::vector<std::string>& options,
                                    std::string& output);

// Plays without a window; returns the launcher's exit code (the game's own).
int play_directly(const std::string& target, const std::vector<std::string>& passthrough);

// The preparation program's path in the base folder.
std::filesystem::path preparer_path();
