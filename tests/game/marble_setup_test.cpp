// The setup state and the home page with the stand-in preparer: the start-up
// check, the preparer's command lines, their follow-up, the language bubble,
// the probe, HD audio and the dialog callback.
#include "game/marble_setup.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_timer.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "game/setup_files.h"
#include "game/setup_state.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "standins/audio_donors.h"
#include "tests/support/disc_images.h"
#include "tests/support/drawn_texts.h"
#include "tests/support/fifo.h"
#include "tests/support/no_file_chooser.h"
#include "tests/support/page_frames.h"

namespace fs = std::filesystem;
using namespace testing_support;
using game::SetupPurpose;
using game::Utf8;

namespace {

struct Setup : ::testing::Test {
    std::unique_ptr<PageFrames> f;
    std::unique_ptr<ScopedEnv> step, record;
    fs::path record_file;

    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        f = std::make_unique<PageFrames>("setup-" + name);
        f->install(STANDIN_PREPARER, "preparar-juego");
        record_file = f->root / "preparer-args";
        step = std::make_unique<ScopedEnv>("PREPARAR_STANDIN_STEP_MS", "10");
        record = std::make_unique<ScopedEnv>("PREPARAR_STANDIN_RECORD", record_file.string());
    }
    void TearDown() override {
        game::ShutdownMarbleSetup();
        gate_env.reset();
        f.reset();
    }

    // Runs started from here wait halfway until let_go(), so a test can look
    // at one under way however slow the machine (a 10 ms step is soon over).
    std::unique_ptr<ScopedEnv> gate_env;
    void hold_runs() {
        fs::remove(f->root / "gate");
        gate_env.reset();  // first, so the old one's restore cannot undo the new one
        gate_env = std::make_unique<ScopedEnv>("PREPARAR_STANDIN_HOLD", (f->root / "gate").string());
    }
    void let_go() { write_file(f->root / "gate", "go"); }

    // Static members convert to the plain function pointer that until_followed_up takes, so a test
    // can name a page by one word.
    static void home(const launcher::PageContext& ctx) { game::DrawMarbleHome(ctx); }
    static void files(const launcher::PageContext& ctx) { game::DrawMarbleFiles(ctx); }
    // ShutdownMarbleSetup empties the reference, so after one a test must draw a frame before it
    // calls this again. The result is looked up afresh on each call and follows the new state.
    game::SetupState& state() { return *game::SetupStateRef(); }

    // Draws the page until the run it started has been followed up.
    void until_followed_up(void (*page)(const launcher::PageContext&) = home) {
        // Both conditions are needed: a page that has started nothing is not busy either, so
        // finished is what tells a completed follow-up apart. A failed ASSERT leaves just this
        // helper, and the calling test goes on to its own checks.
        ASSERT_TRUE(f->frames_until(page, [&] { return state().finished && !game::MarbleSetupBusy(); }));
    }
    // Each recorded run's arguments.
    std::vector<std::vector<std::string>> runs() {
        // A record is a run's arguments, each closed by a NUL, then a newline. For "a\0b\0\n" the
        // marker is found at 3, the cut keeps the four bytes up to the last NUL, and the next
        // search starts at 5. A record still being written has no marker yet and is left out.
        std::vector<std::vector<std::string>> out;
        // The length 2 is passed because a string built from the literal alone would stop at its
        // leading NUL and be empty.
        const std::string all = slurp(record_file), end_of_run("\0\n", 2);
        for (size_t start = 0, end; (end = all.find(end_of_run, start)) != std::string::npos; start = end + 2)
            out.push_back(split_nul(all.substr(start, end + 1 - start)));
        return out;
    }
    // Both HD-audio donors where a preparation leaves them.
    void write_donors() {
        // Call this after a frame, since it touches the setup state. The files are written before
        // the time is cleared, so that the next look at the audio, now due at once, finds both.
        const fs::path se = f->home / "audio-hd" / "MARBLE2" / "SE";
        write_file(se / "0042.WAV", standin::donor_bytes(0, 31020));
        write_file(se / "0045.WAV", standin::donor_bytes(1, 23340));
        state().next_audio_check = 0;
    }
    // The contents do not matter to these tests: a file at this path is enough for MODO HD to
    // offer its switch instead of an installation.
    void write_hd_pack() { write_file(f->base / "hd-resources" / "hd-pack.lfpk", "pack"); }
    // The value drawn on the bubble titled title in the last frame, with its colour.
    static std::pair<std::string, unsigned> bubble_value(const DrawnTexts& drawn, const std::string& title) {
        // Goes backwards so that the latest drawing wins, and takes the text drawn right after the
        // title as its value. With two texts, i is 1 on the single pass: texts[0] is compared and
        // texts[1] returned. Fewer than two texts skip the loop.
        for (size_t i = drawn.texts.size(); i-- > 1;)
            if (drawn.texts[i - 1].first == title) return drawn.texts[i];
        // A title that was not drawn gives an empty text and colour 0.
        return {};
    }
    // The runs that prepare something: the PC-edition probe may look around at
    // any time the page is not busy, and its record may land before or after
    // the run a test looks for.
    std::vector<std::vector<std::string>> preparations() {
        // The runs are moved out of a vector that runs() has just built, so nothing shared is
        // changed. The test for an empty run comes before r[0], which would otherwise read past
        // its end.
        std::vector<std::vector<std::string>> out;
        for (auto& r : runs())
            if (r.empty() || r[0] != "find-pc") out.push_back(std::move(r));
        return out;
    }
};

TEST_F(Setup, DiscsBesideTheLauncherArePreparedOnTheFirstStart) {
    write_cue_disc(f->base / "roms" / "Marble Wars (Disc 1).cue", {});
    hold_runs();
    f->frame(home);
    EXPECT_TRUE(game::MarbleSetupBusy());
    EXPECT_EQ(state().progress.substr(0, 4), "0 % ");
    let_go();
    until_followed_up();
    const std::vector<std::string> expected = {"prepare",     "--home", Utf8(f->home), "--program", Utf8(f->base),
                                               "--language", "es",     "--folder",    Utf8(f->base / "roms")};
    ASSERT_EQ(preparations().size(), 1u);
    EXPECT_EQ(preparations()[0], expected);
    EXPECT_FALSE(state().failed);
    EXPECT_EQ(state().message,
              "Juego preparado. Ya puedes jugar. Para el mod HD, añade tu edición de PC en Opciones.");
    EXPECT_EQ(state().progress, "");
    ASSERT_EQ(f->used.size(), 1u);
    EXPECT_EQ(f->used[0], Utf8(game::LanguageDisc(f->base, 0)));
    EXPECT_NE(slurp(f->home / "launcher.ini").find("[marble]\nsetup_source=\n"), std::string::npos);
    EXPECT_TRUE(game::PreparedContentOk(f->home, f->base));
    for (int i = 0; i < 5; ++i) f->frame(home);
    EXPECT_EQ(preparations().size(), 1u) << "the start-up check runs once";
}

// The folder's lock and the unfinished mark live in "cache": one that is a
// link elsewhere gets neither through it, and the run still starts.
TEST_F(Setup, ACacheThatIsALinkGetsNothingThroughItAndTheRunStarts) {
    const fs::path elsewhere = f->root / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, f->home / "cache");
    write_cue_disc(f->base / "roms" / "disc.cue", {});
    f->frame(home);
    ASSERT_TRUE(state().preparer);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    until_followed_up();
    EXPECT_FALSE(state().failed) << state().message;
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(fs::is_symlink(f->home / "cache"));
}

// Two situations that must stay quiet: a roms folder that holds no disc, and a prepared disc whose
// list agrees with what is on the disk.
TEST_F(Setup, NothingStartsWithoutDiscsOrWithFreshContent) {
    write_file(f->base / "roms" / "notes.txt", "no discs here");
    for (int i = 0; i < 3; ++i) f->frame(home);
    EXPECT_TRUE(preparations().empty());
    // The start-up check runs once per state, so the second half needs a new state to be checked
    // at all.
    game::ShutdownMarbleSetup();

    write_file(f->base / "VERSION", "7\n");
    write_cue_disc(game::LanguageDisc(f->base, 0), {});
    // The first line repeats VERSION, and the P line holds a size and a path relative to the
    // program folder. The size is taken from the file just written, so the list agrees with the
    // disk and no refresh is due.
    write_file(f->home / "prepared-health.txt", "7\nP\t" + std::to_string(fs::file_size(game::LanguageDisc(f->base, 0))) +
                                                    "\tgame/disc1-es/game.cue\n");
    for (int i = 0; i < 3; ++i) f->frame(home);
    EXPECT_TRUE(preparations().empty()) << slurp(record_file);
}

