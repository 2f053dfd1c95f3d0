// Adding the game to Steam and taking it out, account by account. What is
// read is checked whole before anything is written; what is written goes
// through the one door for other programs' files: whole or not at all, never
// through a link, the previous list kept beside it.
#include "app/steam_entry.h"

#include <optional>
#include <system_error>

#include "app/folders.h"
#include "app/steam_art.h"
#include "launcher/steam_shortcuts.h"
#include "platform/files.h"
#include "platform/steam.h"
#include "platform/text_path.h"

namespace fs = std::filesystem;
namespace steam = launcher::steam;
using launcher::utf8;

namespace {

constexpr const char* kGameName = "Marble Wars";
constexpr const char* kRunning = "Steam está abierto: ciérralo y vuelve a intentarlo. No se ha cambiado nada.";
constexpr const char* kNoSteam = "No se ha encontrado Steam en este equipo.";
constexpr const char* kNoAccounts =
    "Steam no tiene todavía ninguna cuenta en este equipo: inicia sesión en Steam una vez y vuelve a intentarlo.";

struct Account {
    std::string id;
    fs::path folder;  // userdata/<id>
};

// Every account folder of every Steam: "0" and "ac" are Steam's own.
std::vector<Account> accounts() {
    std::vector<Account> found;
    for (const fs::path& root : platform::steam_folders()) {
        std::error_code ec;
        for (fs::directory_iterator it(root / "userdata", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string id = utf8(it->path().filename());
            std::error_code kind;
            if (id == "0" || id == "ac" || id.empty() || !it->is_directory(kind)) continue;
            found.push_back({id, it->path()});
            if (found.size() >= 64) return found;  // a shared machine, not a home: enough
        }
    }
    return found;
}

// The list as it is now, or why it cannot be read (then it is left alone).
struct Current {
    std::optional<steam::ShortcutsFile> file;
    bool existed = false;
    std::optional<platform::FileStamp> stamp;  // of the file read, so only that one is written over
    std::string bytes;
    std::string why;
};

Current read_shortcuts(const fs::path& path) {
    Current c;
    std::error_code ec;
    const fs::file_status link = fs::symlink_status(path, ec);
    if (!ec && fs::is_symlink(link)) {
        c.why = "es un enlace a otro sitio, y el launcher no escribe a través de enlaces";
        return c;
    }
    // Taken before the read: a file changed after it no longer matches at the write.
    c.stamp = platform::stamp_of(path);
    switch (platform::read_regular_file(path, steam::kMaxShortcutsBytes, c.bytes)) {
        case platform::ReadStatus::missing: c.file = steam::EmptyShortcuts(); return c;
        case platform::ReadStatus::too_large: c.why = "es demasiado grande para ser una lista de accesos directos"; return c;
        case platform::ReadStatus::unreadable: c.why = "no se puede leer"; return c;
        case platform::ReadStatus::ok: break;
    }
    c.existed = true;
    steam::ParseResult parsed = steam::ParseShortcuts(c.bytes);
    c.file = std::move(parsed.file);
    c.why = std::move(parsed.why);
    return c;
}

std::string refused(const Account& a, const fs::path& file, const std::string& why) {
    return "Cuenta " + a.id + ": «" + utf8(file) + "» " + why + "; no se ha cambiado nada.";
}

// The previous list beside it, then the new one over the very file that was read.
bool write_shortcuts(const fs::path& config, const Current& before, const std::string& bytes, std::string& why) {
    if (before.existed &&
        !platform::replace_file(config / launcher::path_from_utf8(kShortcutsBackup), before.bytes, platform::Links::replace)) {
        why = "no se pudo guardar la copia de seguridad " + std::string(kShortcutsBackup);
        return false;
    }
    // Steam, or another program, may have written its own list since it was read.
    if (!platform::replace_read_file(config / "shortcuts.vdf", bytes, before.stamp)) {
        why = "no se pudo escribir, o cambió mientras tanto";
        return false;
    }
    return true;
}

std::string picture_name(std::uint32_t appid, const char* suffix) { return std::to_string(appid) + suffix; }

// The account's own folders, made where missing and never through a link.
bool own_folder(const Account& a, const char* relative) { return platform::make_own_folders(a.folder, launcher::path_from_utf8(relative)); }

steam::Shortcut shortcut_of(const SteamJob& job) {
    steam::Shortcut s;
    s.name = kGameName;
    s.exe = utf8(job.program);
    s.start_dir = utf8(job.program.parent_path() / "");
    s.icon = utf8(job.icon);
    s.launch_options = "--play";
    return s;
}

// What the accounts came to, counted as they go.
struct Tally {
    SteamOutcome outcome;
    int done = 0, failed = 0, unchanged = 0;
    std::string first_failure;

    void did(std::string line) {
        ++done;
        outcome.accounts.push_back(std::move(line));
    }
    void failed_with(std::string line) {
        ++failed;
        if (first_failure.empty()) first_failure = line;
        outcome.accounts.push_back(std::move(line));
    }
    SteamOutcome finish(const char* what_done) {
        SteamOutcome& o = outcome;
        o.ok = failed == 0;
        if (o.ok && unchanged == done) {
            o.summary = "Marble Wars no estaba en Steam: no había nada que quitar.";
        } else if (o.ok) {
            o.summary = std::string(what_done) + (done == 1 ? " en 1 cuenta de Steam." : " en " + std::to_string(done) + " cuentas de Steam.");
            o.summary += " Los cambios se ven al abrir Steam.";
        } else {
            // One line whatever happened: the first account that could not be done says why.
            o.summary = (done > 0 ? std::string(what_done) + " solo en " + std::to_string(done) + " de " +
                                        std::to_string(done + failed) + " cuentas. "
                                  : std::string()) +
                        first_failure;
        }
        return std::move(o);
    }
};

// "1 imagen nueva", "3 imágenes nuevas".
std::string count_of(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

constexpr const char* kPictureSuffixes[] = {"p.png", ".png", "_hero.png", "_logo.png"};

// Whose picture stands at a name: nobody's, the launcher's own (it says so
// inside), or one the player put there (a link, anything else, or a file in
// a grid folder that is a link counts as the player's), which is never
// written over or taken away.
enum class Picture { none, ours, theirs };
Picture picture_at(const fs::path& p) {
    std::error_code ec, folder_ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (st.type() == fs::file_type::not_found) return Picture::none;
    if (ec || !fs::is_regular_file(st) || !fs::is_directory(fs::symlink_status(p.parent_path(), folder_ec)))
        return Picture::theirs;
    std::string head;
    if (platform::read_file_head(p, 96, head) != platform::ReadStatus::ok) return Picture::theirs;
    return MadeByLauncher(head) ? Picture::ours : Picture::theirs;
}

// Steam, its accounts and whether it may be changed now; a line when not.
std::optional<std::string> not_now(std::vector<Account>& found) {
    if (platform::steam_folders().empty()) return kNoSteam;
    // Steam writes its own copy back when it closes, undoing any change.
    if (platform::steam_running()) return kRunning;
    found = accounts();
    if (found.empty()) return kNoAccounts;
    return std::nullopt;
}

}  // namespace

SteamJob steam_job_for_this_launcher() {
    SteamJob job;
    job.program = launcher_program();
    std::error_code ec;
    if (platform::kIconInProgram) {
        job.icon = job.program;
    } else if (const fs::path png = launcher_folder() / "lanternfield.png"; fs::is_regular_file(png, ec)) {
        job.icon = png;
    }
    job.titles = {player_folder("LANTERN_FIELD_FIRST_HOME", "Lanternfield") / "art" / "title.png",
                  base_path() / "art" / "title.png"};
    return job;
}

SteamOutcome add_to_steam(const SteamJob& job) {
    SteamOutcome o;
    std::vector<Account> found;
    if (const auto why = not_now(found)) {
        o.summary = *why;
        return o;
    }
    std::optional<RgbaPicture> title;
    for (const fs::path& t : job.titles)
        if ((title = LoadTitlePicture(t))) break;
    std::vector<SteamPicture> art;  // drawn once, for the first account that needs it

    const steam::Shortcut ours = shortcut_of(job);
    Tally t;
    for (const Account& a : found) {
        const fs::path config = a.folder / "config", file = config / "shortcuts.vdf";
        if (!own_folder(a, "config")) {
            t.failed_with("Cuenta " + a.id + ": no se pudo usar su carpeta config; no se ha cambiado nada.");
            continue;
        }
        Current now = read_shortcuts(file);
        if (!now.file) {
            t.failed_with(refused(a, file, now.why));
            continue;
        }
        const bool update = !steam::FindEntries(*now.file, ours.exe).empty();
        const std::uint32_t appid = steam::PutShortcut(*now.file, ours);
        std::string why;
        if (!write_shortcuts(config, now, steam::SerializeShortcuts(*now.file), why)) {
            t.failed_with(refused(a, file, why));
            continue;
        }
        std::string line = "Cuenta " + a.id + ": " + (update ? "actualizado" : "añadido") + " (id " +
                           std::to_string(appid) + ")";
        if (art.empty()) art = MakeSteamArt(title ? &*title : nullptr);
        int written = 0, kept = 0;
        if (own_folder(a, "config/grid")) {
            for (const SteamPicture& p : art) {
                const fs::path at = config / "grid" / launcher::path_from_utf8(picture_name(appid, p.suffix));
                if (picture_at(at) == Picture::theirs) {
                    ++kept;
                } else if (!p.png.empty() && platform::replace_file(at, p.png, platform::Links::replace)) {
                    ++written;
                }
            }
        }
        const std::string made = title ? " del título de tu disco" : " (sin título del disco todavía)";
        if (written + kept != static_cast<int>(art.size()))
            line += ", pero solo " + std::to_string(written) + " de sus " + std::to_string(art.size()) +
                    " imágenes se pudieron guardar.";
        else if (kept == 0)
            line += ", con sus 4 imágenes" + made + ".";
        else
            line += ", con " + count_of(written, "imagen nueva", "imágenes nuevas") + made + "; " +
                    count_of(kept, "imagen tuya se queda como estaba", "imágenes tuyas se quedan como estaban") + ".";
        t.did(std::move(line));
    }
    return t.finish("Añadido a Steam");
}

SteamOutcome remove_from_steam(const SteamJob& job) {
    SteamOutcome o;
    std::vector<Account> found;
    if (const auto why = not_now(found)) {
        o.summary = *why;
        return o;
    }
    const std::string exe = utf8(job.program);
    Tally t;
    for (const Account& a : found) {
        const fs::path config = a.folder / "config", file = config / "shortcuts.vdf";
        Current now = read_shortcuts(file);
        if (!now.file) {
            t.failed_with(refused(a, file, now.why));
            continue;
        }
        const std::vector<std::uint32_t> removed = steam::RemoveShortcuts(*now.file, exe);
        if (removed.empty()) {
            ++t.unchanged;
            t.did("Cuenta " + a.id + ": no tenía Marble Wars; nada que quitar.");
            continue;
        }
        std::string why;
        if (!write_shortcuts(config, now, steam::SerializeShortcuts(*now.file), why)) {
            t.failed_with(refused(a, file, why));
            continue;
        }
        int left = 0, kept = 0;
        for (std::uint32_t appid : removed)
            for (const char* suffix : kPictureSuffixes) {
                const fs::path at = config / "grid" / launcher::path_from_utf8(picture_name(appid, suffix));
                platform::FileRefusal refusal;
                const Picture whose = picture_at(at);
                if (whose == Picture::theirs) ++kept;
                else if (whose == Picture::ours && !platform::remove_file(at, refusal)) ++left;
            }
        std::string line = "Cuenta " + a.id + ": quitado";
        if (left > 0) line += ", pero " + count_of(left, "de sus imágenes no se pudo", "de sus imágenes no se pudieron") + " borrar";
        else line += " con sus imágenes";
        if (kept > 0) line += "; " + count_of(kept, "imagen tuya se queda", "imágenes tuyas se quedan");
        t.did(line + ".");
    }
    return t.finish("Quitado de Steam");
}
