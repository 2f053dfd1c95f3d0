// The setup state and the home page with the stand-in preparer: the start-up
// check, the preparer's command lines, their follow-up, the language bubble,
// the probe, HD audio and the dialog callback.
#include "game/marble_setup.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_timer.h>
#include <gtest/gtest.h>

#include "game/setup_files.h"
#include "game/setup_state.h"
#include "tests/support/disc_images.h"
#include "tests/support/fifo.h"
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
        f.reset();
    }

    static void home(const launcher::PageContext& ctx) { game::DrawMarbleHome(ctx); }
    static void files(const launcher::PageContext& ctx) { game::DrawMarbleFiles(ctx); }
    game::SetupState& state() { return *game::SetupStateRef(); }

    // Draws the page until the run it started has been followed up.
    void until_followed_up(void (*page)(const launcher::PageContext&) = home) {
        ASSERT_TRUE(f->frames_until(page, [&] { return state().finished && !game::MarbleSetupBusy(); }));
    }
    // Each recorded run's arguments.
    std::vector<std::vector<std::string>> runs() {
        std::vector<std::vector<std::string>> out;
        const std::string all = slurp(record_file), end_of_run("\0\n", 2);
        for (size_t start = 0, end; (end = all.find(end_of_run, start)) != std::string::npos; start = end + 2)
            out.push_back(split_nul(all.substr(start, end + 1 - start)));
        return out;
    }
    // The runs that prepare something; the PC-edition probe may look around at any time.
    std::vector<std::vector<std::string>> preparations() {
        std::vector<std::vector<std::string>> out;
        for (auto& r : runs())
            if (r.empty() || r[0] != "find-pc") out.push_back(std::move(r));
        return out;
    }
};

TEST_F(Setup, DiscsBesideTheLauncherArePreparedOnTheFirstStart) {
    write_cue_disc(f->base / "roms" / "Marble Wars (Disc 1).cue", {});
    f->frame(home);
    EXPECT_TRUE(game::MarbleSetupBusy());
    EXPECT_EQ(state().progress.substr(0, 4), "0 % ");
    until_followed_up();
    const std::vector<std::string> expected = {"prepare",     "--home", Utf8(f->home), "--program", Utf8(f->base),
                                               "--language", "es",     "--folder",    Utf8(f->base / "roms")};
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0], expected);
    EXPECT_FALSE(state().failed);
    EXPECT_EQ(state().message,
              "Juego preparado. Ya puedes jugar. Para el mod HD, añade tu edición de PC en Opciones.");
    EXPECT_EQ(state().progress, "");
    ASSERT_EQ(f->used.size(), 1u);
    EXPECT_EQ(f->used[0], Utf8(game::LanguageDisc(f->base, 0)));
    EXPECT_NE(slurp(f->home / "launcher.ini").find("[marble]\nsetup_source=\n"), std::string::npos);
    EXPECT_TRUE(game::PreparedContentOk(f->home, f->base));
    for (int i = 0; i < 5; ++i) f->frame(home);
    EXPECT_EQ(runs().size(), 1u) << "the start-up check runs once";
}

TEST_F(Setup, NothingStartsWithoutDiscsOrWithFreshContent) {
    write_file(f->base / "roms" / "notes.txt", "no discs here");
    for (int i = 0; i < 3; ++i) f->frame(home);
    EXPECT_TRUE(preparations().empty());
    game::ShutdownMarbleSetup();

    write_file(f->base / "VERSION", "7\n");
    write_cue_disc(game::LanguageDisc(f->base, 0), {});
    write_file(f->home / "prepared-health.txt", "7\nP\t" + std::to_string(fs::file_size(game::LanguageDisc(f->base, 0))) +
                                                    "\tgame/disc1-es/game.cue\n");
    for (int i = 0; i < 3; ++i) f->frame(home);
    EXPECT_TRUE(preparations().empty()) << slurp(record_file);
}