// Content prepared under another VERSION is refreshed in place, without asking for a source, and
// the disc the player had chosen stays the chosen one.
TEST_F(Setup, StaleContentIsRefreshedAndTheChosenDiscExaminedAgain) {
    write_file(f->base / "VERSION", "8\n");
    write_cue_disc(game::LanguageDisc(f->base, 1), {});
    // Disc 2 makes the set whole. Without it the refresh would end as failed and not say that the
    // game can be played.
    write_cue_disc(f->base / "game" / "disc2" / "game.cue", {.disc = '2'});
    // The list begins with 7 where VERSION says 8, which makes the content stale.
    write_file(f->home / "prepared-health.txt", "7\nP\t1\tgame/disc1/game.cue\n");
    // This differs from the disc of the current language, so the check of f->used below tells
    // whether the player's choice was kept or replaced.
    f->launcher_ini.set("game", "disc", "/chosen/game.cue");
    f->frame(home);
    until_followed_up();
    ASSERT_EQ(preparations().size(), 1u);
    // A refresh works on what is already prepared, so its command line has neither a language nor
    // a source.
    EXPECT_EQ(preparations()[0], (std::vector<std::string>{"refresh-prepared", "--home", Utf8(f->home), "--program",
                                                    Utf8(f->base)}));
    EXPECT_EQ(state().message, "Contenido preparado actualizado. Ya puedes jugar.");
    EXPECT_EQ(f->used, std::vector<std::string>{"/chosen/game.cue"});
    EXPECT_TRUE(game::PreparedContentOk(f->home, f->base));
}

// A list that cannot be read (a FIFO in its place) fails the check, but a quit
// already on its way starts nothing: the run would outlive the launcher.
TEST_F(Setup, AnUnreadableListRefreshesUnlessTheLauncherIsQuitting) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
    write_file(f->base / "VERSION", "8\n");
    write_cue_disc(game::LanguageDisc(f->base, 0), {});
    FifoGuard fifo(f->home / "prepared-health.txt");
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    ASSERT_TRUE(SDL_PushEvent(&quit));
    for (int i = 0; i < 3; ++i) f->frame(home);
    EXPECT_FALSE(game::MarbleSetupBusy());
    EXPECT_TRUE(preparations().empty()) << slurp(record_file);

    // Had the launcher not quit after all, the check is still to come.
    SDL_FlushEvent(SDL_EVENT_QUIT);
    hold_runs();
    f->frame(home);
    EXPECT_TRUE(game::MarbleSetupBusy());
    EXPECT_FALSE(fifo.waited());
    let_go();
    until_followed_up();
    SDL_Quit();
    ASSERT_EQ(preparations().size(), 1u);
    EXPECT_EQ(preparations()[0][0], "refresh-prepared");
    EXPECT_TRUE(game::PreparedContentOk(f->home, f->base)) << "the run put a list in the FIFO's place";
}

// A run that fails with an error of its own has that text shown, not the general message used when
// the preparer ends without saying why. No disc is handed to the launcher.
TEST_F(Setup, AFailingRunShowsItsErrorLine) {
    write_cue_disc(f->base / "roms" / "broken.cue", {});
    f->frame(home);
    until_followed_up();
    EXPECT_TRUE(state().failed);
    EXPECT_EQ(state().message, "El disco está dañado o no es de Marble Wars.");
    EXPECT_TRUE(f->used.empty());
}

// With the program gone the start itself fails, and the state must end up finished and failed
// within that one frame, with no process whose end could be waited for.
TEST_F(Setup, APreparerThatCannotStartSaysSo) {
    fs::remove(f->base / "preparar-juego");
    // The disc lies two folders down under discos, so the search must look below the first level
    // and in more than roms.
    write_cue_disc(f->base / "discos" / "a" / "b" / "disc.cue", {});
    f->frame(home);
    EXPECT_FALSE(game::MarbleSetupBusy());
    EXPECT_TRUE(state().failed);
    EXPECT_TRUE(state().finished);
    EXPECT_FALSE(state().message.empty());
}

TEST_F(Setup, APcEditionBringsTheHdModWithItsSettings) {
    write_file(f->base / "roms" / "marble-pc.iso", "pc");
    // Both settings are stored before the first frame, because that frame already starts the run
    // that uses the language.
    f->launcher_ini.set("marble", "language", "ja");
    f->settings.set("features", "preset", "enhanced");
    f->frame(home);
    until_followed_up();
    // Counting from 0, the arguments are prepare, --home and its path, --program and its path,
    // --language, and then the language at 6.
    EXPECT_EQ(preparations()[0][6], "ja");
    EXPECT_EQ(state().message, "Juego y mod HD preparados. Ya puedes jugar.");
    const std::string settings = slurp(f->home / "settings.ini");
    // The preset was "enhanced" and becomes "custom", because the follow-up has changed single
    // settings. The file is read rather than f->settings, so this also shows that they were saved.
    for (const char* line : {"preset=custom\n", "pc_hd_backgrounds=0\n", "pc_hd_portraits=0\n", "hd_preload=1\n"})
        EXPECT_NE(settings.find(line), std::string::npos) << line;
    EXPECT_EQ(settings.find("presentation_mode"), std::string::npos) << "only an HD-mod run turns it on";
    EXPECT_TRUE(f->used.empty()) << "no Japanese disc was prepared";
}

// A press moves to the next language that has a prepared disc, wrapping past those without one,
// then saves the choice and hands that disc over.
TEST_F(Setup, TheLanguageBubbleCyclesThroughPreparedDiscsOnly) {
    write_file(f->base / "VERSION", "");
    write_cue_disc(game::LanguageDisc(f->base, 1), {});
    f->frame(home);
    // The language stays at 0 although just disc 1 is prepared: drawing the page does not change a
    // choice, a press does.
    EXPECT_EQ(state().language, 0);
    f->press(home, {"language"});
    EXPECT_EQ(state().language, 1);
    EXPECT_EQ(f->launcher_ini.get("marble", "language"), "en");
    // The line above reads the value in memory, this one the file, so a choice that was never
    // saved would be caught.
    EXPECT_NE(slurp(f->home / "launcher.ini").find("language=en"), std::string::npos);
    ASSERT_EQ(f->used.size(), 1u);
    EXPECT_EQ(f->used[0], Utf8(game::LanguageDisc(f->base, 1)));
    f->press(home, {"language"});
    EXPECT_EQ(state().language, 1) << "the only prepared language stays";
    // Landing on the same language still hands its disc to the launcher again, so the list grows
    // from one to two.
    EXPECT_EQ(f->used.size(), 2u);

    write_cue_disc(game::LanguageDisc(f->base, 2), {});
    f->press(home, {"language"});
    EXPECT_EQ(state().language, 2);
    EXPECT_EQ(f->used.back(), Utf8(game::LanguageDisc(f->base, 2)));
    // From 2 the search wraps to 0, finds no disc there, and stops at 1.
    f->press(home, {"language"});
    EXPECT_EQ(state().language, 1) << "Spanish is skipped";

    f->running = true;
    f->press(home, {"language"});
    EXPECT_EQ(state().language, 1) << "disabled while the game runs";
}

