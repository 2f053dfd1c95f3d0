// The rules every system's shortcuts follow: folders made without leaving
// their root, no write through a link at the folder or the name, each file
// replaced whole.
#include "platform/shortcuts.h"

#include "platform/files.h"
#include "platform/sys_files.h"
#include "platform/sys_shortcuts.h"
#include "platform/text_path.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

bool is_link(const fs::path& path) {
    sys::Entry entry;
    return sys::look_at(path, entry) == sys::Looked::present && entry.link;
}

}  // namespace

ShortcutReport make_shortcuts(const ShortcutTarget& target) {
    ShortcutReport report;
    std::vector<sys::ShortcutFile> files;
    if (!sys::shortcut_files(target, files, report.why)) return report;
    for (const sys::ShortcutFile& f : files) {
        const fs::path folder = f.relative.empty() ? f.root : f.root / f.relative;
        const fs::path path = folder / f.name;
        std::string why;
        if (!make_own_folders(f.root, f.relative) || is_link(folder)) {
            why = "la carpeta " + launcher::utf8(folder) + " no se pudo crear o es un enlace";
        } else if (is_link(path)) {
            why = launcher::utf8(path) + " es un enlace: no se escribe a través de él";
        } else if (!replace_file(path, f.bytes, Links::replace)) {
            why = "no se pudo escribir " + launcher::utf8(path);
        }
        if (f.best_effort) continue;
        if (!why.empty()) {
            report.why = std::move(why);
            return report;
        }
        report.made.push_back(path);
    }
    report.ok = true;
    return report;
}

}  // namespace platform
