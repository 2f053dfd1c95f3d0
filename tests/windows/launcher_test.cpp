// The Windows launcher driven from outside, with the stand-ins installed
// beside it in a base folder whose name is not ASCII: direct play with the
// player folder given by LANTERN_FIELD_FIRST_HOME and in portable mode, the
// Play button's road until the game's ready file, and one headless picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "tests/windows/support.h"

namespace fs = std::filesystem;
using namespace win_test;
using Args = std::vector<std::string>;

namespace {

// A Saturn disc the check accepts: a cue sheet and the first sector of its track.
void write_disc(const fs::path& cue) {
    std::string header(256, ' ');
    header.replace(0, 16, "SEGA SEGASATURN ");
    header.replace(32, 7, "MW-4410");
    header.replace(42, 6, "V1.005");
    header.replace(56, 8, "CD-1/2  ");
    header.resize(2048, '\0');
    write_file(cue.parent_path() / "game.bin", header);
    write_file(cue, "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
}

enum class Home { variable, portable };

// Where the installation lies and how its player folder is found. The folder
// names beyond ASCII hold the letters of a player's name and a disc folder.
struct Layout {
    Home home;
    bool beyond_ascii;
};

// An installation in "<temp>/<folder>/<name>": the launcher, the stand-ins and a player folder.
struct Install {
    fs::path dir, home;
    Home kind;
    bool beyond_ascii;

    Install(const std::string& name, Layout layout) : kind(layout.home), beyond_ascii(layout.beyond_ascii) {
        dir = temp_folder((beyond_ascii ? "José ñ " : "plain ") + name) / path_from_utf8(name);
        fs::create_directories(dir);
        fs::copy_file(LANTERN_BINARY, dir / "lanternfield.exe");
        fs::copy_file(STANDIN_MARBLE, dir / "marble.exe");
        fs::copy_file(STANDIN_PREPARER, dir / "preparar-juego.exe");
        if (kind == Home::portable) {
            write_file(dir / "portable.txt", "");
            home = dir / "user" / "Lanternfield";
        } else {
            home = dir / path_from_utf8(beyond_ascii ? "Jugador ñ" : "player");
        }
        fs::create_directories(home);
    }
    fs::path disc() const {
        return dir / path_from_utf8(beyond_ascii ? "Partidas ñ" : "discs") / "disc1" / "game.cue";
    }
    void choose_disc() const {
        write_disc(disc());
        write_file(home / "launcher.ini", "[game]\ndisc=" + utf8(disc()) + "\n");
    }
    Ran run(const Args& args, const std::vector<std::pair<std::string, std::string>>& extra = {}) const {
        std::vector<std::unique_ptr<ScopedEnv>> env;
        const auto set = [&](const std::string& name, const std::optional<std::string>& value) {
            env.push_back(std::make_unique<ScopedEnv>(name, value));
        };
        set("LANTERN_FIELD_FIRST_HOME", kind == Home::variable ? std::optional(utf8(home)) : std::nullopt);
        set("MARBLE_STANDIN_RECORD", utf8(dir / "game-args"));
        set("MARBLE_STANDIN_RUN_MS", "0");
        set("SDL_VIDEO_DRIVER", "offscreen");
        for (const auto& [name, value] : extra) set(name, value);
        return run_detached_output(dir / "lanternfield.exe", args, dir / "launcher-output.txt");
    }
    Args game_args() const { return split_nul(slurp(dir / "game-args")); }
    Args expected() const {
        return {utf8(home), "--disc", utf8(disc()), "--backup", utf8(home / "saves" / "backup.bin"),
                "--settings", utf8(home / "settings.ini"), "--video", "software"};
    }
};

class WindowsDirectPlay : public ::testing::TestWithParam<Layout> {};

TEST_P(WindowsDirectPlay, PlaysWithItsArgumentsIntact) {
    Install in("play", GetParam());
    in.choose_disc();
    for (const char* code : {"0", "7"}) {
        SCOPED_TRACE(code);
        const Ran r = in.run({"--play", "marble", "--", "--nombre=José Ñandú", "✓ 𝄞", "", "trailing\\"},
                             {{"MARBLE_STANDIN_EXIT", code}});
        EXPECT_EQ(r.code, std::atoi(code)) << r.output;
        Args expected = in.expected();
        expected.insert(expected.end(), {"--nombre=José Ñandú", "✓ 𝄞", "", "trailing\\"});
        EXPECT_EQ(in.game_args(), expected);
    }
    EXPECT_TRUE(fs::is_directory(in.home / "saves"));
    EXPECT_NE(slurp(in.home / "logs" / "game.log").find("marble stand-in: playing " + utf8(in.disc())),
              std::string::npos);
    if (GetParam().home == Home::portable) {
        EXPECT_FALSE(fs::exists(in.dir / "user" / ".writable"));
    }
}

TEST_P(WindowsDirectPlay, ThePlayButtonWaitsForTheReadyFileAndTheGameOutlivesTheLauncher) {
    Install in("ready", GetParam());
    in.choose_disc();
    // Escape, Right onto Play, Return; the game stays a while after its ready file.
    const Ran r = in.run({"--press", "xre"}, {{"MARBLE_STANDIN_RUN_MS", "3000"},
                                              {"MARBLE_STANDIN_DONE", utf8(in.dir / "game-done")}});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_FALSE(fs::exists(in.dir / "game-done")) << "the launcher waited for the game's end, not its ready file";
    const Args args = in.game_args();
    ASSERT_EQ(args.size(), 11u) << slurp(in.dir / "game-args");
    EXPECT_EQ(args[9], "--ready-file");
    EXPECT_EQ(path_from_utf8(args[10]).parent_path(), in.home / "logs");
    EXPECT_FALSE(fs::exists(path_from_utf8(args[10]))) << "the launcher removes the ready file";
    for (int i = 0; i < 1000 && !fs::exists(in.dir / "game-done"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(in.dir / "game-done"));
}

// The folders beyond ASCII need every path the launcher takes from text (SDL's
// base path, the environment, launcher.ini) to be read as UTF-8; their names
// end in "BeyondAscii" so a run can tell them apart.
INSTANTIATE_TEST_SUITE_P(PlayerFolder, WindowsDirectPlay,
                         ::testing::Values(Layout{Home::variable, false}, Layout{Home::portable, false},
                                           Layout{Home::variable, true}, Layout{Home::portable, true}),
                         [](const auto& info) {
                             return std::string(info.param.home == Home::variable ? "FirstHome" : "Portable") +
                                    (info.param.beyond_ascii ? "BeyondAscii" : "Ascii");
                         });

// Files as Windows editors leave them, through a start of the window and a
// direct play: a UTF-8 byte-order mark with CR LF keeps the stored disc and
// its own form; a UTF-16 file stays byte for byte, and the player is told.
TEST(WindowsLauncher, ByteOrderMarksAndUtf16SettingsSurviveAStart) {
    Install in("editors", {Home::variable, false});
    write_disc(in.disc());
    const std::string stored = "\xEF\xBB\xBF[game]\r\ndisc=" + utf8(in.disc()) + "\r\n";
    write_file(in.home / "launcher.ini", stored);
    Ran r = in.run({"--press", "", "--screenshot", utf8(in.dir / "bom")});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(slurp(in.home / "launcher.ini"), stored + "\r\n[launcher]\r\npreset_chosen=1\r\n");
    r = in.run({"--play", "marble"});
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(in.game_args(), in.expected());

    std::string utf16 = "\xFF\xFE";
    for (char c : stored.substr(3)) utf16 += std::string{c, '\0'};  // the same text in UTF-16 LE (all ASCII)
    write_file(in.home / "launcher.ini", utf16);
    write_file(in.home / "settings.ini", utf16);
    r = in.run({"--press", "", "--screenshot", utf8(in.dir / "utf16")});
    ASSERT_EQ(r.code, 0) << r.output;
    r = in.run({"--play", "marble"});
    EXPECT_NE(r.output.find("está guardado en UTF-16"), std::string::npos) << r.output;
    EXPECT_EQ(slurp(in.home / "launcher.ini"), utf16);
    EXPECT_EQ(slurp(in.home / "settings.ini"), utf16);
}

// One picture without any window shown: the first page, drawn by the
// software renderer on SDL's offscreen driver, after the game program
// answered the feature list (the first start chooses the preset).
TEST(WindowsLauncher, HeadlessScreenshotDrawsTheFirstPage) {
    const fs::path dir = temp_folder("screenshot");
    const fs::path home = dir / "home";
    fs::create_directories(home);
    fs::copy_file(LANTERN_BINARY, dir / "lanternfield.exe");
    fs::copy_file(STANDIN_MARBLE, dir / "marble.exe");
    ScopedEnv first_home("LANTERN_FIELD_FIRST_HOME", utf8(home));
    ScopedEnv video("SDL_VIDEO_DRIVER", "offscreen");
    // An empty input script: one picture of the first page once it has settled.
    const Ran r = run_detached_output(dir / "lanternfield.exe", {"--press", "", "--screenshot", utf8(dir / "first")},
                                      dir / "output.txt");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(slurp(home / "settings.ini"), "[features]\npreset=enhanced\n");

    int w = 0, h = 0, channels = 0;
    const std::string png = slurp(dir / "first.png");
    ASSERT_FALSE(png.empty());
    unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                                  static_cast<int>(png.size()), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 980);
    EXPECT_EQ(h, 660);
    // Something was drawn: the page holds many colours, not a cleared frame.
    std::vector<unsigned> seen;
    for (int i = 0; i < w * h && seen.size() < 64; i += 97) {
        unsigned v;
        std::memcpy(&v, pixels + 4 * i, 4);
        if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
    }
    stbi_image_free(pixels);
    EXPECT_GE(seen.size(), 8u);
}

// A front end reads the preparation program's bytes as it wrote them: no CR
// added before an LF, none doubled before a CRLF, a lone CR kept.
TEST(WindowsFrontEnd, ThePreparationProgramsBytesPassUnchanged) {
    Install in("bytes", Layout{Home::variable, true});
    const std::string bytes = "lf\ncrlf\r\nlone cr\rend ñ\n";
    write_file(in.dir / "print", bytes);
    const Ran help = in.run({"--help"}, {{"PREPARAR_STANDIN_PRINT", utf8(in.dir / "print")}});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.output.rfind(bytes + "Uso: lanternfield", 0), 0u) << help.output;
    // A failed set-up: everything the program printed goes to standard error.
    const Ran bad = in.run({"--rom", "C:\\missing.cue"}, {{"PREPARAR_STANDIN_PRINT", utf8(in.dir / "print")}});
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.output.rfind(bytes, 0), 0u) << bad.output;
}