// Follows three switches and an audio run, to show which of them turn the preset into "custom" and
// which leave it as it was.
TEST_F(Setup, TextBubbleAndHdAudioToggleTheirSettings) {
    write_file(f->base / "VERSION", "");
    f->frame(home);
    f->press(home, {"text"});
    // The setting was absent before the press and now is "0", so absent counts as on. The same
    // press also turns the presentation on and makes the preset "custom".
    EXPECT_EQ(f->settings.get("features", "text_style"), "0");
    EXPECT_EQ(f->settings.get("features", "presentation_mode"), "1");
    EXPECT_EQ(f->settings.get("features", "preset"), "custom");
    f->press(home, {"text"});
    EXPECT_EQ(f->settings.get("features", "text_style"), "1");

    const fs::path se = f->home / "audio-hd" / "MARBLE2" / "SE";
    // Ten bytes under a donor's name are not a donor: AudioReady answers 0, so a file merely being
    // there is not enough.
    write_file(se / "0042.WAV", std::string(10, 'x'));
    state().next_audio_check = 0;
    EXPECT_EQ(game::AudioReady(f->context(), state()), 0);
    fs::remove_all(f->home / "audio-hd");
    // The text presses had left the preset at "custom". A different value lets the last check see
    // whether the audio switch touches it.
    f->settings.set("features", "preset", "pure");
    write_file(f->base / "marble-pc.iso", "pc");
    // The source is a fixed character buffer in the state, filled as the page would. The size
    // limit makes snprintf end it with a NUL whatever the length of the path.
    std::snprintf(state().audio_source, sizeof state().audio_source, "%s", Utf8(f->base / "marble-pc.iso").c_str());
    game::StartPrepare(f->context(), state(), SetupPurpose::Audio);
    until_followed_up();
    // An audio run has its own verb, takes its source from audio_source and has no --language.
    EXPECT_EQ(preparations().back(), (std::vector<std::string>{"prepare-audio", "--home", Utf8(f->home), "--program",
                                                        Utf8(f->base), "--rom", Utf8(f->base / "marble-pc.iso")}));
    EXPECT_EQ(state().message, "Audio HD preparado. Actívalo desde Inicio.");
    EXPECT_EQ(f->launcher_ini.get("marble", "audio_source"), Utf8(f->base / "marble-pc.iso"));
    // 2 means ready: the press that follows can now flip the switch instead of starting a
    // preparation.
    EXPECT_EQ(game::AudioReady(f->context(), state()), 2);
    f->press(home, {"audio-hd"});
    EXPECT_EQ(f->settings.get("features", "pc_hd_audio"), "1");
    EXPECT_EQ(f->settings.get("features", "preset"), "pure") << "the audio switch leaves the preset alone";
}

// Every bubble's choice that could not be written is said under the bubbles,
// naming its file, until a save works; nothing is written meanwhile.
TEST_F(Setup, AFailedSaveOfABubbleIsSaidUntilASaveWorks) {
    // The files written here make all four bubbles usable: a second language to move to, the HD
    // pack for MODO HD and both donors for AUDIO HD. The donors come after the first frame because
    // writing them touches the state.
    write_file(f->base / "VERSION", "");
    write_cue_disc(game::LanguageDisc(f->base, 1), {});
    write_hd_pack();
    f->frame(home);
    write_donors();
    const unsigned danger = ui::palette().danger;
    struct Case {
        const char* bubble;
        const char* file;
    };
    for (const Case& c : {Case{"language", "launcher.ini"}, Case{"text", "settings.ini"}, Case{"hd", "settings.ini"},
                          Case{"audio-hd", "settings.ini"}}) {
        const std::string line = std::string("No se pudo guardar ") + c.file + ".";
        // Read before the press, so the comparison below shows whether the failed save or a later
        // frame altered the file.
        const std::string before = slurp(f->home / c.file);
        DrawnTexts drawn;
        // Refusing the step before the rename makes the save fail while the old file is still in
        // place under its name.
        platform::test_hooks::before_rename = [] { return false; };
        f->press(home, {c.bubble});
        // The hook is taken off before the next frame is drawn, so a retry made behind the
        // player's back would now succeed and change the file, and the comparison with before
        // would catch it.
        platform::test_hooks::before_rename = nullptr;
        f->frame(home);
        EXPECT_TRUE(drawn.has(line, danger)) << c.bubble << "\n" << drawn.all();
        EXPECT_EQ(slurp(f->home / c.file), before) << c.bubble << ": nothing retried";
        // Without clearing, the line kept from the previous frame would satisfy the next check.
        drawn.clear();
        f->frame(home);
        EXPECT_TRUE(drawn.has(line, danger)) << c.bubble << ": until a save works";
        // The same bubble is pressed with saving possible again. Its success must clear the line
        // before the next case looks for its own.
        f->press(home, {c.bubble});
        drawn.clear();
        f->frame(home);
        EXPECT_FALSE(drawn.has(line)) << c.bubble;
    }
}

// A new player with no discs is shown the way in under the bubbles, with a
// button to the options page, and only while nothing else is going on or said.
TEST_F(Setup, ANewPlayerIsShownTheWayInOnlyWhileNothingElseIsSaid) {
    // Checks the hint with nothing going on, then with one obstacle at a time, and at the end
    // during and after a real run.
    write_file(f->base / "VERSION", "");
    DrawnTexts drawn;
    f->frame(home);
    EXPECT_TRUE(drawn.has(game::kFirstSteps, ui::palette().text_dim)) << drawn.all();
    f->press(home, {"Ir a Opciones"});
    EXPECT_EQ(f->options_opened, 1);

    // The function puts its obstacle in place for true and takes it away for false, so that each
    // case leaves the page as the next one expects it.
    struct Case {
        const char* what;
        std::function<void(bool)> set;
    };
    const Case cases[] = {
        {"the game runs", [&](bool on) { f->running = on; }},
        {"an outcome is said", [&](bool on) { state().message = on ? "Preparación cancelada." : ""; }},
        {"a save failed", [&](bool on) { state().save_error = on ? "No se pudo guardar settings.ini." : ""; }},
        {"a disc is prepared",
         [&](bool on) {
             // One prepared language disc is enough to hide the hint, even with no disc 2.
             // Removing the game folder brings it back.
             if (on) write_cue_disc(game::LanguageDisc(f->base, 1), {});
             else fs::remove_all(f->base / "game");
         }},
    };
    // The hint is checked again after each obstacle is lifted. That shows it was hidden by this
    // obstacle and not by one left over from before.
    for (const Case& c : cases) {
        c.set(true);
        drawn.clear();
        f->frame(home);
        EXPECT_FALSE(drawn.has(game::kFirstSteps)) << c.what;
        c.set(false);
        drawn.clear();
        f->frame(home);
        EXPECT_TRUE(drawn.has(game::kFirstSteps)) << "after " << c.what;
    }

    // A run under way, then the set it made.
    const fs::path hold = f->root / "hold";
    ScopedEnv held("PREPARAR_STANDIN_HOLD", hold.string());
    write_cue_disc(f->base / "disc.cue", {});
    std::snprintf(state().source, sizeof state().source, "%s", Utf8(f->base / "disc.cue").c_str());
    // Started by hand, because the start-up check of this state was already used up by the first
    // frame.
    game::StartPrepare(f->context(), state(), SetupPurpose::Game);
    drawn.clear();
    f->frame(home);
    EXPECT_FALSE(drawn.has(game::kFirstSteps)) << "a run is under way";
    write_file(hold, "go");
    until_followed_up();
    drawn.clear();
    // The outcome message hides the hint by itself. It is cleared so that the prepared set is what
    // keeps the hint away here.
    state().message.clear();
    f->frame(home);
    EXPECT_FALSE(drawn.has(game::kFirstSteps)) << "the set is prepared";
}

// Nothing is stored as audio source, so the preparer is started without one and its failure is
// what the page says.
TEST_F(Setup, AnAudioRunWithoutThePcEditionFails) {
    write_file(f->base / "VERSION", "");
    f->frame(home);
    game::StartPrepare(f->context(), state(), SetupPurpose::Audio);
    until_followed_up();
    // The five are prepare-audio, --home and its path, --program and its path.
    EXPECT_EQ(preparations().back().size(), 5u) << "no source, no discs folder";
    EXPECT_TRUE(state().failed);
    EXPECT_EQ(state().message, "No se encontró tu edición de PC.");
}

// Sources stored in launcher.ini are probed and handed to the preparer: one
// written as a network path is dropped as if none were stored, even where the
// system would read it as a local one ("///tmp/..." on Linux).
TEST_F(Setup, StoredSourcesMustBeLocalPaths) {
    // Both files exist, so what is refused below is refused for the way its path is written and
    // not because it is missing.
    write_file(f->base / "marble.iso", "iso");
    write_file(f->base / "marble-pc.iso", "pc");
    // The path already begins with a slash, so two more give three in a row.
    f->launcher_ini.set("marble", "setup_source", "//" + Utf8(f->base / "marble.iso"));
    f->launcher_ini.set("marble", "audio_source", Utf8(f->base / "marble-pc.iso"));
    // The stored sources are read when the state is made, which is why they are set before this
    // first frame.
    f->frame(files);
    EXPECT_STREQ(state().source, "");
    EXPECT_EQ(std::string(state().audio_source), Utf8(f->base / "marble-pc.iso"));
}