TEST_F(Setup, StaleContentIsRefreshedAndTheChosenDiscExaminedAgain) {
    write_file(f->base / "VERSION", "8\n");
    write_cue_disc(game::LanguageDisc(f->base, 1), {});
    write_file(f->home / "prepared-health.txt", "7\nP\t1\tgame/disc1/game.cue\n");
    f->launcher_ini.set("game", "disc", "/chosen/game.cue");
    f->frame(home);
    until_followed_up();
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0], (std::vector<std::string>{"refresh-prepared", "--home", Utf8(f->home), "--program",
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
    f->frame(home);
    EXPECT_TRUE(game::MarbleSetupBusy());
    EXPECT_FALSE(fifo.waited());
    until_followed_up();
    SDL_Quit();
    ASSERT_EQ(preparations().size(), 1u);
    EXPECT_EQ(preparations()[0][0], "refresh-prepared");
    EXPECT_TRUE(game::PreparedContentOk(f->home, f->base)) << "the run put a list in the FIFO's place";
}

TEST_F(Setup, AFailingRunShowsItsErrorLine) {
    write_cue_disc(f->base / "roms" / "broken.cue", {});
    f->frame(home);
    until_followed_up();
    EXPECT_TRUE(state().failed);
    EXPECT_EQ(state().message, "El disco está dañado o no es de Marble Wars.");
    EXPECT_TRUE(f->used.empty());
}

TEST_F(Setup, APreparerThatCannotStartSaysSo) {
    fs::remove(f->base / "preparar-juego");
    write_cue_disc(f->base / "discos" / "a" / "b" / "disc.cue", {});
    f->frame(home);
    EXPECT_FALSE(game::MarbleSetupBusy());
    EXPECT_TRUE(state().failed);
    EXPECT_TRUE(state().finished);
    EXPECT_FALSE(state().message.empty());
}

TEST_F(Setup, APcEditionBringsTheHdModWithItsSettings) {
    write_file(f->base / "roms" / "marble-pc.iso", "pc");
    f->launcher_ini.set("marble", "language", "ja");
    f->settings.set("features", "preset", "enhanced");
    f->frame(home);
    until_followed_up();
    EXPECT_EQ(runs()[0][6], "ja");
    EXPECT_EQ(state().message, "Juego y mod HD preparados. Ya puedes jugar.");
    const std::string settings = slurp(f->home / "settings.ini");
    for (const char* line : {"preset=custom\n", "pc_hd_backgrounds=0\n", "pc_hd_portraits=0\n", "hd_preload=1\n"})
        EXPECT_NE(settings.find(line), std::string::npos) << line;
    EXPECT_EQ(settings.find("presentation_mode"), std::string::npos) << "only an HD-mod run turns it on";
    EXPECT_TRUE(f->used.empty()) << "no Japanese disc was prepared";
}

TEST_F(Setup, TheLanguageBubbleCyclesThroughPreparedDiscsOnly) {
    write_file(f->base / "VERSION", "");
    write_cue_disc(game::LanguageDisc(f->base, 1), {});
    f->frame(home);
    EXPECT_EQ(state().language, 0);
    f->press(home, {"language"});
    EXPECT_EQ(state().language, 1);
    EXPECT_EQ(f->launcher_ini.get("marble", "language"), "en");
    EXPECT_NE(slurp(f->home / "launcher.ini").find("language=en"), std::string::npos);
    ASSERT_EQ(f->used.size(), 1u);
    EXPECT_EQ(f->used[0], Utf8(game::LanguageDisc(f->base, 1)));
    f->press(home, {"language"});
    EXPECT_EQ(state().language, 1) << "the only prepared language stays";
    EXPECT_EQ(f->used.size(), 2u);

    write_cue_disc(game::LanguageDisc(f->base, 2), {});
    f->press(home, {"language"});
    EXPECT_EQ(state().language, 2);
    EXPECT_EQ(f->used.back(), Utf8(game::LanguageDisc(f->base, 2)));
    f->press(home, {"language"});
    EXPECT_EQ(state().language, 1) << "Spanish is skipped";

    f->running = true;
    f->press(home, {"language"});
    EXPECT_EQ(state().language, 1) << "disabled while the game runs";
}

TEST_F(Setup, TextBubbleAndHdAudioToggleTheirSettings) {
    write_file(f->base / "VERSION", "");
    f->frame(home);
    f->press(home, {"text"});
    EXPECT_EQ(f->settings.get("features", "text_style"), "0");
    EXPECT_EQ(f->settings.get("features", "presentation_mode"), "1");
    EXPECT_EQ(f->settings.get("features", "preset"), "custom");
    f->press(home, {"text"});
    EXPECT_EQ(f->settings.get("features", "text_style"), "1");

    const fs::path se = f->home / "audio-hd" / "MARBLE2" / "SE";
    write_file(se / "0042.WAV", std::string(10, 'x'));
    state().next_audio_check = 0;
    EXPECT_EQ(game::AudioReady(f->context(), state()), 0);
    fs::remove_all(f->home / "audio-hd");
    f->settings.set("features", "preset", "pure");
    write_file(f->base / "marble-pc.iso", "pc");
    std::snprintf(state().audio_source, sizeof state().audio_source, "%s", Utf8(f->base / "marble-pc.iso").c_str());
    game::StartPrepare(f->context(), state(), SetupPurpose::Audio);
    until_followed_up();
    EXPECT_EQ(runs().back(), (std::vector<std::string>{"prepare-audio", "--home", Utf8(f->home), "--program",
                                                        Utf8(f->base), "--rom", Utf8(f->base / "marble-pc.iso")}));
    EXPECT_EQ(state().message, "Audio HD preparado. Actívalo desde Inicio.");
    EXPECT_EQ(f->launcher_ini.get("marble", "audio_source"), Utf8(f->base / "marble-pc.iso"));
    EXPECT_EQ(game::AudioReady(f->context(), state()), 2);
    f->press(home, {"audio-hd"});
    EXPECT_EQ(f->settings.get("features", "pc_hd_audio"), "1");
    EXPECT_EQ(f->settings.get("features", "preset"), "pure") << "the audio switch leaves the preset alone";
}

TEST_F(Setup, AnAudioRunWithoutThePcEditionFails) {
    write_file(f->base / "VERSION", "");
    f->frame(home);
    game::StartPrepare(f->context(), state(), SetupPurpose::Audio);
    until_followed_up();
    EXPECT_EQ(runs().back().size(), 5u) << "no source, no discs folder";
    EXPECT_TRUE(state().failed);
    EXPECT_EQ(state().message, "No se encontró tu edición de PC.");
}

TEST_F(Setup, TheProbeAsksForAPcEditionAtMostEvery15Seconds) {
    write_file(f->base / "VERSION", "");
    f->frame(files);
    EXPECT_EQ(state().probe, nullptr) << "nothing to look at";
    EXPECT_FALSE(state().pc_found);

    write_file(f->base / "roms" / "marble-PC.zip", "pc");
    state().next_probe = 0;
    ASSERT_TRUE(f->frames_until(files, [&] { return state().pc_found; }));
    EXPECT_EQ(runs().back(), (std::vector<std::string>{"find-pc", "--folder", Utf8(f->base / "roms")}));
    const size_t probes = runs().size();
    for (int i = 0; i < 5; ++i) f->frame(files);
    EXPECT_EQ(runs().size(), probes);
    EXPECT_GT(state().next_probe, SDL_GetTicks() + 10000);
}

TEST_F(Setup, ADialogChoiceStartsARunUnlessTheGameRuns) {
    write_file(f->base / "VERSION", "");
    f->frame(files);
    auto answer = [&](const char* const* list, SetupPurpose purpose) {
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            state().dialog_open = true;
            state().pick_purpose = purpose;
        }
        game::Picked(new std::shared_ptr<game::SetupState>(game::SetupStateRef()), list, 0);
        EXPECT_FALSE(state().dialog_open);
    };
    answer(nullptr, SetupPurpose::Game);  // the dialog failed
    const char* cancelled[] = {nullptr};
    answer(cancelled, SetupPurpose::Game);
    f->frame(files);
    EXPECT_FALSE(fs::exists(record_file));

    const std::string too_long = "/" + std::string(2047, 'a');
    const char* long_list[] = {too_long.c_str(), nullptr};
    answer(long_list, SetupPurpose::Game);
    f->frame(files);
    EXPECT_FALSE(fs::exists(record_file));
    EXPECT_EQ(state().source[0], '\0');

    const fs::path disc = write_cue_disc(f->root / "mis discos" / "disc 1.cue", {});
    const std::string chosen = Utf8(disc);
    const char* list[] = {chosen.c_str(), nullptr};
    f->running = true;
    answer(list, SetupPurpose::Game);
    f->frame(files);
    EXPECT_FALSE(fs::exists(record_file)) << "kept, not started, while the game runs";
    EXPECT_EQ(std::string(state().source), chosen);

    f->running = false;
    answer(list, SetupPurpose::Game);
    f->frame(files);
    until_followed_up(files);
    ASSERT_FALSE(runs().empty());
    EXPECT_EQ(runs().back(), (std::vector<std::string>{"prepare", "--home", Utf8(f->home), "--program", Utf8(f->base),
                                                        "--language", "es", "--rom", chosen}));
    EXPECT_EQ(f->launcher_ini.get("marble", "setup_source"), chosen);
}