// A crashed set-up is a failure in words, with the crash's own code.
TEST(WindowsFrontEnd, ACrashedSetupStopsTheStartAndSaysSo) {
    Install in("crash", Layout{Home::variable, false});
    in.choose_disc();
    const Ran r = in.run({"--fullscreen", "--play"}, {{"PREPARAR_STANDIN_CRASH", "1"}});
    EXPECT_EQ(static_cast<unsigned>(r.code), 0xC0000005u);
    EXPECT_NE(r.output.find("Lanternfield: El programa de preparación se cerró por un error (0xC0000005, acceso a "
                            "memoria no válido)."),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(in.dir / "game-args"));

    // The game crashing in direct play: its code is the launcher's, and the crash is said.
    const Ran crashed = in.run({"--play"}, {{"MARBLE_STANDIN_CRASH", "1"}});
    EXPECT_EQ(static_cast<unsigned>(crashed.code), 0xC0000005u);
    EXPECT_NE(crashed.output.find("Lanternfield: El juego se cerró por un error (0xC0000005, acceso a memoria no válido)."),
              std::string::npos)
        << crashed.output;

    // exit(-1) is no crash, and its code goes on untouched; nor is 259.
    for (const char* code : {"-1", "259"}) {
        const Ran ended = in.run({"--play"}, {{"MARBLE_STANDIN_EXIT", code}, {"MARBLE_STANDIN_RUN_MS", "0"}});
        EXPECT_EQ(ended.code, std::stoi(code));
        EXPECT_EQ(ended.output.find("se cerró por un error"), std::string::npos) << ended.output;
    }
}