// A probe runs if there is something to look at and its time has come. Its answer is kept, and the
// next one is put off.
TEST_F(Setup, TheProbeAsksForAPcEditionAtMostEvery15Seconds) {
    write_file(f->base / "VERSION", "");
    f->frame(files);
    EXPECT_EQ(state().probe, nullptr) << "nothing to look at";
    EXPECT_FALSE(state().pc_found);

    write_file(f->base / "roms" / "marble-PC.zip", "pc");
    // Zero makes the next probe due at once, as the frame above may have set a later time.
    state().next_probe = 0;
    ASSERT_TRUE(f->frames_until(files, [&] { return state().pc_found; }));
    // Read from runs(), because preparations() leaves out the probe's records.
    EXPECT_EQ(runs().back(), (std::vector<std::string>{"find-pc", "--folder", Utf8(f->base / "roms")}));
    const size_t probes = runs().size();
    for (int i = 0; i < 5; ++i) f->frame(files);
    EXPECT_EQ(runs().size(), probes);
    // More than 10 of the 15 seconds must still lie ahead, which leaves the frames since the probe
    // almost 5 seconds to be drawn in.
    EXPECT_GT(state().next_probe, SDL_GetTicks() + 10000);
}

// Plays the dialog's answers without opening one: failed, cancelled, too long, given while the
// game runs, and accepted.
TEST_F(Setup, ADialogChoiceStartsARunUnlessTheGameRuns) {
    write_file(f->base / "VERSION", "");
    f->frame(files);
    // Puts the state where an open dialog would have it, then calls the callback directly. The
    // inner block gives the mutex back first, because a std::mutex cannot be taken again by the
    // thread that holds it.
    auto answer = [&](const char* const* list, SetupPurpose purpose) {
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            state().dialog_open = true;
            state().pick_purpose = purpose;
        }
        // The callback gets a heap copy of the shared pointer and deletes it, so each answer needs
        // a new one.
        game::Picked(new std::shared_ptr<game::SetupState>(game::SetupStateRef()), list, 0);
        EXPECT_FALSE(state().dialog_open);
    };
    answer(nullptr, SetupPurpose::Game);  // the dialog failed
    // SDL reports a cancelled dialog as a list whose first entry is null, and a failed one as no
    // list at all.
    const char* cancelled[] = {nullptr};
    answer(cancelled, SetupPurpose::Game);
    f->frame(files);
    // No record file means that nothing was started, not even a probe.
    EXPECT_FALSE(fs::exists(record_file));

    // The path has 2048 characters and would need one more byte for its NUL. It is refused whole:
    // a shortened path would name another file.
    const std::string too_long = "/" + std::string(2047, 'a');
    const char* long_list[] = {too_long.c_str(), nullptr};
    answer(long_list, SetupPurpose::Game);
    f->frame(files);
    EXPECT_FALSE(fs::exists(record_file));
    EXPECT_EQ(state().source[0], '\0');

    // Spaces in the folder and file name show that the path reaches the preparer as one argument.
    const fs::path disc = write_cue_disc(f->root / "mis discos" / "disc 1.cue", {});
    const std::string chosen = Utf8(disc);
    const char* list[] = {chosen.c_str(), nullptr};
    f->running = true;
    answer(list, SetupPurpose::Game);
    f->frame(files);
    EXPECT_FALSE(fs::exists(record_file)) << "kept, not started, while the game runs";
    EXPECT_EQ(std::string(state().source), chosen);

    f->running = false;
    // The same answer is given once more, now with the game stopped, and this time it starts the
    // run.
    answer(list, SetupPurpose::Game);
    f->frame(files);
    until_followed_up(files);
    ASSERT_FALSE(preparations().empty());
    EXPECT_EQ(preparations().back(), (std::vector<std::string>{"prepare", "--home", Utf8(f->home), "--program", Utf8(f->base),
                                                        "--language", "es", "--rom", chosen}));
    // A source picked by the player is stored, unlike the folder found by the start-up check.
    EXPECT_EQ(f->launcher_ini.get("marble", "setup_source"), chosen);
}

// The state is shared with a dialog that may answer after the page has let go of it. That answer
// must neither start a run nor show up in the next state.
TEST_F(Setup, ASecondDialogRequestAndALateAnswerChangeNothing) {
    write_file(f->base / "VERSION", "");
    f->frame(files);
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().dialog_open = true;
    }
    game::PickSource(f->context(), state(), SetupPurpose::Audio);
    // The refused request was for Audio, so a pick_purpose still at Game shows that it changed
    // nothing.
    EXPECT_EQ(state().pick_purpose, SetupPurpose::Game) << "no second dialog";

    auto* late = new std::shared_ptr<game::SetupState>(game::SetupStateRef());
    // A weak pointer watches the old state without keeping it alive, so the two checks see exactly
    // who still holds it.
    std::weak_ptr<game::SetupState> watch = *late;
    game::ShutdownMarbleSetup();
    EXPECT_FALSE(game::SetupStateRef());
    EXPECT_FALSE(watch.expired()) << "the dialog's reference keeps the state alive";
    const char* list[] = {"/some/disc.cue", nullptr};
    game::Picked(late, list, 0);
    // The callback has dropped the last reference, so the old state is freed.
    EXPECT_TRUE(watch.expired());
    // This frame makes a new state, and the late answer must not be found in it.
    f->frame(files);
    EXPECT_FALSE(fs::exists(record_file));
    EXPECT_EQ(state().source[0], '\0');
}

