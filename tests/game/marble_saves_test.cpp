// The save import section with the stand-in import program: the command line,
// the judgement of its result, the copy chosen for the next Play, the dialog.
#include "game/marble_saves.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "game/setup_files.h"
#include "launcher/launch_args.h"
#include "platform/files.h"
#include "tests/support/disc_images.h"
#include "tests/support/drawn_texts.h"
#include "tests/support/no_file_chooser.h"
#include "tests/support/page_frames.h"

namespace fs = std::filesystem;
using namespace testing_support;
using game::Utf8;

namespace {

struct Saves : ::testing::Test {
    std::unique_ptr<PageFrames> f;
    std::unique_ptr<ScopedEnv> record;
    fs::path record_file;

    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        f = std::make_unique<PageFrames>("saves-" + name);
        f->install(STANDIN_IMPORTER, "import-saves");
        record_file = f->root / "importer-args";
        record = std::make_unique<ScopedEnv>("IMPORT_STANDIN_RECORD", record_file.string());
    }
    void TearDown() override {
        // Comes before f.reset(), so an import that a failed test left running is ended while the
        // PageFrames it was started from still exists.
        game::ShutdownMarbleSaves();
        f.reset();
    }

    static void page(const launcher::PageContext& ctx) { game::DrawMarbleSaves(ctx); }
    game::ImportState& state() { return *game::ImportStateRef(); }

