// Launch arguments: backup file, settings, HD assets, the other disc, switches.
#include "launcher/launch_args.h"
#include "platform/text_path.h"

#include <SDL3/SDL_filesystem.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "launcher/disc_check.h"
#include "platform/files.h"
#include "platform/local_path.h"
#include "recomp/ini.h"

namespace fs = std::filesystem;

namespace launcher {
namespace {

// The imported save copy, checked: directly inside "imports", 32768 bytes,
// starting with the backup memory's signature.
fs::path checked_import(const fs::path& folder, const std::string& stored) {
    // Resolving the name already opens it: a network path would reach its host first.
    if (!accept_local(stored, "backup")) throw std::runtime_error(kImportedSaveError);
    // One code for each call, since a success of the second would clear the error of the first.
    std::error_code e1, e2;
    // Both sides are resolved, so links and ".." cannot make a file elsewhere look as if it lay in
    // the folder.
    const fs::path imports = fs::weakly_canonical(folder / "imports", e1);
    const fs::path copy = fs::weakly_canonical(path_from_utf8(stored), e2);
    // Comparing the parent itself also refuses a file in a subfolder of "imports".
    bool ok = !e1 && !e2 && copy.parent_path() == imports;
    if (ok) {
        std::string bytes;
        // The limit turns away a larger file and the size test a shorter one, so exactly 32768
        // bytes pass.
        ok = platform::read_regular_file(copy, 32768, bytes) == platform::ReadStatus::ok && bytes.size() == 32768 &&
             bytes.compare(0, 16, "BackUpRam Format") == 0;
    }
    if (!ok) throw std::runtime_error(kImportedSaveError);
    // The resolved path goes on the command line, the same one whose contents were checked.
    return copy;
}

// A disc of this game's validated revision with a disc number of 1 or 2.
char qualifying_disc(const std::string& disc) {
    std::array<unsigned char, 256> header{};
    const std::string file = header_file_of(disc);
    // An empty name means a sheet without a usable first track. The 0 returned here counts as
    // false where the result is tested.
    if (file.empty() || !read_disc_header(file, header)) return 0;
    const DiscHeader h = parse_disc_header(header);
    if (h.product != kProductNumber || h.version != kVersion) return 0;
    // The result is the character '1' or '2', not the number.
    return h.disc_number == '1' || h.disc_number == '2' ? h.disc_number : 0;
}

}  // namespace

std::string local_setting(const recomp::Ini& ini, const std::string& section, const std::string& key) {
    std::string value = ini.get(section, key);
    if (!accept_local(value, key.c_str())) value.clear();
    return value;
}

fs::path PortableHdRoot(const fs::path& configured, const fs::path& base) {
    std::error_code ec;
    // A configured folder that no longer exists falls through to the one beside the program. The
    // error code keeps these queries from throwing.
    if (!configured.empty() && fs::is_directory(configured, ec)) return configured;
    const fs::path hd = base / "hd-resources";
    // Either the wall folder or the pack file is enough; an "hd-resources" folder with neither is
    // passed over.
    if (fs::is_directory(hd / "MARBLE1" / "WALL", ec) || fs::is_regular_file(hd / "hd-pack.lfpk", ec)) return hd;
    return {};
}

std::vector<std::string> arguments_in(const Launch& launch, const fs::path& program_folder) {
    recomp::Ini loaded(launch.folder / "launcher.ini");
    // Settings handed in by the caller win, and the file is then not read.
    if (!launch.settings) loaded.load();
    const recomp::Ini& ini = launch.settings ? *launch.settings : loaded;
    fs::path backup = launch.folder / "saves" / "backup.bin";
    if (const std::string stored = ini.get("marble", "backup"); !stored.empty())
        backup = checked_import(launch.folder, stored);

    // Each option and value is an element of its own, so blanks in a path need no quoting here.
    std::vector<std::string> args = {"--disc", launch.disc, "--backup", utf8(backup),
                                     "--settings", utf8(launch.folder / "settings.ini")};

    const fs::path hd = PortableHdRoot(path_from_utf8(local_setting(ini, "marble", "pc_assets")), program_folder);
    if (!hd.empty()) {
        args.push_back("--pc-assets");
        args.push_back(utf8(hd));
    }

    if (const char number = qualifying_disc(launch.disc)) {
        const char other_number = number == '1' ? '2' : '1';
        // Two steps up and down again: "set/disc1/game.cue" leads to "set/disc2/game.cue".
        const fs::path other = path_from_utf8(launch.disc).parent_path().parent_path() /
                               path_from_utf8(std::string("disc") + other_number) / "game.cue";
        // The header must carry the expected number, so a second copy of disc 1 in the "disc2"
        // folder is not passed on. A missing file gives 0 and never matches.
        if (qualifying_disc(utf8(other)) == other_number) {
            args.push_back("--extra-disc");
            args.push_back(utf8(other));
        }
    }

    if (launch.toggle_on && launch.toggle_on("fullscreen")) args.push_back("--fullscreen");
    args.push_back("--video");
    args.push_back("software");
    return args;
}

std::vector<std::string> arguments(const Launch& launch) {
    fs::path program_folder;
    // SDL owns this string, so it is not freed; it may be null, which leaves the folder empty.
    if (const char* base = SDL_GetBasePath()) program_folder = path_from_utf8(base);
    return arguments_in(launch, program_folder);
}

}  // namespace launcher