// A process that has ended and been reaped, or is a zombie waiting for its
// new parent to reap it.
bool gone(pid_t pid) {
    // Signal 0 delivers nothing and just tests whether the process can be signalled. A zombie
    // still passes this test, hence the look at its state below.
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or parentheses, so the
    // last ')' is the one that ends it.
    const size_t close = text.rfind(')');
    // In "4242 (sh) Z 1" the ')' is at 8 and the state letter at 10. If the process vanished after
    // the test above, the text is empty and the answer is false. The next poll then settles it
    // through kill.
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Ending a process takes a moment, so this asks up to 500 times, 10 ms apart, about 5 seconds in
// all. An empty list counts as gone, so callers first check that they hold two processes.
bool all_gone(const std::vector<pid_t>& pids) {
    for (int i = 0; i < 500; ++i) {
        if (std::all_of(pids.begin(), pids.end(), gone)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The hanging stand-in's own process and its helper's, once it wrote them.
std::vector<pid_t> hung_pids(const fs::path& file) {
    // Waits up to about 5 seconds for the file. If it does not come the list is empty, and the
    // callers' check for two processes fails.
    for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file);
    std::vector<pid_t> pids;
    for (long pid; in >> pid;) pids.push_back(pid_t(pid));
    return pids;
}

TEST_F(Setup, ARunThatLeftNothingPreparedIsNoSuccess) {
    struct Case {
        const char* outcome;
        const char* what;
        const char* message;
    };
    for (const Case& c :
         {Case{"nothing", "exit 0, nothing written", "No se pudo preparar el juego. Abre la carpeta de registros en Opciones."},
          Case{"silent-fail", "exit 4, no output",
               "No se pudo preparar el juego (código 4). Consulta logs/preparar-juego.log en la carpeta de registros "
               "(Opciones)."}}) {
        ScopedEnv outcome("PREPARAR_STANDIN_OUTCOME", c.outcome);
        game::ShutdownMarbleSetup();
        write_cue_disc(f->base / "roms" / "disc.cue", {});
        f->frame(home);
        // The stand-in may already have ended here, so only the start is asked for.
        ASSERT_TRUE(state().preparer) << c.what;
        until_followed_up();
        EXPECT_TRUE(state().failed) << c.what;
        EXPECT_EQ(state().message, c.message) << c.what;
        EXPECT_TRUE(f->used.empty()) << c.what;
    }
}

// A folder that cannot be written, as on a read-only medium: for root (whom
// no permission bits stop) a read-only bind mount of the folder over itself,
// for anyone else its write bits taken away. made is false when neither works.
struct ReadOnlyFolder {
    fs::path at;
    bool mounted = false, made = false;
    explicit ReadOnlyFolder(fs::path folder) : at(std::move(folder)) {
        const std::string q = "'" + at.string() + "'";
        if (::geteuid() != 0) {
            made = ::chmod(at.c_str(), 0555) == 0;
        } else if (std::system(("mount --bind " + q + " " + q + " 2>/dev/null").c_str()) == 0) {
            mounted = true;
            made = std::system(("mount -o remount,bind,ro " + q + " 2>/dev/null").c_str()) == 0;
        }
    }
    // Detached even while a program started there is still going away.
    ~ReadOnlyFolder() {
        if (mounted) std::system(("umount -l '" + at.string() + "'").c_str());
        else if (made) ::chmod(at.c_str(), 0755);
    }
};

// A failed run is told by its last ERROR line, however much it wrote before
// it, and never by its progress; one that said nothing because the install
// folder cannot be written is told so, with the folder named.
TEST_F(Setup, AFailedRunIsToldByItsLastErrorLineNotItsProgress) {
    write_file(f->base / "VERSION", "");
    write_cue_disc(f->root / "roms" / "disc.cue", {});
    {
        ScopedEnv outcome("PREPARAR_STANDIN_OUTCOME", "flood");
        f->frame(home);
        ASSERT_TRUE(state().preparer);
        until_followed_up();
        EXPECT_TRUE(state().failed);
        EXPECT_EQ(state().message, "El disco 2 no se puede leer.");
        EXPECT_GT(fs::file_size(f->home / "logs" / "preparar-juego.log"), 8u * 1024 * 1024);
    }
    {
        game::ShutdownMarbleSetup();
        ReadOnlyFolder install(f->base);
        if (!install.made) GTEST_SKIP() << "no read-only folder could be made here";
        f->frame(home);
        ASSERT_TRUE(state().preparer);
        until_followed_up();
        EXPECT_TRUE(state().failed);
        EXPECT_EQ(state().message, "No se pudo preparar el juego: no se puede escribir en la carpeta del launcher (" +
                                       Utf8(f->base) + "), donde van los discos preparados.");
        DrawnTexts drawn;
        f->frame(home);
        EXPECT_TRUE(drawn.has(state().message, ui::palette().danger)) << drawn.all();
        game::ShutdownMarbleSetup();  // the probe too, which runs in the folder
    }
}

// The preparer's log is always a fresh file in a real "logs" folder: what was
// left at its name, or a "logs" that is a link, is never written through.
TEST_F(Setup, NothingAtThePreparersLogIsWrittenThrough) {
    const fs::path outside = f->root / "outside";
    write_file(outside / "victim", "keep");
    fs::create_directories(outside / "folder");
    const fs::path logs = f->home / "logs", log = logs / "preparar-juego.log";
    struct Case {
        const char* what;
        fs::path link_from, link_to;  // a link to make; none for the FIFO
    };
    for (const Case& c : {Case{"log: link to a file outside", log, outside / "victim"},
                          Case{"log: dangling link", log, outside / "absent"},
                          Case{"log: link into a folder outside", log, outside / "folder" / "preparar-juego.log"},
                          Case{"log: FIFO", {}, {}},
                          Case{"logs: link to a folder outside", logs, outside / "folder"}}) {
        game::ShutdownMarbleSetup();
        // remove_all deletes a link itself and not what it points to, so clearing up after the
        // earlier cases leaves the outside folder as it was.
        fs::remove_all(logs);
        fs::create_directories(logs);
        if (c.link_from.empty()) {
            // Opening a FIFO to write blocks while nobody reads it, so a preparer that opened this
            // one would not come to an end.
            ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0) << c.what;
        } else {
            // The folder just made holds the name that the link needs, and being empty it can be
            // removed.
            if (c.link_from == logs) fs::remove(logs);
            fs::create_symlink(c.link_to, c.link_from);
        }
        write_cue_disc(f->base / "roms" / "disc.cue", {});
        f->frame(home);
        ASSERT_TRUE(state().preparer) << c.what;
        until_followed_up();
        EXPECT_EQ(slurp(outside / "victim"), "keep") << c.what;
        // symlink_status looks at the name itself without following it, so anything created at the
        // dangling link's target is noticed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "absent"))) << c.what;
        EXPECT_TRUE(fs::is_empty(outside / "folder")) << c.what;
        // In the last case the link stood at logs itself, and the empty outside folder is the
        // proof. In the others a real file must now hold the log.
        if (c.link_from != logs) {
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(log))) << c.what;
            EXPECT_NE(slurp(log).find("PROGRESS 100"), std::string::npos) << c.what;
        }
        // Without a prepared set or its lists, the next case's start-up check again finds work to
        // do.
        fs::remove_all(f->base / "game");
        for (const char* list : {"prepared-health.txt", "prepared-release.txt"}) fs::remove(f->home / list);
    }
}

// A first preparation cancelled or failed after the Spanish disc was written:
// the next start prepares again instead of listing what is there, and only
// a whole set (disc 1 of a language and disc 2) is announced as ready.
TEST_F(Setup, AnUnfinishedPreparationIsMadeAgainNotAnnouncedAsReady) {
    // For each way of stopping, three starts follow one another: the interrupted one, the one that
    // must prepare again, and one that must leave the finished set alone.
    write_file(f->base / "VERSION", "");
    write_cue_disc(f->base / "roms" / "disc.cue", {});
    const fs::path hold = f->root / "hold";
    struct Case {
        const char* what;
        const char* outcome;  // how the stand-in ends; "" runs until cancelled
    };
    for (const Case& c : {Case{"cancelled", ""}, Case{"failed", "silent-fail"}}) {
        game::ShutdownMarbleSetup();
        // The first case ends with a whole set, which would keep the second from starting
        // anything.
        fs::remove_all(f->base / "game");
        fs::remove_all(f->home / "cache");
        for (const char* list : {"prepared-health.txt", "prepared-release.txt"}) fs::remove(f->home / list);
        {
            // The settings end with this block, so the later run that must succeed is neither held
            // nor made to fail.
            ScopedEnv held("PREPARAR_STANDIN_HOLD", hold.string());
            ScopedEnv outcome("PREPARAR_STANDIN_OUTCOME", c.outcome[0] ? c.outcome : nullptr);
            f->frame(home);
            ASSERT_TRUE(state().preparer) << c.what;
            if (!c.outcome[0]) {
                // Waits until the Spanish disc is being prepared, so that the cancel arrives in
                // mid-run. The hold file is not created in this test, so this run does not reach
                // its end by itself.
                ASSERT_TRUE(f->frames_until(home, [&] { return state().progress == "40 % · Preparando Español…"; }));
                f->press(home, {"Cancelar"});
            }
            until_followed_up();
        }
        EXPECT_TRUE(state().failed) << c.what;
        // What the run left: the Spanish disc alone.
        write_cue_disc(game::LanguageDisc(f->base, 0), {});

        game::ShutdownMarbleSetup();
        // Dropping the record makes the counts below speak of this start alone.
        fs::remove(record_file);
        f->frame(home);
        ASSERT_TRUE(state().preparer) << c.what;
        until_followed_up();
        ASSERT_EQ(preparations().size(), 1u) << c.what;
        EXPECT_EQ(preparations().back().at(0), "prepare") << c.what << ": made again, not refreshed";
        EXPECT_EQ(state().message,
                  "Juego preparado. Ya puedes jugar. Para el mod HD, añade tu edición de PC en Opciones.")
            << c.what;
        // A third start with another new state: the count stays at 1 although the start-up check
        // has run again.
        game::ShutdownMarbleSetup();
        f->frame(home);
        EXPECT_EQ(preparations().size(), 1u) << c.what << ": a whole set is left alone";
    }

    // A set without disc 2 that passes the listing: the refresh does not call it ready.
    game::ShutdownMarbleSetup();
    fs::remove_all(f->base / "game" / "disc2");
    // VERSION is 2 and the list says 1, so this start refreshes. Language disc 1 remains from the
    // loop, but disc 2 is gone.
    write_file(f->base / "VERSION", "2\n");
    write_file(f->home / "prepared-health.txt", "1\n");
    fs::remove(record_file);
    f->frame(home);
    ASSERT_TRUE(state().preparer);
    until_followed_up();
    ASSERT_EQ(preparations().size(), 1u);
    EXPECT_EQ(preparations()[0].at(0), "refresh-prepared");
    EXPECT_TRUE(state().failed);
    EXPECT_EQ(state().message.find("Ya puedes jugar"), std::string::npos) << state().message;
}

