/*
 * Builds launcher homes in temporary folders and compares the command line that
 * launcher::arguments_in() makes for the game, argument by argument. Each test fills a Game with
 * files, writes choices into its launcher.ini through store() and reads the result through args().
 * The settings file is read anew in the calls, so a test can change one thing and ask again. Many
 * checks use positions: the first six arguments are the disc, backup and settings pairs, so index
 * 3 is the save path and optional pairs start at 6.
 */
#include "launcher/launch_args.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/text_path.h"
#include "recomp/ini.h"
#include "tests/support/disc_images.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using namespace testing_support;
using Args = std::vector<std::string>;

namespace {

struct Game {
    fs::path folder, program;
    // program is derived from folder, so folder has to be declared first: members are initialised
    // in the order of declaration. The two folders end up side by side, "home" and "bin".
    explicit Game(const std::string& name) : folder(temp_folder(name) / "home"), program(folder.parent_path() / "bin") {
        fs::create_directories(folder);
        fs::create_directories(program);
    }
    // Loads the file before setting the key, so that keys stored earlier survive the save; the
    // UTF-8 test relies on this when it stores pc_assets and then backup.
    void store(const std::string& key, const std::string& value) {
        recomp::Ini ini(folder / "launcher.ini");
        ini.load();
        ini.set("marble", key, value);
        ini.save();
    }
    Args args(const std::string& disc, bool fullscreen = false) const {
        launcher::Launch l;
        l.disc = disc;
        l.folder = folder;
        // Answers true for the key "fullscreen" alone, and just when the test asked for it; other
        // toggles read as off.
        l.toggle_on = [fullscreen](const std::string& key) { return fullscreen && key == "fullscreen"; };
        return launcher::arguments_in(l, program);
    }
    std::string save() const { return (folder / "saves" / "backup.bin").string(); }
    std::string settings() const { return (folder / "settings.ini").string(); }
};

// Makes an image of size bytes, zero but for the signature in its first 16. A smaller image gets
// as much as fits: size 8 gives "BackUpRa".
std::string backup_ram(size_t size, const char* signature = "BackUpRam Format") {
    std::string bytes(size, '\0');
    bytes.replace(0, std::min<size_t>(16, size), std::string(signature).substr(0, std::min<size_t>(16, size)));
    return bytes;
}

TEST(LaunchArgs, PlainLaunchInItsFixedOrder) {
    Game g("args-plain");
    // An empty disc is still passed, as an empty argument after "--disc", so the positions of the
    // rest don't shift.
    EXPECT_EQ(g.args(""), (Args{"--disc", "", "--backup", g.save(), "--settings", g.settings(), "--video", "software"}));
    EXPECT_EQ(g.args("/d/x.cue", true), (Args{"--disc", "/d/x.cue", "--backup", g.save(), "--settings", g.settings(),
                                             "--fullscreen", "--video", "software"}));
}

TEST(LaunchArgs, ImportedSaveIsUsedOnlyWhenItIsABackupMemoryImageDirectlyInImports) {
    Game g("args-import");
    write_file(g.folder / "imports" / "good.bin", backup_ram(32768));
    g.store("backup", (g.folder / "imports" / "good.bin").string());
    // The argument is the resolved path, so the expected one is resolved too; the temporary folder
    // may itself lie behind a link.
    EXPECT_EQ(g.args("")[3], fs::weakly_canonical(g.folder / "imports" / "good.bin").string());
    // Through a detour that canonicalises into imports.
    g.store("backup", (g.folder / "saves" / ".." / "imports" / "good.bin").string());
    EXPECT_EQ(g.args("")[3], fs::weakly_canonical(g.folder / "imports" / "good.bin").string());

    // Each row breaks one rule: not directly in imports, one byte below or above 32768, or a wrong
    // signature ("BackupRam" differs from "BackUpRam" in the case of one letter). The 8-byte file
    // is too short to hold a whole signature.
    struct Case {
        const char* where;
        std::string bytes;
    } bad[] = {
        {"imports/sub/deep.bin", backup_ram(32768)}, {"elsewhere/copy.bin", backup_ram(32768)},
        {"imports/short.bin", backup_ram(32767)},     {"imports/long.bin", backup_ram(32769)},
        {"imports/foreign.bin", backup_ram(32768, "BackupRam Format")},
        {"imports/tiny.bin", backup_ram(8)},
    };
    for (const auto& c : bad) {
        write_file(g.folder / c.where, c.bytes);
        g.store("backup", (g.folder / c.where).string());
        // Caught by hand because the message is compared as well as the type.
        try {
            g.args("");
            ADD_FAILURE() << c.where << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), launcher::kImportedSaveError);
        }
    }
    g.store("backup", (g.folder / "imports" / "gone.bin").string());
    EXPECT_THROW(g.args(""), std::runtime_error);
    // Written as a network path it is refused before anything resolves it,
    // although the system would read "///tmp/..." as the good copy.
    g.store("backup", "//" + (g.folder / "imports" / "good.bin").string());
    EXPECT_THROW(g.args(""), std::runtime_error);
}

