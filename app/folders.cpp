// Folder layout, portable-root check and the offer to copy existing data there.
#include "app/folders.h"
#include "platform/text_path.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "app/targets.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "recomp/portable.h"

namespace fs = std::filesystem;
using launcher::path_from_utf8;
using launcher::utf8;

namespace {

constexpr const char* kProduct = "Lanternfield";
constexpr const char* kGameProgram = "marble";

}  // namespace

// SDL's base path ends in a separator, so the fallback appends an empty component to give the
// current folder the same form. If even the current folder cannot be read the result is an empty
// path, and paths built on it become relative.
fs::path launcher_folder() {
    if (const char* base = SDL_GetBasePath()) return path_from_utf8(base);
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ec ? fs::path() : cwd / "";
}

fs::path launcher_program() {
    // An AppImage runs from a mount that changes each start; the image is what stays.
    if (const auto image = platform::environment_variable("APPIMAGE"); image && !image->empty())
        return path_from_utf8(*image);
    return platform::program_in(launcher_folder(), "lanternfield");
}

fs::path base_path() {
    const fs::path launcher = launcher_folder();
    const fs::path data = launcher / "data" / "";
    std::error_code ec;
    const fs::path program = path_from_utf8(kGameProgram);
    // Both spellings are tried, with and without .exe, on every platform. concat changes its path
    // in place, so it works on a copy and leaves program intact for the second test. With the
    // error_code a missing data folder just counts as no.
    if (fs::is_regular_file(data / fs::path(program).concat(".exe"), ec) || fs::is_regular_file(data / program, ec))
        return data;
    return launcher;
}

fs::path system_folder(const std::string& name) {
    // SDL allocates the string and hands it over, hence the deleter. The call also creates the
    // folder, so merely asking for a path can leave an empty directory behind; offer_copy has to
    // undo that.
    std::unique_ptr<char, decltype(&SDL_free)> pref(SDL_GetPrefPath("", name.c_str()), SDL_free);
    if (pref) return path_from_utf8(pref.get());
    return base_path() / "user" / path_from_utf8(name);
}

fs::path home_from_text(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (end == 0) return {};
    fs::path full = platform::full_path(path_from_utf8(text.substr(0, end)));
    if (full.empty() || !full.is_absolute()) return {};
    // "\\.\NUL" or "\\.\COM1": the last part was a device, no folder.
    const std::string shown = utf8(full);
    if (shown.rfind("\\\\.\\", 0) == 0) return {};
    full = full.lexically_normal();
    while (full.has_relative_path() && full.filename().empty()) full = full.parent_path();
    return full;
}

fs::path player_folder(const char* variable, const std::string& name) {
    if (const auto v = platform::environment_variable(variable); v && !v->empty()) {
        const fs::path tidy = home_from_text(*v);
        return tidy.empty() ? path_from_utf8(*v) : tidy;
    }
    const fs::path root = recomp::PortableFolder(base_path());
    if (!root.empty()) return root / path_from_utf8(name);
    return system_folder(name);
}

void say(SDL_MessageBoxFlags flags, const std::string& title, const std::string& text) {
    // Standard error comes first, so the text is put out even if no message box can be shown.
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr);
}

FolderDialogs message_box_dialogs() {
    FolderDialogs d;
    d.ask = [](const std::string& question) {
        const SDL_MessageBoxButtonData buttons[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Copy them"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Start afresh"},
        };
        SDL_MessageBoxData box{};
        box.flags = SDL_MESSAGEBOX_INFORMATION;
        box.title = kProduct;
        box.message = question.c_str();
        box.numbuttons = 2;
        box.buttons = buttons;
        // Stays -1 unless SDL stores a button's id, which keeps "no answer" apart from both
        // buttons; offer_copy takes anything but 1 as a no.
        int chosen = -1;
        if (!SDL_ShowMessageBox(&box, &chosen)) return -1;
        return chosen;
    };
    d.say = say;
    return d;
}