TEST_F(Setup, ASecondDialogRequestAndALateAnswerChangeNothing) {
    write_file(f->base / "VERSION", "");
    f->frame(files);
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().dialog_open = true;
    }
    game::PickSource(f->context(), state(), SetupPurpose::Audio);
    EXPECT_EQ(state().pick_purpose, SetupPurpose::Game) << "no second dialog";

    auto* late = new std::shared_ptr<game::SetupState>(game::SetupStateRef());
    std::weak_ptr<game::SetupState> watch = *late;
    game::ShutdownMarbleSetup();
    EXPECT_FALSE(game::SetupStateRef());
    EXPECT_FALSE(watch.expired()) << "the dialog's reference keeps the state alive";
    const char* list[] = {"/some/disc.cue", nullptr};
    game::Picked(late, list, 0);
    EXPECT_TRUE(watch.expired());
    f->frame(files);
    EXPECT_FALSE(fs::exists(record_file));
    EXPECT_EQ(state().source[0], '\0');
}

TEST_F(Setup, FilesCardButtonsStartGameRuns) {
    write_file(f->base / "VERSION", "");
    write_cue_disc(f->base / "roms" / "disc.cue", {});
    f->frame(files);
    EXPECT_FALSE(fs::exists(record_file)) << "the files card does not run the start-up check";
    f->press(files, {"marble-files", "Preparar"});
    ASSERT_TRUE(game::MarbleSetupBusy());
    until_followed_up(files);
    EXPECT_EQ(runs().back().back(), Utf8(f->base / "roms"));
    EXPECT_EQ(f->used.back(), Utf8(game::LanguageDisc(f->base, 0)));
    f->press(files, {"marble-files", "Revisar"});
    EXPECT_TRUE(game::MarbleSetupBusy()) << "with both discs the button reads Revisar";
    until_followed_up(files);
}

}  // namespace