// A player folder (which is also the game's working folder) of more than 300
// characters: settings saved there and read back, direct play, and the Play
// button's road until the game's ready file.
TEST(WindowsLongFolders, APlayerFolderOfAnyLengthWorks) {
    Install in("long", Layout{Home::variable, true});
    while (in.home.native().size() < 320) in.home /= path_from_utf8("carpeta del jugador ñ");
    fs::create_directories(in.home);
    ASSERT_GT(in.home.native().size(), 300u);

    // The first start chooses the preset and saves it; a later start reads it back.
    const Ran first = in.run({"--press", "", "--screenshot", utf8(in.dir / "first")});
    ASSERT_EQ(first.code, 0) << first.output;
    EXPECT_EQ(slurp(in.home / "settings.ini"), "[features]\npreset=enhanced\n");
    write_file(in.home / "settings.ini", "[features]\npreset=original\n");
    const Ran again = in.run({"--press", "", "--screenshot", utf8(in.dir / "again")});
    ASSERT_EQ(again.code, 0) << again.output;
    EXPECT_EQ(slurp(in.home / "settings.ini"), "[features]\npreset=original\n");

    in.choose_disc();
    const Ran played = in.run({"--play"}, {{"MARBLE_STANDIN_EXIT", "7"}});
    EXPECT_EQ(played.code, 7) << played.output;
    // The game starts in the player folder, named in its short form when the
    // long one is more than Windows keeps as a working folder.
    Args got = in.game_args();
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(fs::equivalent(path_from_utf8(got[0]), in.home)) << got[0];
    got[0] = utf8(in.home);
    EXPECT_EQ(got, in.expected());
    EXPECT_NE(slurp(in.home / "logs" / "game.log").find("marble stand-in: playing"), std::string::npos);

    const Ran ready = in.run({"--press", "xre"}, {{"MARBLE_STANDIN_RUN_MS", "2000"}});
    EXPECT_EQ(ready.code, 0) << ready.output;
    const Args args = in.game_args();
    ASSERT_EQ(args.size(), 11u);
    EXPECT_EQ(args[9], "--ready-file");
    EXPECT_EQ(path_from_utf8(args[10]).parent_path(), in.home / "logs");
    EXPECT_FALSE(fs::exists(path_from_utf8(args[10]))) << "the launcher took the ready file and removed it";
}

}  // namespace
