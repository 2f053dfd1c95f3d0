// Direct play and the front-end modes through the real binary, with the
// stand-in game and preparation program installed beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/disc_images.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using namespace testing_support;
using Args = std::vector<std::string>;

namespace {

// An installation: the launcher, the stand-ins and a player folder.
struct Install {
    fs::path dir, home;
    explicit Install(const std::string& name, bool with_preparer = true) : dir(temp_folder(name)), home(dir / "home") {
        fs::copy_file(LANTERN_BINARY, dir / "lanternfield");
        fs::copy_file(STANDIN_MARBLE, dir / "marble");
        if (with_preparer) fs::copy_file(STANDIN_PREPARER, dir / "preparar-juego");
        fs::create_directories(home);
    }
    fs::path disc() const { return dir / "discs" / "disc1" / "game.cue"; }
    void choose_disc() const {
        write_cue_disc(disc(), {});
        write_file(home / "launcher.ini", "[game]\ndisc=" + disc().string() + "\n");
    }
    Result run(const Args& args, Args env = {}) const {
        env.push_back("LANTERN_FIELD_FIRST_HOME=" + home.string());
        env.push_back("MARBLE_STANDIN_RECORD=" + (dir / "game-args").string());
        env.push_back("PREPARAR_STANDIN_RECORD=" + (dir / "preparer-args").string());
        bool run_given = false;
        for (const auto& e : env) run_given = run_given || e.rfind("MARBLE_STANDIN_RUN_MS=", 0) == 0;
        if (!run_given) env.push_back("MARBLE_STANDIN_RUN_MS=0");
        env.push_back("SDL_VIDEO_DRIVER=offscreen");
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        return testing_support::run((dir / "lanternfield").string(), args, env);
    }
    std::vector<std::string> game_args() const { return split_nul(slurp(dir / "game-args")); }
    Args expected(const std::string& disc) const {
        return {home.string(), "--disc", disc, "--backup", (home / "saves" / "backup.bin").string(),
                "--settings", (home / "settings.ini").string(), "--video", "software"};
    }
};

TEST(DirectPlay, RunsTheGameWithItsArgumentsAndEndsWithItsExitCode) {
    Install in("play");
    in.choose_disc();
    for (const char* code : {"0", "7"}) {
        auto r = in.run({"--play", "marble", "--", "--debug"}, {std::string("MARBLE_STANDIN_EXIT=") + code});
        EXPECT_EQ(r.code, std::atoi(code)) << r.err;
        Args expected = in.expected(in.disc().string());
        expected.push_back("--debug");
        EXPECT_EQ(in.game_args(), expected);
    }
    EXPECT_TRUE(fs::is_directory(in.home / "saves"));
    EXPECT_NE(slurp(in.home / "logs" / "game.log").find("marble stand-in: playing"), std::string::npos);

    auto r = in.run({"--play", "--", "--foo", "bar", "--play"});
    EXPECT_EQ(r.code, 0);
    Args expected = in.expected(in.disc().string());
    expected.insert(expected.end(), {"--foo", "bar", "--play"});
    EXPECT_EQ(in.game_args(), expected);
}

// Playing needs neither the network nor the keyring: their libraries, and
// the TLS, Kerberos and GLib ones behind them, are not in the launcher when
// it starts the game, by --play or from its window.

// The game's log in a shared folder: what was left at "logs/game.log", or a
// "logs" that is a link, is never written through, and the game still plays.
TEST(DirectPlay, NothingAtTheGamesLogIsWrittenThrough) {
    Install in("play-hostile-log");
    in.choose_disc();
    const fs::path outside = in.dir / "outside", logs = in.home / "logs", log = logs / "game.log";
    write_file(outside / "victim", "keep");
    fs::create_directories(outside / "folder");
    struct Case {
        const char* what;
        fs::path link_from, link_to;  // none for the FIFO
    };
    for (const Case& c : {Case{"log: link to a file outside", log, "../../outside/victim"},
                          Case{"log: dangling link", log, outside / "absent"},
                          Case{"log: link into a folder outside", log, outside / "folder" / "game.log"},
                          Case{"log: FIFO", {}, {}},
                          Case{"logs: link to a folder outside", logs, outside / "folder"}}) {
        fs::remove_all(logs);
        fs::create_directories(logs);
        if (c.link_from.empty()) {
            ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0) << c.what;
        } else {
            if (c.link_from == logs) fs::remove(logs);
            fs::create_symlink(c.link_to, c.link_from);
        }
        auto r = in.run({"--play"});
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(slurp(outside / "victim"), "keep") << c.what;
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "absent"))) << c.what;
        EXPECT_TRUE(fs::is_empty(outside / "folder")) << c.what;
        if (c.link_from != logs) {
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(log))) << c.what;
            EXPECT_NE(slurp(log).find("marble stand-in: playing"), std::string::npos) << c.what;
        }
    }
}
TEST(DirectPlay, TheGameStartsWithoutTheNetworkOrKeyringLibraries) {
    Install in("play-libraries");
    in.choose_disc();
    const fs::path maps = in.dir / "launcher-maps";
    for (const Args& args : {Args{"--play"}, Args{"--press", "xre"}}) {
        fs::remove(maps);
        // From the window the launcher closes on the ready file, while the game plays on.
        auto r = in.run(args, {"MARBLE_STANDIN_PARENT_MAPS=" + maps.string(), "MARBLE_STANDIN_RUN_MS=1000"});
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string text = slurp(maps);
        ASSERT_NE(text.find("/lanternfield"), std::string::npos) << args[0];  // the launcher's own map
        for (const char* library : {"libcurl", "libsecret", "libgio", "libglib", "libgnutls", "libssl", "libkrb5"})
            EXPECT_EQ(text.find(std::string("/") + library), std::string::npos) << args[0] << " maps " << library;
    }
}

