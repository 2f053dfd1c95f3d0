// "Añadir a Steam": the game as a non-Steam game in every Steam account of
// this user, started with --play, with pictures made from the title picture;
// and taking it out again. Shared by the options page and the command line.
// Any thread but one at a time: the work is file reading and writing, each
// file bounded in size.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

struct SteamJob {
    std::filesystem::path program;    // the launcher, as Steam is to start it
    std::filesystem::path icon;       // its icon file; empty for none
    std::vector<std::filesystem::path> titles;  // where the title picture may be, the preferred first
};

struct SteamOutcome {
    bool ok = false;                    // every account was done as asked
    std::string summary;                // one line for the page, or for standard error on failure
    std::vector<std::string> accounts;  // what happened in each account, one line each
};

// The job for the running launcher: its program and icon, and the title
// picture of the player folder or of the base folder.
SteamJob steam_job_for_this_launcher();

SteamOutcome add_to_steam(const SteamJob& job);
SteamOutcome remove_from_steam(const SteamJob& job);

// The name of the backup kept beside shortcuts.vdf.
inline constexpr const char* kShortcutsBackup = "shortcuts.vdf.lanternfield-backup";