// Stands in for a second launcher: the test holds the folder's lock and writes the log, while the
// page may just watch, and judges the outcome when the lock is free.
TEST_F(Setup, AStartThatFindsAPreparationRunningFollowsIt) {
    // Another launcher's preparer holds the folder's lock and writes its log.
    fs::create_directories(f->home / "cache");
    platform::FileLock other;
    ASSERT_EQ(platform::try_lock(game::PrepareLockPath(f->home), other), platform::LockAttempt::taken);
    write_file(f->home / "logs" / "preparar-juego.log", "PROGRESS 30 Copiando el disco 1\n");
    write_file(f->base / "VERSION", "");
    write_cue_disc(f->base / "roms" / "disc.cue", {});

    // The log line "PROGRESS 30 Copiando el disco 1" is shown as its number, a percent sign and
    // the text, which proves that the page reads the other run's log.
    ASSERT_TRUE(f->frames_until(home, [&] { return state().progress == "30 % · Copiando el disco 1"; }));
    EXPECT_TRUE(game::Preparing(state()));
    EXPECT_FALSE(game::MarbleSetupBusy()) << "a followed run keeps no frames coming";
    EXPECT_TRUE(state().following);
    EXPECT_FALSE(state().preparer);
    // Both pages are tried: a press that would start a run and one that would cancel it must have
    // no effect on a run that is only followed.
    f->frame(files);
    f->press(files, {"marble-files", "Preparar"});
    f->press(home, {"Cancelar"});
    EXPECT_TRUE(preparations().empty()) << "nothing starts beside it";
    EXPECT_TRUE(state().following) << "another launcher's run is not ours to cancel";

    // The run ends: its prepared discs pass the check.
    write_cue_disc(game::LanguageDisc(f->base, 0), {});
    // The discs and the last log line are written before the lock is released, because its release
    // is what tells the page to look at the result.
    write_cue_disc(f->base / "game" / "disc2" / "game.cue", {.disc = '2'});
    std::ofstream(f->home / "logs" / "preparar-juego.log", std::ios::app) << "PROGRESS 100 Listo\n";
    other.release();
    ASSERT_TRUE(f->frames_until(home, [&] { return state().finished; }));
    EXPECT_FALSE(game::MarbleSetupBusy());
    EXPECT_FALSE(state().failed);
    EXPECT_EQ(state().message,
              "Juego preparado. Ya puedes jugar. Para el mod HD, añade tu edición de PC en Opciones.");
    EXPECT_EQ(f->used, std::vector<std::string>{Utf8(game::LanguageDisc(f->base, 0))});
}

// Something else holds the folder's lock at a new player's first start and
// lets go having prepared nothing: that was no run of ours, so no failure is
// told, and the discs beside the launcher are prepared once the folder is
// free. Whether the player looks at the files card meanwhile, or a log of an
// earlier run lies there and the hold is seen as stalled at once.
TEST_F(Setup, ALockLetGoWithNothingDoneIsNoFailureAndThePreparationStarts) {
    struct Case {
        const char* what;
        const char* old_log;  // "" for none
        void (*page)(const launcher::PageContext&);
    };
    for (const Case& c : {Case{"no log, on the files card", "", files},
                          Case{"an earlier run's log, stalled", "PROGRESS 40 Preparando Español…\nERROR Antiguo\n", home}}) {
        SCOPED_TRACE(c.what);
        game::ShutdownMarbleSetup();
        fs::remove_all(f->home / "logs");
        fs::remove(record_file);
        write_file(f->base / "VERSION", "");
        write_cue_disc(f->base / "roms" / "disc.cue", {});
        fs::create_directories(f->home / "cache");
        platform::FileLock other;
        ASSERT_EQ(platform::try_lock(game::PrepareLockPath(f->home), other), platform::LockAttempt::taken);
        if (*c.old_log) {
            const fs::path log = f->home / "logs" / "preparar-juego.log";
            write_file(log, c.old_log);
            fs::last_write_time(log, fs::file_time_type::clock::now() - std::chrono::minutes(5));
        }
        f->frame(home);
        ASSERT_TRUE(state().following);
        if (*c.old_log) {
            ASSERT_TRUE(f->frames_until(home, [&] { return state().stalled; }));
        }
        for (int i = 0; i < 3; ++i) f->frame(c.page);
        EXPECT_TRUE(preparations().empty()) << "nothing starts beside the hold";

        other.release();
        bool told_failure = false;
        ASSERT_TRUE(f->frames_until(c.page, [&] {
            told_failure |= state().failed;
            return state().finished && !state().following;
        }));
        EXPECT_FALSE(told_failure);
        // The files card starts nothing by itself: it says nothing of a run that was not.
        if (c.page == files) {
            EXPECT_EQ(state().message, "");
        }
        ASSERT_TRUE(f->frames_until(home, [&] {
            told_failure |= state().failed;
            return !preparations().empty() && state().finished && !game::MarbleSetupBusy();
        })) << "the preparation starts";
        EXPECT_FALSE(told_failure);
        ASSERT_EQ(preparations().size(), 1u);
        EXPECT_EQ(preparations()[0].at(0), "prepare");
        EXPECT_EQ(state().message,
                  "Juego preparado. Ya puedes jugar. Para el mod HD, añade tu edición de PC en Opciones.");
        fs::remove_all(f->base / "game");
        for (const char* list : {"prepared-health.txt", "prepared-release.txt"}) fs::remove(f->home / list);
    }
}

// The lock belongs to the preparer and not just to its launcher, so it still keeps others out once
// the launcher has gone.
TEST_F(Setup, OnePreparerPerFolderEvenAfterItsLauncherLetGo) {
    const fs::path hold = f->root / "hold";
    ScopedEnv held("PREPARAR_STANDIN_HOLD", hold.string());
    write_file(f->base / "VERSION", "");
    write_cue_disc(f->base / "roms" / "disc.cue", {});
    f->frame(home);
    ASSERT_TRUE(game::OwnRunGoing(state()));

    // A second launcher on the folder, started meanwhile, follows.
    game::SetupState second;
    // A state of its own plays the second launcher. Its start finds the folder held and turns into
    // following instead of failing.
    game::StartPrepare(f->context(), second, SetupPurpose::Game);
    EXPECT_TRUE(second.following);
    EXPECT_FALSE(second.preparer);
    EXPECT_TRUE(game::Preparing(second));

    // The first launcher goes away as a killed one does: its preparer runs
    // on, alone holding the lock, and the next start follows it.
    std::unique_ptr<GameProcess> orphan = std::move(state().preparer);
    game::ShutdownMarbleSetup();
    f->frame(home);
    EXPECT_TRUE(state().following);
    EXPECT_TRUE(game::Preparing(state()));
    for (int i = 0; i < 5; ++i) f->frame(home);
    EXPECT_TRUE(state().following);
    EXPECT_FALSE(state().preparer) << "nothing started beside it";

    write_file(hold, "go");
    ASSERT_TRUE(f->frames_until(home, [&] { return state().finished; }));
    EXPECT_FALSE(orphan->running());
    EXPECT_EQ(state().message,
              "Juego preparado. Ya puedes jugar. Para el mod HD, añade tu edición de PC en Opciones.");
    // Neither the second launcher nor the new start added a run of their own.
    EXPECT_EQ(preparations().size(), 1u) << "one preparer in all";
}

// A preparer that does not end by itself must go on request, together with the helper it started,
// and must leave the folder unlocked.
TEST_F(Setup, CancelEndsAHungPreparerAndWhatItStarted) {
    const fs::path pids_file = f->root / "pids";
    ScopedEnv outcome("PREPARAR_STANDIN_OUTCOME", "hang");
    ScopedEnv pids("PREPARAR_STANDIN_PIDS", pids_file.string());
    write_file(f->base / "VERSION", "");
    write_cue_disc(f->base / "roms" / "disc.cue", {});
    f->frame(home);
    // Read before the cancel: the helper can be checked afterwards just because its number is
    // known by now.
    const std::vector<pid_t> hung = hung_pids(pids_file);
    ASSERT_EQ(hung.size(), 2u);
    ASSERT_TRUE(f->frames_until(home, [&] { return state().progress == "5 % · Esperando…"; }));
    f->press(home, {"Cancelar"});
    until_followed_up();
    EXPECT_TRUE(state().failed);
    EXPECT_EQ(state().message, "Preparación cancelada.");
    EXPECT_TRUE(all_gone(hung));
    platform::FileLock lock;
    EXPECT_EQ(platform::try_lock(game::PrepareLockPath(f->home), lock), platform::LockAttempt::taken)
        << "the folder is free for the next run";
}