TEST(DirectPlay, WithoutADiscItSaysTheGameIsNotSetUp) {
    Install in("not-set-up");
    auto r = in.run({"--play"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Lanternfield: The game isn't set up yet. Open the launcher (without --play) once to choose "
                         "your game disc.\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(in.dir / "game-args"));
}

TEST(DirectPlay, APreparedDiscIsFoundStoredAndPlayed) {
    Install in("find");
    const fs::path prepared = in.dir / "local" / "prepared" / "disc1" / "game.cue";
    write_cue_disc(prepared, {});
    auto r = in.run({"--play"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(in.home / "launcher.ini"), "[game]\ndisc=" + prepared.string() + "\n");
    EXPECT_EQ(in.game_args(), in.expected(prepared.string()));
}

TEST(DirectPlay, AnUnusableImportedSaveStopsTheStartWithItsMessage) {
    Install in("bad-import");
    in.choose_disc();
    write_file(in.home / "launcher.ini", slurp(in.home / "launcher.ini") + "[marble]\nbackup=/nowhere/x.bin\n");
    auto r = in.run({"--play"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Lanternfield: La copia importada no está disponible o es inválida."), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(in.dir / "game-args"));
}

TEST(FrontEnd, SetupRunsBeforeDirectPlayAndAFailureStopsIt) {
    Install in("frontend");
    in.choose_disc();
    auto ok = in.run({"--fullscreen", "--play"});
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_EQ(split_nul(slurp(in.dir / "preparer-args")),
              (Args{"frontend", "--home", in.home.string(), "--program", in.dir.string() + "/", "--fullscreen"}));
    EXPECT_TRUE(fs::exists(in.dir / "game-args"));

    fs::remove(in.dir / "game-args");
    auto bad = in.run({"--rom", "/missing.cue", "--play"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("ERROR No se encuentra la imagen del disco: /missing.cue"), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(in.dir / "game-args"));
}

TEST(FrontEnd, HelpAndInfoComeFromThePreparationProgram) {
    Install in("help");
    auto help = in.run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("Uso: lanternfield", 0), 0u) << help.out;
    auto info = in.run({"--integration-info"});
    EXPECT_EQ(info.code, 0);
    EXPECT_NE(info.out.find("home=" + in.home.string()), std::string::npos);

    Install bare("help-missing", false);
    auto none = bare.run({"-h"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.out, "");
}

// A front end reads the preparation program's bytes as it wrote them, line
// ends and all, on standard output (help) and on standard error (a failure).
TEST(FrontEnd, ThePreparationProgramsBytesPassUnchanged) {
    Install in("bytes");
    const std::string bytes = "lf\ncrlf\r\nlone cr\rend ñ\n";
    write_file(in.dir / "print", bytes);
    auto help = in.run({"--help"}, {"PREPARAR_STANDIN_PRINT=" + (in.dir / "print").string()});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind(bytes + "Uso: lanternfield", 0), 0u) << help.out;
    auto bad = in.run({"--rom", "/missing.cue"}, {"PREPARAR_STANDIN_PRINT=" + (in.dir / "print").string()});
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.err.rfind(bytes, 0), 0u) << bad.err;
    EXPECT_NE(bad.err.find("\nERROR No se encuentra la imagen del disco"), std::string::npos) << bad.err;
}

// A flood of output is no answer: the run is ended at its bound and says so,
// and none of it reaches the front end as help.
TEST(FrontEnd, AFloodOfOutputEndsTheRunAndIsNotPassedOn) {
    Install in("flood");
    write_file(in.dir / "print", std::string((1 << 20) + 4096, 'x'));
    const Args env = {"PREPARAR_STANDIN_PRINT=" + (in.dir / "print").string()};
    auto help = in.run({"--help"}, env);
    EXPECT_EQ(help.code, 1);
    EXPECT_EQ(help.out, "");
    EXPECT_NE(help.err.find("Lanternfield: El programa de preparación escribió más de 1 MiB y se detuvo.\n"),
              std::string::npos)
        << help.err.substr(0, 200);
    in.choose_disc();
    auto play = in.run({"--fullscreen", "--play"}, env);
    EXPECT_EQ(play.code, 1);
    EXPECT_FALSE(fs::exists(in.dir / "game-args"));
}

// A crashed set-up is a failure in words, not a code of 0 or less to pass over.
TEST(FrontEnd, ACrashedSetupStopsTheStartAndSaysSo) {
    Install in("crash");
    in.choose_disc();
    auto r = in.run({"--fullscreen", "--play"}, {"PREPARAR_STANDIN_CRASH=1"});
    EXPECT_EQ(r.code, 128 + SIGSEGV);
    EXPECT_NE(r.err.find("El programa de preparación se cerró por un error (SIGSEGV, acceso a memoria no válido)."),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(in.dir / "game-args"));
}

// A game program that cannot start is named with the reason; one that
// crashes ends direct play with its code and says so.
TEST(DirectPlay, AGameThatCannotStartOrCrashesIsToldInWords) {
    Install in("cannot-start");
    in.choose_disc();
    fs::remove(in.dir / "marble");
    auto missing = in.run({"--play"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("Lanternfield: The game could not be started (error 2): marble is missing.\n"),
              std::string::npos)
        << missing.err;

    fs::copy_file(STANDIN_MARBLE, in.dir / "marble");
    auto crashed = in.run({"--play"}, {"MARBLE_STANDIN_CRASH=1"});
    EXPECT_EQ(crashed.code, 128 + SIGSEGV);
    EXPECT_NE(crashed.err.find("Lanternfield: El juego se cerró por un error (SIGSEGV, acceso a memoria no válido).\n"),
              std::string::npos)
        << crashed.err;
}

}  // namespace

namespace {

TEST(LauncherWindow, FirstStartPresetAndPlayUntilTheGameIsReady) {
    Install in("window-play");
    in.choose_disc();
    // First start: the preset is chosen once; a second start changes nothing.
    auto shot = in.run({"--screenshot", (in.dir / "p").string(), "--page", "x"});
    EXPECT_EQ(shot.code, 0) << shot.err;
    EXPECT_EQ(slurp(in.home / "settings.ini"), "[features]\npreset=enhanced\n");
    EXPECT_NE(slurp(in.home / "launcher.ini").find("[launcher]\npreset_chosen=1\n"), std::string::npos);
    write_file(in.home / "settings.ini", "[features]\npreset=custom\n");
    in.run({"--screenshot", (in.dir / "p").string(), "--page", "x"});
    EXPECT_EQ(slurp(in.home / "settings.ini"), "[features]\npreset=custom\n");

    // A shown window (not screenshot mode): Escape, Right onto Play, Return.
    auto r = in.run({"--press", "xre"}, {"MARBLE_STANDIN_RUN_MS=2000",
                                         "MARBLE_STANDIN_DONE=" + (in.dir / "game-done").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(fs::exists(in.dir / "game-done"));  // the game outlives the launcher
    auto args = in.game_args();
    ASSERT_EQ(args.size(), 11u);
    EXPECT_EQ(args[9], "--ready-file");
    EXPECT_EQ(fs::path(args[10]).parent_path(), in.home / "logs");
    EXPECT_FALSE(fs::exists(args[10]));
    for (int i = 0; i < 300 && !fs::exists(in.dir / "game-done"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(in.dir / "game-done"));
}

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Largest resident size, in MiB, of any program this test has waited for.
long peak_child_mib() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_maxrss / 1024;
}

// The feature list is asked at start-up, before the window is usable: a game
// program that never answers, floods, or leaves a child holding its output
// costs a bounded wait and bounded memory, and the launcher comes up.
TEST(LauncherWindow, AMisbehavingGameProgramCannotHoldTheStart) {
    Install in("features-bound");
    in.choose_disc();
    // A well-behaved game program first: what the launcher itself needs here.
    // One picture of the first page is enough to show the launcher came up.
    const Args one_picture = {"--press", "", "--screenshot", (in.dir / "p").string()};
    ASSERT_EQ(in.run(one_picture).code, 0);
    const long usual = peak_child_mib();
    for (const char* mode : {"hang", "flood", "orphan"}) {
        SCOPED_TRACE(mode);
        const auto start = Clock::now();
        fs::remove(in.dir / "p.png");
        auto r = in.run(one_picture, {std::string("MARBLE_STANDIN_FEATURES=") + mode});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_LT(seconds_since(start), 40.0);  // ten of them the bound
        EXPECT_TRUE(fs::exists(in.dir / "p.png"));
    }
    // An unbounded flood grew by 800 MiB in nine seconds.
    EXPECT_LT(peak_child_mib(), usual + 100);
}

TEST(LauncherWindow, AQuitRequestDuringTheStartEndsTheLauncher) {
    Install in("features-quit");
    in.choose_disc();
    const auto start = Clock::now();
    // SIGTERM after one second, while the stand-in keeps the feature list
    // unanswered; a launcher that did not listen is killed after ten more.
    auto r = testing_support::run(
        "timeout", {"-s", "TERM", "-k", "10", "1", (in.dir / "lanternfield").string()},
        {"LANTERN_FIELD_FIRST_HOME=" + in.home.string(), "MARBLE_STANDIN_FEATURES=hang", "SDL_VIDEO_DRIVER=offscreen",
         "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(r.code, 124) << r.err;  // ended by the TERM signal, not by the kill
    EXPECT_LT(seconds_since(start), 6.0);
}

// The other disc is found beside the chosen one; whatever lies there must not
// hold the start or fill the memory.
TEST(DirectPlay, AnOtherDiscThatIsAFifoOrHugeIsPassedOver) {
    Install in("other-disc");
    in.choose_disc();
    const fs::path other = in.dir / "discs" / "disc2" / "game.cue";
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"FIFO", [&] { ::mkfifo(other.c_str(), 0644); }},
        {"huge cue sheet",
         [&] {
             write_file(other, "FILE \"");
             fs::resize_file(other, 1ull << 30);  // sparse: a gigabyte without a line break
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(other.parent_path());
        fs::create_directories(other.parent_path());
        make();
        const auto start = Clock::now();
        auto r = testing_support::run("timeout", {"20", (in.dir / "lanternfield").string(), "--play"},
                                      {"LANTERN_FIELD_FIRST_HOME=" + in.home.string(),
                                       "MARBLE_STANDIN_RECORD=" + (in.dir / "game-args").string(),
                                       "MARBLE_STANDIN_RUN_MS=0", "SDL_VIDEO_DRIVER=offscreen",
                                       "ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_LT(seconds_since(start), 5.0);
        EXPECT_EQ(in.game_args(), in.expected(in.disc().string()));  // no --extra-disc
    }
    EXPECT_LT(peak_child_mib(), 400);  // reading a gigabyte whole took two

    // The chosen disc's own sheet, huge: not a disc, so not set up.
    write_file(in.disc(), "FILE \"");
    fs::resize_file(in.disc(), 1ull << 30);
    auto r = in.run({"--play"});
    EXPECT_EQ(r.code, 1);
    EXPECT_LT(peak_child_mib(), 400);
}

}  // namespace