TEST(LaunchArgs, TheOtherDiscIsPassedWhenItIsTheMatchingHalf) {
    Game g("args-discs");
    fs::path prepared = g.folder / "prepared";
    // one and another_one are equal, so the second can later stand in disc2 as a disc with the
    // same number.
    DiscSpec one, two, another_one;
    two.disc = '2';
    write_cue_disc(prepared / "disc1" / "game.cue", one);
    write_cue_disc(prepared / "disc2" / "game.cue", two);
    const std::string d1 = (prepared / "disc1" / "game.cue").string(), d2 = (prepared / "disc2" / "game.cue").string();

    Args a = g.args(d2);
    // Four pairs and the extra disc: disc, backup, settings, extra disc and video make 5 × 2 = 10
    // arguments. Without the extra disc 8 remain, which is what the cases below count.
    ASSERT_EQ(a.size(), 10u);
    EXPECT_EQ(a[6], "--extra-disc");
    EXPECT_EQ(a[7], d1);
    EXPECT_EQ(g.args(d1)[7], d2);

    // An .iso of disc 1: disc2/game.cue under the parent of the .iso's folder.
    write_file(prepared / "iso" / "one.iso", disc_bytes(one));
    EXPECT_EQ(g.args((prepared / "iso" / "one.iso").string())[7], d2);

    // Same number twice, or another revision: left out silently.
    write_cue_disc(prepared / "disc2" / "game.cue", another_one);
    EXPECT_EQ(g.args(d1).size(), 8u);
    DiscSpec old_two;
    old_two.disc = '2';
    old_two.version = "V1.000";
    write_cue_disc(prepared / "disc2" / "game.cue", old_two);
    EXPECT_EQ(g.args(d1).size(), 8u);
    fs::remove_all(prepared / "disc2");
    EXPECT_EQ(g.args(d1).size(), 8u);
}

// Every path argument is the UTF-8 text of a folder named with non-ASCII
// letters, byte for byte, and the other disc is found below such a folder.
TEST(LaunchArgs, NonAsciiFoldersReachTheCommandLineAsUtf8) {
    using launcher::path_from_utf8;
    using launcher::utf8;
    Game g("args-utf8");
    const fs::path prepared = g.folder / path_from_utf8("Partidas ñ");
    DiscSpec two;
    two.disc = '2';
    // The track file has a non-ASCII name too, so reading the disc has to get through such a name
    // inside the cue sheet as well as in the folder.
    const std::string d1 = utf8(write_cue_disc(prepared / "disc1" / "game.cue", {}, "Pista ñ.bin"));
    const std::string d2 = utf8(write_cue_disc(prepared / "disc2" / "game.cue", two, "Pista ñ.bin"));
    const fs::path hd = g.folder / path_from_utf8("HD José");
    fs::create_directories(hd);
    g.store("pc_assets", utf8(hd));
    const fs::path save = g.folder / "imports" / path_from_utf8("partida ñ.bin");
    write_file(save, backup_ram(32768));
    g.store("backup", utf8(save));

    EXPECT_EQ(g.args(d1), (Args{"--disc", d1, "--backup", utf8(fs::weakly_canonical(save)), "--settings",
                                utf8(g.folder / "settings.ini"), "--pc-assets", utf8(hd), "--extra-disc", d2,
                                "--video", "software"}));
}

TEST(LaunchArgs, HdAssetsFromTheSettingOrBesideTheLauncher) {
    Game g("args-hd");
    // With neither a setting nor a folder beside the launcher the answer is an empty path.
    EXPECT_EQ(launcher::PortableHdRoot("", g.program), fs::path());
    fs::create_directories(g.program / "hd-resources" / "MARBLE1" / "WALL");
    EXPECT_EQ(g.args("")[6], "--pc-assets");
    EXPECT_EQ(g.args("")[7], (g.program / "hd-resources").string());

    fs::remove_all(g.program / "hd-resources");
    // The pack file alone makes the folder count; the MARBLE1/WALL tree has just been removed.
    write_file(g.program / "hd-resources" / "hd-pack.lfpk", "pack");
    EXPECT_EQ(launcher::PortableHdRoot("", g.program), g.program / "hd-resources");

    fs::create_directories(g.folder / "pc");
    g.store("pc_assets", (g.folder / "pc").string());
    // The stored folder wins although hd-resources beside the launcher still qualifies. The cases
    // below store values that don't count and expect the fallback to it.
    EXPECT_EQ(g.args("")[7], (g.folder / "pc").string());
    g.store("pc_assets", (g.folder / "not-a-folder").string());
    EXPECT_EQ(g.args("")[7], (g.program / "hd-resources").string());
    g.store("pc_assets", "//" + (g.folder / "pc").string());  // only a local path counts
    EXPECT_EQ(g.args("")[7], (g.program / "hd-resources").string());
}

}  // namespace
