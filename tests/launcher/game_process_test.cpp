// Real child processes through the platform layer.
#include "launcher/game_process.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/launcher/game_process_cases.h"
#include "tests/support/disc_images.h"
#include "tests/support/fifo.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using game_process_cases::kChild;
using game_process_cases::wait_until_done;
using testing_support::slurp;
using testing_support::temp_folder;

namespace {

TEST(GameProcess, ArgumentsArriveExactlyAsGiven) {
    game_process_cases::expect_arguments_arrive_as_given(temp_folder("args"));
}

TEST(GameProcess, LogGetsOutputAndErrorsAndAMissingLogFolderDoesNotStopTheStart) {
    const fs::path dir = temp_folder("log");
    game_process_cases::expect_log_gets_output_and_errors(dir);

    // A FIFO with no reader in the log's place: the start goes on without a log
    // instead of waiting in open() for a reader (which never comes: this test
    // would hang until its time limit).
    testing_support::FifoGuard fifo(dir / "fifo.log");
    ASSERT_TRUE(fifo.made());
    GameProcess r;
    std::string message;
    ASSERT_TRUE(r.start(kChild, {"--exit", "4"}, dir, message, dir / "fifo.log"));
    wait_until_done(r);
    EXPECT_EQ(r.exit_code(), 4);
}

// Whatever stands at a log's name gives way to a new file with the program's
// output, and nothing is written through it: not a link to a file outside,
// a dangling one, one to a folder outside, a hard link, nor a FIFO.
TEST(GameProcess, ALogIsAFreshFileAndNothingAtItsNameIsWrittenThrough) {
    // Logs go in one folder and the things they could damage in another, so a write that follows a
    // link shows up outside.
    const fs::path dir = temp_folder("hostile-log"), outside = temp_folder("hostile-log-outside");
    // place puts something at the log's name and returns whether that worked; untouched is asked
    // after the child has ended.
    struct Case {
        const char* what;
        std::function<bool(const fs::path& log)> place;
        std::function<bool()> untouched;
    };
    const auto kept = [&](const char* name) {
        // name is copied because this lambda outlives the call to kept that made it, while outside
        // lives until the end of the test.
        return [&outside, name] { return slurp(outside / name) == "keep"; };
    };
    const Case cases[] = {
        {"link to a file outside",
         [&](const fs::path& log) {
             testing_support::write_file(outside / "victim", "keep");
             return ::symlink((outside / "victim").c_str(), log.c_str()) == 0;
         },
         kept("victim")},
        {"dangling link",
         [&](const fs::path& log) { return ::symlink((outside / "absent").c_str(), log.c_str()) == 0; },
         [&] { return !fs::exists(fs::symlink_status(outside / "absent")); }},
        {"link to a folder outside",
         [&](const fs::path& log) {
             fs::create_directories(outside / "folder");
             return ::symlink((outside / "folder").c_str(), log.c_str()) == 0;
         },
         [&] { return fs::is_empty(outside / "folder"); }},
        {"hard link to a file outside",
         [&](const fs::path& log) {
             // A hard link shares its contents with the outside file, so even truncating the log
             // in place would wipe "keep". The log has to be a new file under the same name.
             testing_support::write_file(outside / "linked", "keep");
             return ::link((outside / "linked").c_str(), log.c_str()) == 0;
         },
         kept("linked")},
        {"FIFO", [&](const fs::path& log) { return ::mkfifo(log.c_str(), 0644) == 0; }, [] { return true; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own name, game-0.log to game-4.log, so nothing left by one case
        // affects the next.
        const fs::path log = dir / ("game-" + std::to_string(n++) + ".log");
        ASSERT_TRUE(c.place(log)) << c.what;
        GameProcess p;
        std::string message;
        ASSERT_TRUE(p.start(kChild, {"--stdout", "out\n"}, dir, message, log)) << c.what;
        wait_until_done(p);
        EXPECT_TRUE(c.untouched()) << c.what;
        // Only a regular file is read back: a FIFO left in place would hold the test.
        const bool regular = fs::is_regular_file(fs::symlink_status(log));
        EXPECT_TRUE(regular) << c.what;
        if (regular) {
            EXPECT_EQ(slurp(log), "out\n") << c.what;
        }
    }
}

TEST(GameProcess, SecondStartIsRefusedAndFailuresSayWhy) {
    game_process_cases::expect_second_start_refused();
    game_process_cases::expect_missing_program_named("/no/such/program",
                                                     "The game could not be started (error 2): falta program.");
}

TEST(GameProcess, ChildrenGetOnlyTheStandardStreams) {
    fs::path dir = temp_folder("fds");
    // Libraries may open descriptors without close-on-exec; those stay out too.
    const int leaky = ::open("/dev/null", O_RDONLY);
    // The descriptor must lie above the three standard ones, otherwise the expected list 0, 1, 2
    // would not show that it was kept out of the child.
    ASSERT_GE(leaky, 3);
    GameProcess p;
    std::string message;
    ASSERT_TRUE(p.start(kChild, {"--fds"}, dir, message, dir / "fds.log"));
    wait_until_done(p);
    // The child lists its open descriptors on its output, which is read from the log after a start
    // and directly from the result of a query, so both ways of launching are covered.
    EXPECT_EQ(slurp(dir / "fds.log"), "0\n1\n2\n");
    EXPECT_EQ(GameProcess::output_of(kChild, {"--fds"}), "0\n1\n2\n");
    ::close(leaky);
}

// Signal 0 delivers nothing and just probes whether the process exists; ESRCH means it is gone. A
// process that has ended but was not yet reaped still counts as present, hence the polling every
// 20 ms until the deadline.
bool gone_within(pid_t pid, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(GameProcess, AGivenLockIsHeldByTheChildForAsLongAsItLives) {
    fs::path dir = temp_folder("lock");
    platform::FileLock lock;
    ASSERT_EQ(platform::try_lock(dir / "run.lock", lock), platform::LockAttempt::taken);
    platform::FileLock other;
    // The second attempt comes from the same process and is still refused, so holding the lock
    // does not let its own process take it again.
    EXPECT_EQ(platform::try_lock(dir / "run.lock", other), platform::LockAttempt::busy) << "one holder at a time";
    GameProcess p;
    std::string message;
    ASSERT_TRUE(p.start(kChild, {"--fds", "--hang"}, dir, message, dir / "fds.log", &lock)) << message;
    // The launcher gives up its own hold here, so the busy result that follows can come only from
    // the child.
    lock.release();
    EXPECT_EQ(platform::try_lock(dir / "run.lock", other), platform::LockAttempt::busy) << "the child holds it";
    // Waits up to 5 seconds (500 times 10 ms) for the descriptor list. Stopping the child earlier
    // could end it before it has written anything to compare.
    for (int i = 0; i < 500 && slurp(dir / "fds.log").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    p.stop();
    wait_until_done(p);
    EXPECT_EQ(slurp(dir / "fds.log"), "0\n1\n2\n3\n") << "the lock, and nothing else";
    EXPECT_EQ(platform::try_lock(dir / "run.lock", other), platform::LockAttempt::taken) << "gone with the child";

    // The link's target exists, so the failure is due to the link and not to a missing file.
    testing_support::write_file(dir / "file-link-target", "x");
    fs::create_symlink(dir / "file-link-target", dir / "link.lock");
    EXPECT_EQ(platform::try_lock(dir / "link.lock", other), platform::LockAttempt::failed) << "never through a link";
    // With false as the last argument a missing lock file is not created and the attempt fails,
    // whereas the calls without it took run.lock although nothing here had written that file.
    EXPECT_EQ(platform::try_lock(dir / "missing.lock", other, false), platform::LockAttempt::failed);
    EXPECT_FALSE(fs::exists(dir / "missing.lock"));
}

// The lock ends with the child itself, not with what it left running (which
// got its descriptors), and while it is held the system names the child.
TEST(GameProcess, ALockEndsWithTheChildNotWithWhatItLeftRunning) {
    fs::path dir = temp_folder("lock-leftover");
    platform::FileLock lock;
    ASSERT_EQ(platform::try_lock(dir / "run.lock", lock), platform::LockAttempt::taken);
    EXPECT_TRUE(platform::lock_holders(dir / "run.lock").empty()) << "the launcher's own hold names no process";
    GameProcess p;
    std::string message;
    // The child leaves a process behind, prints that process's id and stays alive for another 500
    // ms, which is the time in which the lock's holder can be looked up.
    ASSERT_TRUE(p.start(kChild, {"--orphan", "--sleep-ms", "500"}, dir, message, dir / "orphan.log", &lock)) << message;
    lock.release();
    for (int i = 0; i < 500 && slurp(dir / "orphan.log").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const pid_t leftover = static_cast<pid_t>(std::atoi(slurp(dir / "orphan.log").c_str()));
    // An id of 0 must not get any further: kill with 0 addresses the whole process group of the
    // test, and the SIGKILL at the end would then hit the test itself.
    ASSERT_GT(leftover, 0);
    // This has to be asked before waiting for the child, since the lock has no holder to name once
    // the child has ended.
    EXPECT_EQ(platform::lock_holders(dir / "run.lock"), std::vector<std::int64_t>{p.state->process.value});
    wait_until_done(p);
    ASSERT_FALSE(p.running());
    // Without a living leftover the free lock below would prove nothing, as it might have been
    // released by the leftover's own end.
    EXPECT_EQ(::kill(leftover, 0), 0) << "the leftover still runs";
    platform::FileLock after;
    EXPECT_EQ(platform::try_lock(dir / "run.lock", after), platform::LockAttempt::taken) << "and holds nothing";
    EXPECT_TRUE(platform::lock_holders(dir / "run.lock").empty());
    ::kill(leftover, SIGKILL);
}

TEST(GameProcess, StopEndsTheProgramAndWhatItStarted) {
    fs::path dir = temp_folder("stop");
    GameProcess p;
    // Set before the start, because the child is launched there; stop must then reach the process
    // the child left behind as well as the child.
    p.own_group = true;
    std::string message;
    ASSERT_TRUE(p.start(kChild, {"--orphan", "--hang"}, dir, message, dir / "out.log")) << message;
    std::string out;
    // Waits for the line break and not just for some text, since half of a number would be read as
    // another process's id: "12" out of "1234\n", for example.
    for (int i = 0; i < 500 && out.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        out = slurp(dir / "out.log");
    }
    const pid_t left = std::atoi(out.c_str());
    ASSERT_GT(left, 0);
    p.stop();
    wait_until_done(p);
    EXPECT_FALSE(p.running());
    // A death by signal is reported as 128 plus the signal number, here 128 + 9 = 137, with the
    // signal itself kept apart in exit_status.
    EXPECT_EQ(p.exit_code(), 128 + SIGKILL);
    EXPECT_EQ(p.exit_status().signal, SIGKILL);
    EXPECT_TRUE(gone_within(left, 3000)) << "what it started ends with it";
    p.stop();  // after the end: nothing to reach
}

TEST(GameProcess, AProgramMadeToEndWithTheLauncherDiesWhenTheLauncherIsKilled) {
    fs::path dir = temp_folder("end-with-launcher");
    // A forked copy of the test plays the launcher, so that it can be killed without warning while
    // the test goes on watching the program it started.
    const pid_t launcher = ::fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        GameProcess p;
        p.end_with_launcher = true;
        std::string message;
        // Leaves with _exit so that the copy does not run the test program's exit handlers or
        // flush buffers it inherited.
        if (!p.start(kChild, {"--hang"}, dir, message, {})) ::_exit(1);
        // The id is written under another name and then renamed. The stream is closed at the end
        // of this statement, so the waiting test sees either no file or a complete one.
        std::ofstream(dir / "pid.tmp") << p.state->process.value << "\n";
        fs::rename(dir / "pid.tmp", dir / "pid");
        // The copy never returns into the test framework; the SIGKILL from the test is what ends
        // it.
        for (;;) ::pause();
    }
    for (int i = 0; i < 500 && !fs::exists(dir / "pid"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const pid_t child = std::atoi(slurp(dir / "pid").c_str());
    ::kill(launcher, SIGKILL);
    int status = 0;
    ::waitpid(launcher, &status, 0);
    // Checked after the launcher has been killed and reaped, so a start that failed does not leave
    // the forked copy behind.
    ASSERT_GT(child, 0);
    EXPECT_TRUE(gone_within(child, 3000));
}

// The 6 MiB (6291456 bytes) must stay above launcher::kProgramOutput, because the shared check
// also expects run_program to end this amount as too_much.
TEST(GameProcess, LargeOutputNeverBlocks) { game_process_cases::expect_large_output_never_blocks(6 * 1024 * 1024); }

TEST(GameProcess, RunProgramOfAMissingProgramLeavesTheOutputAlone) {
    game_process_cases::expect_missing_program_leaves_output_alone("/no/such/program");
}

// Codes read in decimal, and from 0x80000000 up as unsigned hex, as Windows
// shows its exception codes; a negative exit is one of those.
TEST(GameProcess, ACodeReadsInDecimalOrFrom0x80000000InUnsignedHex) {
    // The rows sit on both sides of the limit: 0x7FFFFFFF is the last code shown in decimal.
    // Larger values do not fit an int, so the casts wrap them to negative numbers, and -1 reads as
    // 0xFFFFFFFF.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "0"}, {1, "1"}, {255, "255"}, {259, "259"}, {0x7FFFFFFF, "2147483647"},
        {static_cast<int>(0x80000003u), "0x80000003"}, {static_cast<int>(0xC0000005u), "0xC0000005"}, {-1, "0xFFFFFFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::code_number(c.code), c.text) << c.code;
}

// A death by a signal is told apart from an exit with the code a shell would
// give it, and named in the player's words; a program that ran is told apart
// from one that could not run, whatever its code.
TEST(GameProcess, ADeathBySignalIsACrashAndAnExitCodeIsNot) {
    struct Case {
        std::vector<std::string> args;
        // For a signal the code is 128 plus its number, so the --exit row with 128 + SIGSEGV
        // yields the same code as the real crash. The signal field, 0 in that row, is what tells
        // them apart.
        int code, signal;
        std::string message;
    } cases[] = {
        {{"--raise", std::to_string(SIGSEGV)}, 128 + SIGSEGV, SIGSEGV,
         "El juego se cerró por un error (SIGSEGV, acceso a memoria no válido)."},
        {{"--raise", std::to_string(SIGABRT)}, 128 + SIGABRT, SIGABRT,
         "El juego se cerró por un error (SIGABRT, el programa se detuvo a sí mismo)."},
        {{"--raise", std::to_string(SIGUSR1)}, 128 + SIGUSR1, SIGUSR1,
         "El juego se cerró por un error (señal " + std::to_string(SIGUSR1) + ")."},
        {{"--exit", std::to_string(128 + SIGSEGV)}, 128 + SIGSEGV, 0, ""},
        {{"--exit", "255"}, 255, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        GameProcess p;
        std::string message;
        ASSERT_TRUE(p.start(kChild, c.args, {}, message, {})) << message;
        wait_until_done(p);
        EXPECT_EQ(p.exit_code(), c.code);
        EXPECT_EQ(p.exit_status().signal, c.signal);
        EXPECT_EQ(launcher::crash_message("El juego", p.exit_status()), c.message);
        // A crash gives the same text from both functions. For an ordinary exit crash_message is
        // empty, while stopped_message names the code, for instance "The game stopped with code
        // 255."
        EXPECT_EQ(launcher::stopped_message(p.exit_status()),
                  c.signal ? c.message : "The game stopped with code " + std::to_string(c.code) + ".");

        // The program did run and printed nothing, so the old text must be replaced by an empty
        // one, unlike with a missing program, where it stays.
        std::string out = "untouched";
        const launcher::ProgramRun run = launcher::run_program(kChild, c.args, &out);
        EXPECT_TRUE(run.ran);
        EXPECT_EQ(run.exit.code, c.code);
        EXPECT_EQ(run.exit.signal, c.signal);
        EXPECT_EQ(out, "");
    }
}

// A program that cannot start is named, with the reason in words.
TEST(GameProcess, AProgramThatCannotStartIsNamedWithTheReason) {
    const fs::path dir = temp_folder("cannot-start");
    // Writes the file, sets exactly the given permissions and returns its path, so that the rows
    // below can create their program in place.
    const auto script = [&](const char* name, const std::string& text, fs::perms perms) {
        testing_support::write_file(dir / name, text);
        fs::permissions(dir / name, perms);
        return dir / name;
    };
    const auto exec = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
    const auto plain = fs::perms::owner_read | fs::perms::owner_write;
    fs::create_directories(dir / "a-folder");
    // The error number alone does not settle the words: 2 stands both for a missing file and for a
    // missing interpreter, and 13 both for a folder and for a file without execute permission. The
    // expected reasons therefore differ between rows with equal numbers.
    const std::vector<game_process_cases::CannotStart> programs = {
        {dir / "gone", "falta gone.", 2},
        {dir / "a-folder", "a-folder no es un programa.", 13},
        {script("not-executable", "#!/bin/sh\nexit 0\n", plain), "not-executable no tiene permiso de ejecución.", 13},
        {script("no-interpreter", "#!/no/such/interpreter\n", exec),
         "no-interpreter necesita un intérprete que no está instalado.", 2},
        {script("not-a-program", "just words\n", exec), "not-a-program no es un programa.", 8},
    };
    game_process_cases::expect_named_with_the_reason(dir, programs);
}

// The feature list is asked while the splash is up: no program may hold the
// launcher there, however it misbehaves.
TEST(GameProcess, BoundedQueriesEndMisbehavingProgramsAndWhatTheyLeftBehind) {
    using platform::Ending;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Ending ending;
    };
    // In the last row the program itself ends, but its leftover keeps the output open. Reading
    // until the end of the output would wait for that process, so the query has to finish with the
    // program.
    const Case cases[] = {
        {"answers", {"--stdout", "list\n"}, Ending::finished},
        {"never ends, deaf to SIGTERM", {"--stdout", "list\n", "--hang"}, Ending::too_slow},
        {"floods its output", {"--flood"}, Ending::too_much},
        {"leaves a child holding the output", {"--stdout", "list\n", "--orphan"}, Ending::finished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Bounds bounds;
        bounds.time = std::chrono::milliseconds(1500);
        // The bound is 1048576 bytes. The check below tolerates up to 65536 more, so the flooding
        // program may overshoot a little but not grow without limit.
        bounds.output = 1 << 20;
        std::string out;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(GameProcess::output_of(kChild, c.args, bounds, out), c.ending);
        // Leaves room above the 1.5 second limit for ending the program on a busy machine, while
        // still catching a query that hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_LE(out.size(), (size_t(1) << 20) + 65536);
        if (c.ending == Ending::finished) {
            EXPECT_EQ(out.substr(0, 5), "list\n");
        }
        if (c.args.back() == "--orphan") {
            // The leftover's id follows the five characters of "list\n", so "list\n4321\n" gives
            // 4321.
            const pid_t orphan = std::atoi(out.substr(5).c_str());
            ASSERT_GT(orphan, 0);
            EXPECT_TRUE(gone_within(orphan, 3000)) << "the child left behind still runs";
        }
    }
}

TEST(GameProcess, ABoundedQueryStopsWhenAskedTo) {
    platform::Bounds bounds;
    // The time limit lies far beyond the 300 ms after which cancelled turns true, so the query
    // cannot end as too_slow first.
    bounds.time = std::chrono::seconds(30);
    const auto start = std::chrono::steady_clock::now();
    bounds.cancelled = [&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300); };
    std::string out;
    EXPECT_EQ(GameProcess::output_of(kChild, {"--hang"}, bounds, out), platform::Ending::cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // By now cancelled already answers true, yet a program that cannot start is still reported as
    // not_started.
    EXPECT_EQ(GameProcess::output_of("/no/such/program", {}, bounds, out), platform::Ending::not_started);
}

// Pumps SDL's queue and takes events out until a user event turns up or the time is over. Other
// events met on the way are dropped, and whatever follows the user event stays queued.
bool user_event_within(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) > 0)
            if (e.type == SDL_EVENT_USER) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(GameProcess, EndWakesTheOwnerButNeverAFormerOne) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS));
    {
        GameProcess p;
        std::string message;
        ASSERT_TRUE(p.start(kChild, {"--sleep-ms", "100"}, {}, message, {}));
        EXPECT_TRUE(user_event_within(3000));
    }
    {
        // Held by pointer so that the owner can be destroyed while its game is still running.
        auto p = std::make_unique<GameProcess>();
        std::string message;
        ASSERT_TRUE(p->start(kChild, {"--sleep-ms", "200"}, {}, message, {}));
        // The state is kept past the owner's end, which lets the test follow the game when there
        // is no GameProcess left to ask.
        auto state = p->state;
        p.reset();  // the game keeps running
        EXPECT_TRUE(state->running);
        // The 800 ms reach well past the child's 200 ms, so its end falls within the wait. The
        // check after it confirms that the end was noticed, and so the silence is not just a game
        // still running.
        EXPECT_FALSE(user_event_within(800));
        EXPECT_FALSE(state->running);
    }
    SDL_Quit();
}

}  // namespace