namespace {

struct CopyPair {
    fs::path source, destination;
};

// What the copy into the portable folder holds to: a tree this deep, and
// files this large (each is read whole before it is saved).
constexpr int kMaxCopyDepth = 32;
constexpr std::size_t kMaxCopiedFile = std::size_t{1} << 30;

// The player's folder copied into the portable one: its folders made as the
// launcher's own, each file saved whole, what is there already kept, and
// nothing written through a link. Links inside the source are followed to a
// file but not into a folder, which could lead anywhere, itself included.
// Empty when everything was copied, else the first file that was not and why;
// the copy stops there.
std::string copy_player_folder(const fs::path& source, const fs::path& destination) {
    if (!platform::make_own_folders(destination, {})) return utf8(destination) + ": the folder could not be made";
    std::error_code ec;
    fs::recursive_directory_iterator it(source, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& from = it->path();
        const fs::path relative = from.lexically_relative(source);
        std::error_code status_ec;
        const fs::file_status link = it->symlink_status(status_ec);
        const fs::file_status target = it->status(status_ec);
        if (fs::is_directory(target)) {
            if (fs::is_symlink(link)) return utf8(from) + ": a link to a folder, not copied";
            if (it.depth() >= kMaxCopyDepth) return utf8(from) + ": too deep to copy";
            if (!platform::make_own_folders(destination, relative)) return utf8(from) + ": the folder could not be made";
            continue;
        }
        if (fs::exists(fs::symlink_status(destination / relative, status_ec))) continue;  // what is there stays
        std::string bytes;
        const platform::ReadStatus read = platform::read_regular_file(from, kMaxCopiedFile, bytes);
        if (read == platform::ReadStatus::too_large) return utf8(from) + ": too large to copy";
        if (read != platform::ReadStatus::ok) return utf8(from) + ": it could not be read";
        if (!platform::save_player_file(destination, relative, bytes)) return utf8(from) + ": it could not be written";
    }
    return ec ? utf8(source) + ": " + platform::error_text(ec) : std::string();
}

void offer_copy(const fs::path& root, const FolderDialogs& dialogs) {
    std::vector<std::string> names{kProduct};
    for (const Target& t : targets()) names.push_back(t.name);
    std::vector<CopyPair> pairs;
    for (const std::string& name : names) {
        const fs::path destination = root / path_from_utf8(name);
        bool seen = false;
        for (const CopyPair& p : pairs) seen = seen || p.destination == destination;
        if (seen) continue;
        const fs::path source = system_folder(name);
        std::error_code ec;
        const bool empty = fs::is_empty(source, ec);
        if (ec) continue;
        if (empty) {
            // Asking SDL for the folder created it; leave no trace of having
            // asked. An empty folder of the system's, not a player file.
            fs::remove(source, ec);
            continue;
        }
        pairs.push_back({source, destination});
    }
    if (pairs.empty()) return;

    std::string question = "portable.txt is beside the launcher: your settings, save states and the boards' memory are kept in " +
                           utf8(root) + " from now on.\n\nCopy what you have in your user folder there?\n";
    // Appending piece by piece, not "\n" + text: GCC 12 at -O3 warns (-Wrestrict)
    // about the insert-at-front that operator+ does for a literal on the left.
    for (const CopyPair& p : pairs) {
        question += '\n';
        question += utf8(p.source);
    }
    question += "\n\nNothing is taken away from it. Without portable.txt the launcher uses it again, as it was.";
    if (dialogs.ask(question) != 1) return;

    std::string errors;
    for (const CopyPair& p : pairs) {
        const std::string problem = copy_player_folder(p.source, p.destination);
        if (problem.empty()) continue;
        errors += '\n';
        errors += problem;
    }
    if (!errors.empty()) dialogs.say(SDL_MESSAGEBOX_WARNING, kProduct, "Not everything could be copied:" + errors);
}

}  // namespace

bool prepare_folders(bool interactive, const FolderDialogs& dialogs) {
    return prepare_folders_in(base_path(), interactive, dialogs);
}

bool prepare_folders_in(const fs::path& base, bool interactive, const FolderDialogs& dialogs) {
    if (const auto v = platform::environment_variable("LANTERN_FIELD_FIRST_HOME"); v && !v->empty()) {
        // Saves put in some other folder than the player meant would look lost.
        const fs::path home = home_from_text(*v);
        std::error_code ec;
        if (!home.empty() && !fs::is_directory(home, ec)) platform::make_own_folders(home, {});
        if (!home.empty() && fs::is_directory(home, ec)) return true;
        dialogs.say(SDL_MESSAGEBOX_ERROR, kProduct,
                    "LANTERN_FIELD_FIRST_HOME is \"" + *v + "\", which names no folder the launcher can use.");
        return false;
    }
    const fs::path root = recomp::PortableFolder(base);
    if (root.empty()) return true;

    std::error_code ec;
    const bool existed = fs::exists(root, ec) && !ec;
    bool writable = false;
    if (platform::make_own_folders(root, {})) {
        // A fresh file: a link left at the probe's name is replaced, never written through.
        const std::intptr_t probe = platform::create_fresh_file(root / ".writable");
        writable = probe != -1;
        platform::close_native(probe);
    }
    platform::FileRefusal why;
    platform::remove_file(root / ".writable", why);

    if (!writable) {
        dialogs.say(SDL_MESSAGEBOX_ERROR, kProduct,
                    "portable.txt is beside the launcher, so your settings and saves go in " + utf8(root) +
                        ", but that folder cannot be written to.\n\nMove the launcher's folder somewhere you can write "
                        "to (not a read-only drive or Program Files), or take portable.txt away to keep them in your "
                        "user folder.");
        return false;
    }
    if (!existed && interactive) offer_copy(root, dialogs);
    return true;
}