    // Answers the dialog with one file, as SDL would.
    void choose(const std::string& file) {
        const char* list[] = {file.c_str(), nullptr};
        // The heap-allocated reference is handed over and not deleted here. The list and its
        // string last only for this call, as with SDL's own callback, so the path has to be copied
        // out of them.
        game::picked(new std::shared_ptr<game::ImportState>(game::ImportStateRef()), list, 0);
    }
    void import(const std::string& file) {
        choose(file);
        f->frame(page);
        // ASSERT_TRUE leaves only this helper. After a timeout the calling test still goes on to
        // its own checks.
        ASSERT_TRUE(f->frames_until(page, [&] { return state().finished; }));
    }
    std::vector<fs::path> copies() {
        std::vector<fs::path> out;
        // With an error code a missing imports folder gives an empty list instead of an exception,
        // which suits tests where nothing was written.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(f->home / "imports", ec))
            if (e.path().extension() == ".bin") out.push_back(e.path());
        // Directory order is unspecified; sorting makes the result repeatable.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(SaveImport, SsfSingleByTheNameAlone) {
    struct Case {
        std::string chosen;
        bool ssf;
    };
    // The last path component must begin with MARBLE and three underscores, in upper or lower
    // case; what follows does not matter. "MARBLE__X" is one underscore short, "my MARBLE___.bup"
    // has the prefix too late, and a folder of that name does not count.
    for (const Case& c : std::vector<Case>{{"/saves/MARBLE___.BUP", true},
                                           {"/saves/marble___slot1", true},
                                           {"MaRbLe___", true},
                                           {"/saves/MARBLE__", false},
                                           {"/saves/MARBLE__X", false},
                                           {"/saves/my MARBLE___.bup", false},
                                           {"/MARBLE___/save.bup", false},
                                           {"", false}})
        EXPECT_EQ(game::SsfSingleName(c.chosen), c.ssf) << c.chosen;
    // A matching name adds the --format pair after the output; /s/a.bup below gets no format at
    // all.
    EXPECT_EQ(game::ImportArguments("/s/marble___.bin", "/g/imports/partida-1.bin"),
              (std::vector<std::string>{"/s/marble___.bin", "--output", "/g/imports/partida-1.bin", "--format",
                                        "ssf-single"}));
    EXPECT_EQ(game::ImportArguments("/s/a.bup", "/o.bin"), (std::vector<std::string>{"/s/a.bup", "--output", "/o.bin"}));
}

TEST_F(Saves, AnImportedCopyIsOfferedAndPlayedWith) {
    write_file(f->root / "mednafen" / "marble.bkr", "my save");
    import(Utf8(f->root / "mednafen" / "marble.bkr"));
    ASSERT_EQ(copies().size(), 1u);
    const fs::path copy = copies()[0];
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
    EXPECT_EQ(copy.filename().string().rfind("partida-", 0), 0u);
    EXPECT_TRUE(fs::exists(fs::path(copy).replace_extension("log")));
    // The record holds the arguments separated by NULs. marble.bkr lacks the three underscores, so
    // no --format is expected.
    EXPECT_EQ(split_nul(slurp(record_file)),
              (std::vector<std::string>{Utf8(f->root / "mednafen" / "marble.bkr"), "--output", Utf8(copy)}));
    EXPECT_TRUE(state().imported);
    EXPECT_FALSE(state().failed);
    EXPECT_EQ(state().message, "Partida importada. Puedes usar esta copia en el próximo inicio.");

    f->frame(page);
    f->press(page, {"marble-saves", "Usar esta partida"});
    EXPECT_EQ(f->launcher_ini.get("marble", "backup"), Utf8(copy));
    // The choice is checked twice, in memory above and in the file here, because a later start can
    // read only the file.
    EXPECT_NE(slurp(f->home / "launcher.ini").find("backup=" + Utf8(copy)), std::string::npos);

    launcher::Launch launch;
    launch.folder = f->home;
    launch.toggle_on = [](const std::string&) { return false; };
    const std::vector<std::string> args = launcher::arguments_in(launch, f->base);
    const auto at = std::find(args.begin(), args.end(), "--backup");
    ASSERT_NE(at, args.end());
    // The launcher passes the resolved path, so the expected one is resolved too; otherwise a link
    // in the path of the test folder would make them differ.
    EXPECT_EQ(*(at + 1), Utf8(fs::weakly_canonical(copy)));

    f->press(page, {"marble-saves", "Volver a mi partida habitual"});
    EXPECT_EQ(f->launcher_ini.get("marble", "backup"), "");
    // Going back leaves the key in the file with an empty value; it is not removed.
    EXPECT_NE(slurp(f->home / "launcher.ini").find("backup=\n"), std::string::npos);
}

TEST_F(Saves, AWrongSizeFailsWithTheLogLines) {
    ScopedEnv size("IMPORT_STANDIN_SIZE", "32767");
    write_file(f->root / "MARBLE___.BUP", "ssf");
    import(Utf8(f->root / "MARBLE___.BUP"));
    EXPECT_TRUE(state().failed);
    EXPECT_FALSE(state().imported);
    EXPECT_EQ(state().message.rfind("No se pudo importar este archivo.\nReading ", 0), 0u) << state().message;
    EXPECT_NE(state().message.find("as ssf-single"), std::string::npos);
    EXPECT_NE(state().message.find("\nWrote 32767 bytes"), std::string::npos);
    EXPECT_EQ(copies().size(), 1u) << "the copy is left in place";
}

TEST_F(Saves, AnUnreadableFileFailsWithTheProgramsWords) {
    import(Utf8(f->root / "missing.bup"));
    EXPECT_TRUE(state().failed);
    EXPECT_NE(state().message.find("No se pudo importar este archivo.\nimport-saves: cannot read"), std::string::npos);
    EXPECT_TRUE(copies().empty());
}

TEST_F(Saves, AHugeLogLineIsCutAndTheMessageStaysWithinItsCap) {
    ScopedEnv line("IMPORT_STANDIN_LONG_LINE", "100000000");  // 100 MB, mostly a hole
    write_file(f->root / "a.srm", "a");
    import(Utf8(f->root / "a.srm"));
    EXPECT_TRUE(state().failed);
    EXPECT_EQ(state().message.rfind("No se pudo importar este archivo.\nimport-saves: ", 0), 0u);
    EXPECT_LE(state().message.size(), game::kFailureTextBytes);
    // Guards the next line: with fewer than 3 bytes the subtraction would wrap round and substr
    // would throw. The ellipsis is 3 bytes in UTF-8, and the cap checked above includes it.
    ASSERT_GE(state().message.size(), 3u);
    EXPECT_EQ(state().message.substr(state().message.size() - 3), "…");
}

TEST_F(Saves, ClosingTheLauncherEndsARunningImport) {
    ScopedEnv hang("IMPORT_STANDIN_HANG", "1");
    write_file(f->root / "a.srm", "a");
    choose(Utf8(f->root / "a.srm"));
    f->frame(page);
    ASSERT_TRUE(state().importer && state().importer->running());
    const pid_t pid = pid_t(state().importer->state->process.value);
    // Taken before the shutdown: this shared reference keeps the process state readable once the
    // page has let go of it.
    std::shared_ptr<GameProcess::State> watched = state().importer->state;
    game::ShutdownMarbleSaves();
    // Waits at most 500 times 10 ms, about 5 seconds, and stops as soon as the process has ended.
    for (int i = 0; i < 500 && watched->running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(watched->running) << "the import program ended";
    // Signal 0 only asks whether the process exists. It still succeeds for a zombie, so a failure
    // shows that the process was reaped as well as ended.
    EXPECT_NE(::kill(pid, 0), 0) << "and was reaped";
}

// The same source twice must give two names, so a later import cannot overwrite a copy that may
// already be chosen for Play.
TEST_F(Saves, TwoImportsWriteTwoCopies) {
    write_file(f->root / "a.srm", "a");
    import(Utf8(f->root / "a.srm"));
    import(Utf8(f->root / "a.srm"));
    const auto both = copies();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NE(both[0], both[1]);
    EXPECT_EQ(fs::file_size(both[0]), game::kBackupRamSize);
    EXPECT_EQ(fs::file_size(both[1]), game::kBackupRamSize);
}

TEST_F(Saves, AnImportProgramThatCannotStartSaysSo) {
    fs::remove(f->base / "import-saves");
    choose("/x.bup");
    // One frame is enough: a failed start finishes the import at once, with no process to wait
    // for.
    f->frame(page);
    EXPECT_TRUE(state().finished);
    EXPECT_TRUE(state().failed);
    EXPECT_EQ(state().message, "The game could not be started (error 2): falta import-saves.");
}

// The copy and its log go into a folder of the player's own: something else
// at the name, a file or a link to a folder elsewhere, is said in the
// launcher's own words, nothing is started and nothing lands through the link.
TEST_F(Saves, AnImportsFolderThatIsNotThePlayersOwnSaysWhyInSpanish) {
    const fs::path elsewhere = f->root / "elsewhere";
    fs::create_directories(elsewhere);
    struct Case {
        const char* what;
        void (*plant)(const fs::path& imports, const fs::path& elsewhere);
        const char* reason;
    };
    const Case cases[] = {
        {"a file", [](const fs::path& at, const fs::path&) { write_file(at, "a file where the folder goes"); },
         "ya existe y no es una carpeta"},
        {"a link", [](const fs::path& at, const fs::path& to) { fs::create_directory_symlink(to, at); },
         "es un enlace, y nada se escribe a través de él"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game::ShutdownMarbleSaves();
        // Removes what the previous case planted. On a link, fs::remove takes away the link itself
        // and leaves the folder it points to.
        fs::remove(f->home / "imports");
        fs::remove(record_file);
        c.plant(f->home / "imports", elsewhere);
        choose("/x.bup");
        f->frame(page);
        EXPECT_TRUE(state().failed);
        EXPECT_FALSE(state().importer && state().importer->running());
        EXPECT_EQ(state().message, std::string("No se puede crear la carpeta de importación: ") + c.reason);
        EXPECT_FALSE(fs::exists(record_file)) << "the import program was not started";
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
}

TEST_F(Saves, NothingIsImportedWhileTheGameRunsAndLateAnswersAreDropped) {
    write_file(f->root / "a.srm", "a");
    // While the game runs the answer is still taken into source, but no importer is created.
    f->running = true;
    choose(Utf8(f->root / "a.srm"));
    f->frame(page);
    EXPECT_EQ(std::string(state().source), Utf8(f->root / "a.srm"));
    EXPECT_FALSE(state().importer);

    f->running = false;
    // Takes its reference before the shutdown, as a dialog still open would hold it. The late
    // answer therefore lands in the old state, and the frame drawn afterwards shows an empty
    // source and no importer.
    auto* late = new std::shared_ptr<game::ImportState>(game::ImportStateRef());
    game::ShutdownMarbleSaves();
    const char* list[] = {"/late.bup", nullptr};
    game::picked(late, list, 0);
    f->frame(page);
    EXPECT_FALSE(state().importer);
    EXPECT_EQ(state().source[0], '\0');

    const std::string too_long(3000, 'b');
    choose(too_long);
    f->frame(page);
    // Of the 3000 characters the first 2047 are kept, followed by the terminating null; an
    // overlong path is cut, not refused.
    EXPECT_EQ(std::string(state().source), too_long.substr(0, 2047));
}

// launcher.ini cannot be written (a full disk): neither button may leave the
// page, Play or --play believing something the file does not say.
TEST_F(Saves, AChoiceThatCannotBeSavedIsTakenBackAndSaidUnderTheCard) {
    write_file(f->root / "a.srm", "a");
    import(Utf8(f->root / "a.srm"));
    const std::string copy = Utf8(copies().at(0));
    const unsigned danger = ui::palette().danger;
    DrawnTexts drawn;
    struct Case {
        const char* button;
        const char* stored;  // launcher.ini [marble] backup before the press, and after it
    };
    for (const Case& c : {Case{"Usar esta partida", ""}, Case{"Volver a mi partida habitual", "copy"}}) {
        // The word "copy" in the table stands for the real path, which is known only after the
        // import has run.
        const std::string stored = std::string(c.stored) == "copy" ? copy : "";
        f->launcher_ini.set("marble", "backup", stored);
        ASSERT_TRUE(f->launcher_ini.save());
        f->frame(page);
        const std::string before = slurp(f->home / "launcher.ini");
        // Makes the save fail before its rename, so launcher.ini keeps its old contents. The hook
        // is global and is cleared right after the press, or the next case's own save would fail
        // as well.
        platform::test_hooks::before_rename = [] { return false; };
        f->press(page, {"marble-saves", c.button});
        platform::test_hooks::before_rename = nullptr;
        drawn.clear();
        f->frame(page);
        EXPECT_TRUE(drawn.has(game::kBackupNotSaved, danger)) << c.button << "\n" << drawn.all();
        // The text must follow the stored value, not the button: it is absent after the failed
        // "Usar esta partida", where stored is empty, and still drawn after the failed return to
        // the usual save.
        EXPECT_EQ(drawn.has("Usando una copia importada"), !stored.empty()) << c.button;
        EXPECT_EQ(f->launcher_ini.get("marble", "backup"), stored) << c.button;
        EXPECT_EQ(slurp(f->home / "launcher.ini"), before) << c.button;
    }

    // A later save that works takes the failure line away.
    f->press(page, {"marble-saves", "Volver a mi partida habitual"});
    drawn.clear();
    f->frame(page);
    EXPECT_FALSE(drawn.has(game::kBackupNotSaved));
    EXPECT_FALSE(drawn.has("Usando una copia importada"));
    // A separate Ini loaded from disk, so the value kept in memory by the page cannot hide a save
    // that did not happen.
    recomp::Ini on_disk(f->home / "launcher.ini");
    on_disk.load();
    EXPECT_EQ(on_disk.get("marble", "backup"), "");
}

// The file dialog through SDL on a machine without any chooser: "Elegir…"
// says so under the card instead of doing nothing.
TEST_F(Saves, NoFileChooserIsSaidUnderTheCard) {
    NoFileChooser none;
    DrawnTexts drawn;
    f->frame(page);
    f->press(page, {"marble-saves", "Elegir…"});
    // Drops the texts gathered so far, so the check sees only what the frame after the press
    // draws.
    drawn.clear();
    f->frame(page);
    EXPECT_TRUE(drawn.has(game::kNoFileChooser, ui::palette().danger)) << drawn.all();
    EXPECT_FALSE(state().dialog_open) << "the card can be used again";
    EXPECT_FALSE(state().importer);

    // Every file, also one without a dot in its name (the game's own SSF
    // export), is offered under "Todos los archivos".
    EXPECT_STREQ(game::kImportFilters[1].name, "Todos los archivos");
    EXPECT_STREQ(game::kImportFilters[1].pattern, "*");
}

}  // namespace