// A launcher killed while its preparer hangs leaves the folder held. The next
// start follows that run without keeping frames coming; once its log has
// not changed for a while the page says so, the bubbles of a prepared game
// stay usable, and the holder, which the system names, can be ended.
TEST_F(Setup, AStalledHolderIsSaidAndCanBeEnded) {
    const fs::path pids_file = f->root / "pids";
    write_file(f->base / "VERSION", "");
    write_cue_disc(f->base / "roms" / "disc.cue", {});
    std::unique_ptr<GameProcess> orphan;
    std::vector<pid_t> hung;
    {
        ScopedEnv outcome("PREPARAR_STANDIN_OUTCOME", "hang");
        ScopedEnv pids("PREPARAR_STANDIN_PIDS", pids_file.string());
        f->frame(home);
        hung = hung_pids(pids_file);
        ASSERT_EQ(hung.size(), 2u);
        // Killed outright: its preparer runs on, alone holding the folder.
        orphan = std::move(state().preparer);
        game::ShutdownMarbleSetup();
    }
    // A game prepared meanwhile, with the HD pack and audio.
    write_cue_disc(game::LanguageDisc(f->base, 0), {});
    write_cue_disc(f->base / "game" / "disc2" / "game.cue", {.disc = '2'});
    write_hd_pack();

    f->frame(home);
    ASSERT_TRUE(state().following);
    EXPECT_TRUE(game::Preparing(state()));
    EXPECT_FALSE(game::MarbleSetupBusy()) << "a followed run keeps no frames coming";
    write_donors();

    const fs::path log = f->home / "logs" / "preparar-juego.log";
    fs::last_write_time(log, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    DrawnTexts drawn;
    ASSERT_TRUE(f->frames_until(home, [&] { return state().stalled; }));
    // The system is asked for the holders off the main thread; the answer comes.
    ASSERT_TRUE(f->frames_until(home, [&] { return !state().holders.empty(); }));
    drawn.clear();
    f->frame(home);
    EXPECT_TRUE(drawn.has(game::kStalledRun, ui::palette().danger)) << drawn.all();
    EXPECT_TRUE(drawn.has("Detenerla"));
    EXPECT_TRUE(drawn.has("Reintentar"));
    EXPECT_EQ(state().holders, std::vector<std::int64_t>{hung[0]}) << "the preparer, not the helper it left";
    EXPECT_FALSE(game::Preparing(state()));
    for (const char* title : {"MODO HD", "AUDIO HD"})
        EXPECT_NE(bubble_value(drawn, title).first, "Preparando…") << title;
    f->press(home, {"text"});
    EXPECT_EQ(f->settings.get("features", "text_style"), "0") << "the bubbles work";

    // Its log changes: it goes on after all.
    std::ofstream(log, std::ios::app) << "PROGRESS 6 Esperando…\n";
    ASSERT_TRUE(f->frames_until(home, [&] { return !state().stalled; }));
    EXPECT_TRUE(game::Preparing(state()));
    fs::last_write_time(log, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    ASSERT_TRUE(f->frames_until(home, [&] { return state().stalled; }));
    ASSERT_TRUE(f->frames_until(home, [&] { return !state().holders.empty(); }));

    // A holder this launcher may not end (here: it acts as another user for
    // the press, which root can do and take back): the page says so and
    // follows the run on; nothing is cancelled.
    if (::geteuid() == 0) {
        ASSERT_EQ(::setresuid(65534, 65534, 0), 0);
        game::EndStalledRun(state());
        ASSERT_EQ(::setresuid(0, 0, 0), 0);
        drawn.clear();
        f->frame(home);
        EXPECT_FALSE(state().cancelled);
        EXPECT_TRUE(state().following);
        EXPECT_TRUE(drawn.has(game::kNotStopped, ui::palette().danger)) << drawn.all();
        EXPECT_FALSE(drawn.has("Preparación cancelada.")) << drawn.all();
        EXPECT_EQ(::kill(hung[0], 0), 0) << "the holder still runs";
        EXPECT_TRUE(drawn.has("Detenerla")) << "it can be tried again";
    }

    f->press(home, {"Detenerla"});
    ASSERT_TRUE(f->frames_until(home, [&] { return state().finished; }));
    EXPECT_EQ(state().message, "Preparación cancelada.");
    EXPECT_TRUE(all_gone(hung)) << "the preparer and what it started";
    platform::FileLock lock;
    EXPECT_EQ(platform::try_lock(game::PrepareLockPath(f->home), lock), platform::LockAttempt::taken);
}

// The shutdown alone must end the preparer and its helper: no further frame is drawn that could do
// it.
TEST_F(Setup, ClosingTheLauncherEndsItsPreparation) {
    const fs::path pids_file = f->root / "pids";
    ScopedEnv outcome("PREPARAR_STANDIN_OUTCOME", "hang");
    ScopedEnv pids("PREPARAR_STANDIN_PIDS", pids_file.string());
    write_file(f->base / "VERSION", "");
    write_cue_disc(f->base / "roms" / "disc.cue", {});
    f->frame(home);
    const std::vector<pid_t> hung = hung_pids(pids_file);
    ASSERT_EQ(hung.size(), 2u);
    game::ShutdownMarbleSetup();
    EXPECT_TRUE(all_gone(hung));
}

TEST_F(Setup, FilesCardButtonsStartGameRuns) {
    write_file(f->base / "VERSION", "");
    write_cue_disc(f->base / "roms" / "disc.cue", {});
    f->frame(files);
    EXPECT_TRUE(preparations().empty()) << "the files card does not run the start-up check";
    hold_runs();
    f->press(files, {"marble-files", "Preparar"});
    ASSERT_TRUE(game::MarbleSetupBusy());
    let_go();
    until_followed_up(files);
    EXPECT_EQ(preparations().back().back(), Utf8(f->base / "roms"));
    EXPECT_EQ(f->used.back(), Utf8(game::LanguageDisc(f->base, 0)));
    hold_runs();
    f->press(files, {"marble-files", "Revisar"});
    EXPECT_TRUE(game::MarbleSetupBusy()) << "with both discs the button reads Revisar";
    let_go();
    until_followed_up(files);
}

// "Elegir…" and the audio button on a machine without any file chooser: the
// state says so under the card, with another way to hand over the files.
TEST_F(Setup, NoFileChooserIsSaidWithAnotherWay) {
    write_file(f->base / "VERSION", "");
    // Must outlive the loop, as both presses depend on there being no chooser.
    NoFileChooser none;
    DrawnTexts drawn;
    const unsigned danger = ui::palette().danger;
    struct Case {
        std::vector<std::string> button;
        const char* said;
    };
    for (const Case& c : {Case{{"marble-files", "Elegir…"}, game::kNoChooserForDisc},
                          Case{{"marble-files", "Preparar##audio"}, game::kNoChooserForPc}}) {
        // The ##audio ending tells the second button apart from the card's other Preparar.
        f->frame(files);
        f->press(files, c.button);
        drawn.clear();
        f->frame(files);
        EXPECT_TRUE(drawn.has(c.said, danger)) << c.button.back() << "\n" << drawn.all();
        // A dialog that could not open must not leave dialog_open set, since that would turn away
        // later requests.
        EXPECT_FALSE(state().dialog_open) << c.button.back();
        EXPECT_FALSE(game::MarbleSetupBusy()) << c.button.back();
    }
    EXPECT_TRUE(preparations().empty());
}

// A probe that ended while no page asked for it (a preparation ran, then the
// HD pack and both donors were there) must not keep MODO HD and AUDIO HD
// disabled: whoever notices its end follows it up.
TEST_F(Setup, AProbeThatEndedUnnoticedHoldsNoBubble) {
    // The first frame comes before the source is set, so the state exists and its buffer can be
    // filled.
    write_file(f->base / "VERSION", "");
    write_file(f->base / "marble-pc.iso", "pc");
    f->frame(files);
    std::snprintf(state().source, sizeof state().source, "%s", Utf8(f->base / "marble-pc.iso").c_str());
    state().next_probe = 0;
    f->frame(files);
    ASSERT_TRUE(state().probe) << "a probe runs";
    // Waits up to about 10 seconds on the process itself and draws no frame, so no page has the
    // chance to notice the end.
    for (int i = 0; i < 500 && state().probe->running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(state().probe->running());

    write_hd_pack();
    write_donors();
    // From here the home page is drawn with the pack and donors in place. It has no reason to ask
    // for a probe, yet must still deal with the one that ended.
    f->frame(home);
    f->press(home, {"hd"});
    EXPECT_EQ(f->settings.get("features", "presentation_mode"), "1") << "MODO HD answers";
    f->press(home, {"audio-hd"});
    EXPECT_EQ(f->settings.get("features", "pc_hd_audio"), "1") << "AUDIO HD answers";
    EXPECT_TRUE(state().pc_found) << "the ended probe's answer is kept";
    EXPECT_FALSE(state().probe);
}

// MODO HD: what a press starts or saves, by HD pack, PC edition and state.
TEST_F(Setup, TheHdModeBubbleStartsOrSaves) {
    // Without a chooser, the case that asks for the PC edition ends at once with a message that
    // can be checked.
    write_file(f->base / "VERSION", "");
    NoFileChooser none;
    struct Case {
        bool pack, pc_found;
        const char* presentation_mode;  // before the press
        const char* value;              // drawn on the bubble
        const char* started;            // the verb of the run started, or ""
        std::vector<std::pair<std::string, std::string>> saved;
    };
    // With no pack, a press installs from a known PC edition or asks for one. With the pack, a
    // press on "0" turns the presentation on with both pc_hd values at 0, and a press on "1" sets
    // those two to 1.
    const std::vector<Case> cases = {
        {false, true, "", "Instalar mod HD", "prepare", {}},
        {false, false, "", "Elegir edición de PC", "", {}},
        {true, false, "0", "Desactivado", "",
         {{"pc_hd_backgrounds", "0"}, {"pc_hd_portraits", "0"}, {"hd_preload", "1"}, {"presentation_mode", "1"},
          {"presentation_chosen", "1"}, {"preset", "custom"}}},
        {true, false, "1", "Activado", "", {{"pc_hd_backgrounds", "1"}, {"pc_hd_portraits", "1"}, {"preset", "custom"}}},
    };
    DrawnTexts drawn;
    for (const Case& c : cases) {
        game::ShutdownMarbleSetup();
        fs::remove_all(f->base / "hd-resources");
        fs::remove(f->home / "settings.ini");
        // Loading after the file is deleted clears the values that the previous case left in
        // memory, so what is found later was saved by this press.
        f->settings.load();
        fs::remove(record_file);
        if (c.pack) write_hd_pack();
        f->settings.set("features", "presentation_mode", c.presentation_mode);
        f->frame(home);
        // Forced after the first frame, which has made the state. The next probe is put 600000 ms
        // away, ten minutes, so that no real answer replaces it, and a second frame draws the
        // bubble from it.
        state().pc_found = c.pc_found;
        state().next_probe = SDL_GetTicks() + 600000;  // no probe gets in the way
        drawn.clear();
        f->frame(home);
        EXPECT_EQ(bubble_value(drawn, "MODO HD").first, c.value) << c.value;
        f->press(home, {"hd"});
        f->frame(home);
        const std::string what = c.value;
        if (*c.started) {
            EXPECT_EQ(state().purpose, SetupPurpose::HdMod) << what;
            until_followed_up();
            ASSERT_FALSE(preparations().empty()) << what;
            EXPECT_EQ(preparations().back()[0], c.started) << what;
        } else {
            EXPECT_TRUE(preparations().empty()) << what;
        }
        if (!c.pack && !c.pc_found) {
            EXPECT_EQ(state().pick_purpose, SetupPurpose::HdMod) << "the PC edition is asked for";
            EXPECT_EQ(state().message, game::kNoChooserForPc);
        }
        for (const auto& [key, value] : c.saved) EXPECT_EQ(f->settings.get("features", key), value) << what << " " << key;
        if (c.saved.empty()) {
            // The preset is part of what a press with the pack saves, so an absent one shows that
            // no such save took place.
            EXPECT_EQ(f->settings.get("features", "preset"), "") << what << ": nothing saved";
        }
    }
}

// The follow-up of a Game or HdMod run: only an HD-mod run that brought the
// HD pack turns the enhanced presentation on.
TEST_F(Setup, OnlyAnHdModRunWithThePackTurnsThePresentationOn) {
    write_file(f->base / "VERSION", "");
    struct Case {
        SetupPurpose purpose;
        const char* source;  // a name holding "pc" makes the stand-in bring the HD pack
        const char* presentation_mode;
        const char* hd_preload;
    };
    // Crosses the two purposes with a source that brings the pack and one that does not. The
    // presentation needs both the HD-mod purpose and the pack, while hd_preload follows the pack
    // alone.
    const std::vector<Case> cases = {
        {SetupPurpose::HdMod, "marble-pc.iso", "1", "1"},
        {SetupPurpose::Game, "marble-pc.iso", "", "1"},
        {SetupPurpose::HdMod, "disc.cue", "", ""},
        {SetupPurpose::Game, "disc.cue", "", ""},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.source) + (c.purpose == SetupPurpose::HdMod ? " HdMod" : " Game");
        game::ShutdownMarbleSetup();
        fs::remove_all(f->base / "hd-resources");
        fs::remove(f->home / "settings.ini");
        f->settings.load();
        write_file(f->root / c.source, "source");
        // Drawn on the files card, which does not run the start-up check, so the run started below
        // is the one under test.
        f->frame(files);
        std::snprintf(state().source, sizeof state().source, "%s", Utf8(f->root / c.source).c_str());
        game::StartPrepare(f->context(), state(), c.purpose);
        until_followed_up(files);
        ASSERT_FALSE(state().failed) << what << ": " << state().message;
        EXPECT_EQ(f->settings.get("features", "presentation_mode"), c.presentation_mode) << what;
        // Shares its expected value with presentation_mode: the two are written together or not at
        // all.
        EXPECT_EQ(f->settings.get("features", "presentation_chosen"), c.presentation_mode) << what;
        EXPECT_EQ(f->settings.get("features", "hd_preload"), c.hd_preload) << what;
    }
}

// AUDIO HD once the donors are there: its value and whether it is drawn
// active, by presentation and the audio switch; a press flips the switch.
TEST_F(Setup, TheHdAudioBubbleSaysSoloEnMejoradoOutsideTheEnhancedPresentation) {
    write_file(f->base / "VERSION", "");
    f->frame(home);
    // Needs the state made by the frame above, and makes the audio count as ready in the frames
    // that follow.
    write_donors();
    const ui::Palette& p = ui::palette();
    struct Case {
        const char* presentation_mode;
        const char* pc_hd_audio;
        const char* value;
        bool active;
    };
    // The audio switch comes first: off or absent reads Desactivado in either presentation. When
    // it is on, presentation_mode must be "1" too, otherwise the bubble says where it would take
    // effect.
    const std::vector<Case> cases = {
        {"1", "1", "Activado", true},
        {"0", "1", "Solo en Mejorado", false},
        {"", "1", "Solo en Mejorado", false},
        {"1", "0", "Desactivado", false},
        {"0", "", "Desactivado", false},
    };
    DrawnTexts drawn;
    for (const Case& c : cases) {
        // Both settings are put back for each case, because the press at the end of the previous
        // one has flipped the audio switch.
        f->settings.set("features", "presentation_mode", c.presentation_mode);
        f->settings.set("features", "pc_hd_audio", c.pc_hd_audio);
        drawn.clear();
        f->frame(home);
        const auto [value, colour] = bubble_value(drawn, "AUDIO HD");
        EXPECT_EQ(value, c.value) << c.presentation_mode << " " << c.pc_hd_audio;
        EXPECT_EQ(colour, c.active ? p.primary : p.text) << c.value;
        f->press(home, {"audio-hd"});
        // The press looks at the switch alone: it turns "1" into "0" even where the bubble reads
        // Solo en Mejorado, and both "0" and an absent value into "1".
        EXPECT_EQ(f->settings.get("features", "pc_hd_audio"), std::string(c.pc_hd_audio) == "1" ? "0" : "1");
    }
}

}  // namespace
