// Where the launcher's files live: the base folder (beside the game program),
// the player folder (settings, saves, logs) and portable mode. Every other part
// asks these functions for its paths. Any thread, except prepare_folders and
// say (main thread: they may show message boxes).
#pragma once
#include <SDL3/SDL_messagebox.h>

#include <filesystem>
#include <functional>
#include <string>

// The folder of the running launcher (with a trailing separator), or the
// current folder when SDL cannot tell.
std::filesystem::path launcher_folder();
// The launcher as a shortcut names it: its program in that folder, or the
// AppImage it was started from.
std::filesystem::path launcher_program();
// The launcher's own folder, or its "data" subfolder when the game program lies there.
std::filesystem::path base_path();
// SDL's per-user preference folder for the name (created), or base / "user" / name.
std::filesystem::path system_folder(const std::string& name);
// The variable's folder when set (as home_from_text makes it, or as it is
// when that refuses it), else the portable root / name, else the system folder.
std::filesystem::path player_folder(const char* variable, const std::string& name);
// A player folder given as text (LANTERN_FIELD_FIRST_HOME): trailing blanks
// dropped (cmd's "set V=C:\x && lanternfield" leaves one), made absolute
// against the current folder and lexically normal, with no trailing
// separator, once, so the game is handed the same folder whatever its own
// current folder. Empty when the text names no folder (only blanks, a NUL,
// a device such as \\.\NUL, nothing the system can make absolute).
std::filesystem::path home_from_text(const std::string& text);

// Writes "title: text" to standard error and shows a message box.
void say(SDL_MessageBoxFlags flags, const std::string& title, const std::string& text);

// How prepare_folders talks to the player; tests replace both.
struct FolderDialogs {
    // Shows the copy question; returns the chosen button id (1 copy, 0 afresh), or -1.
    std::function<int(const std::string& question)> ask;
    std::function<void(SDL_MessageBoxFlags, const std::string&, const std::string&)> say;
};
FolderDialogs message_box_dialogs();

// Prepares portable mode at start-up; false when the launcher must not start
// (the player has been told why).
bool prepare_folders(bool interactive, const FolderDialogs& dialogs = message_box_dialogs());
// The same for a given base folder.
bool prepare_folders_in(const std::filesystem::path& base, bool interactive, const FolderDialogs& dialogs);
