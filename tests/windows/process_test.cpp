// Real child processes through CreateProcessW: the command line the launcher
// quotes is split back by the child's runtime into exactly the arguments given,
// exit codes come through, and output reaches the log or the caller.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <set>
#include <thread>

#include "launcher/game_process.h"
#include "platform/console.h"
#include "tests/launcher/game_process_cases.h"
#include "tests/windows/support.h"

namespace fs = std::filesystem;
using namespace win_test;

namespace {

using game_process_cases::kChild;
using game_process_cases::wait_until_done;

TEST(WindowsProcess, ArgumentsArriveExactlyAsGiven) {
    game_process_cases::expect_arguments_arrive_as_given(temp_folder("args ñ"));
}

TEST(WindowsProcess, ExitCodesAndOutputComeThrough) {
    const fs::path dir = temp_folder("exit");
    for (const int code : {0, 1, 7, 255, 4096}) {
        SCOPED_TRACE(code);
        GameProcess p;
        std::string message;
        ASSERT_TRUE(p.start(kChild, {"--exit", std::to_string(code)}, dir, message, {}));
        wait_until_done(p);
        EXPECT_FALSE(p.running());
        EXPECT_EQ(p.exit_code(), code);
        EXPECT_EQ(launcher::run_program(kChild, {"--exit", std::to_string(code)}).exit.code, code);
    }

    std::string out;
    EXPECT_EQ(launcher::run_program(kChild, {"--stdout", "out ñ\n", "--stderr", "err\n", "--exit", "4"}, &out).exit.code,
              4);
    EXPECT_NE(out.find("out ñ\n"), std::string::npos) << out;
    EXPECT_NE(out.find("err\n"), std::string::npos) << out;
    EXPECT_EQ(GameProcess::output_of(kChild, {"--stdout", "only out", "--stderr", "not this"}), "only out");
}

TEST(WindowsProcess, LogGetsOutputAndErrorsAndAMissingLogFolderDoesNotStopTheStart) {
    game_process_cases::expect_log_gets_output_and_errors(temp_folder("log"));
}

TEST(WindowsProcess, SecondStartIsRefusedAndFailuresSayWhy) {
    game_process_cases::expect_second_start_refused();
    // The folder is missing: path not found.
    game_process_cases::expect_missing_program_named(
        fs::path(L"C:\\no\\such\\program.exe"), "The game could not be started (error 3): falta program.exe.");
    game_process_cases::expect_missing_program_named(
        fs::temp_directory_path() / "no-such-program.exe",
        "The game could not be started (error 2): falta no-such-program.exe.");
    game_process_cases::expect_missing_program_leaves_output_alone(fs::path(L"C:\\no\\such\\program.exe"));
}

TEST(WindowsProcess, LargeOutputNeverBlocks) { game_process_cases::expect_large_output_never_blocks(3 * 1024 * 1024); }

// Exception codes (the NTSTATUS warning and error ranges) are crashes, named
// where common; every other code is an exit code, read as unsigned hex from
// 0x80000000 up (exit(-1) among them: no crash) and named where Windows gives
// it a meaning; none of them is taken for "could not run".
TEST(WindowsProcess, CrashCodesAreNamedAndNoCodeReadsAsNotRun) {
    const struct {
        const char* code;
        int expected;
        const char* line;  // under Jugar
    } cases[] = {
        {"0xC0000005", static_cast<int>(0xC0000005u),
         "El juego se cerró por un error (0xC0000005, acceso a memoria no válido)."},
        {"0xC00000FD", static_cast<int>(0xC00000FDu), "El juego se cerró por un error (0xC00000FD, desbordamiento de pila)."},
        {"0xC0001234", static_cast<int>(0xC0001234u), "El juego se cerró por un error (0xC0001234)."},
        {"0xE06D7363", static_cast<int>(0xE06D7363u),
         "El juego se cerró por un error (0xE06D7363, excepción de C++ sin atender)."},
        {"0x80000003", static_cast<int>(0x80000003u),
         "El juego se cerró por un error (0x80000003, punto de parada de depuración)."},
        {"0xBFFFFFFF", static_cast<int>(0xBFFFFFFFu), "El juego se cerró por un error (0xBFFFFFFF)."},
        {"0xFFFFFFFF", -1, "The game stopped with code 0xFFFFFFFF (-1)."},
        {"0xFFFFFFFE", -2, "The game stopped with code 0xFFFFFFFE (-2)."},
        {"0x40010004", 0x40010004, "The game stopped with code 0x40010004 (cerrado desde un depurador)."},
        {"259", 259, "The game stopped with code 259 (el número con que Windows dice que un programa sigue en marcha)."},
        {"3", 3, "The game stopped with code 3."},
        {"0", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        GameProcess p;
        std::string message;
        ASSERT_TRUE(p.start(kChild, {"--exit", c.code}, {}, message, {})) << message;
        wait_until_done(p);
        EXPECT_EQ(p.exit_code(), c.expected);
        EXPECT_EQ(launcher::stopped_message(p.exit_status()), c.line);
        const bool crash = std::string(c.line).starts_with("El juego se cerró");
        EXPECT_EQ(launcher::crash_message("El juego", p.exit_status()), crash ? c.line : "");

        std::string out = "untouched";
        const launcher::ProgramRun run = launcher::run_program(kChild, {"--exit", c.code}, &out);
        EXPECT_TRUE(run.ran);
        EXPECT_EQ(run.exit.code, c.expected);
        EXPECT_EQ(out, "");
    }
}

TEST(WindowsProcess, AProgramThatCannotStartIsNamedWithTheReason) {
    const fs::path dir = temp_folder("cannot start");
    fs::create_directories(dir / "a folder.exe");
    write_file(dir / "words.exe", "just words, no program\r\n");
    // The error numbers are left open: Windows and Wine give different ones.
    const std::vector<game_process_cases::CannotStart> programs = {
        {dir / "gone.exe", "falta gone.exe."},
        {dir / "a folder.exe", "a folder.exe no es un programa."},
        {dir / "words.exe", "words.exe no es un programa."},
    };
    game_process_cases::expect_named_with_the_reason(dir, programs);
}

// Standard input reaches the child through the handle list when the launcher
// has one it can hand on; otherwise the child gets none, never a number that
// means something else in it.
TEST(WindowsProcess, StandardInputIsHandedOnOnlyWhenItCanBe) {
    const fs::path dir = temp_folder("stdin");
    write_file(dir / "input", "x");
    const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    for (const bool inheritable : {true, false}) {
        SCOPED_TRACE(inheritable);
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, inheritable ? TRUE : FALSE};
        const HANDLE input = CreateFileW((dir / "input").c_str(), GENERIC_READ, FILE_SHARE_READ, &sa, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(input, INVALID_HANDLE_VALUE);
        SetStdHandle(STD_INPUT_HANDLE, input);
        GameProcess p;
        std::string message;
        const bool started = p.start(kChild, {"--stdin-to", utf8(dir / "seen")}, dir, message, dir / "game.log");
        SetStdHandle(STD_INPUT_HANDLE, saved);
        ASSERT_TRUE(started) << message;
        wait_until_done(p);
        CloseHandle(input);
        // Without one, Wine hands the child a device of its own.
        if (inheritable) EXPECT_EQ(slurp(dir / "seen"), "disk");
        else EXPECT_NE(slurp(dir / "seen"), "disk");
    }
}

// A working folder longer than Windows keeps as a current folder is given in
// its short form, so the game starts in it. A program that deep starts where
// the system can start it (Windows, by its "\\?\" form); where it cannot
// (Wine), the start fails with that reason, at once.
TEST(WindowsProcess, AFolderOfAnyLengthStartsTheProgram) {
    const fs::path base = temp_folder("deep");
    fs::path deep = base;
    while (deep.native().size() < 320) deep /= L"carpeta del jugador ñ";
    fs::create_directories(deep);

    GameProcess p;
    std::string message;
    ASSERT_TRUE(p.start(kChild, {"--touch", "made-here", "--stdout", "logged"}, deep, message, deep / "game.log"))
        << message;
    wait_until_done(p);
    EXPECT_EQ(p.exit_code(), 0);
    EXPECT_EQ(slurp(deep / "made-here"), "here");
    EXPECT_EQ(slurp(deep / "game.log"), "logged");

    fs::copy_file(kChild, deep / "child.exe");
    std::string out;
    const launcher::ProgramRun run = launcher::run_program(deep / "child.exe", {"--stdout", "ran"}, &out);
    if (run.ran) {
        EXPECT_EQ(out, "ran");
    } else {
        EXPECT_EQ(launcher::start_failure_message(deep / "child.exe", run.error),
                  "The game could not be started (error " + std::to_string(run.error) +
                      "): child.exe está en una carpeta de ruta demasiado larga para que Windows lo inicie.");
    }
}

// "Abrir" hands the shell the folder's own wide name, so a folder named
// "José" opens, and one that is not there is reported, not opened.
// The file managers running now: the one a test opens is closed again, or
// it would keep the test's output open and the run waiting for it.
std::set<DWORD> file_managers() {
    std::set<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, L"explorer.exe") == 0) found.insert(entry.th32ProcessID);
    CloseHandle(snapshot);
    return found;
}

void close_file_managers_since(const std::set<DWORD>& before) {
    for (DWORD pid : file_managers()) {
        if (before.count(pid)) continue;
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
            TerminateProcess(p, 0);
            WaitForSingleObject(p, 5000);
            CloseHandle(p);
        }
    }
}

TEST(WindowsShell, AFolderIsOpenedByItsWideName) {
    const fs::path dir = temp_folder("abrir") / path_from_utf8("José ñ");
    fs::create_directories(dir);
    const std::set<DWORD> before = file_managers();
    EXPECT_TRUE(platform::open_folder(dir, "file:///unused"));
    EXPECT_FALSE(platform::open_folder(dir.parent_path() / "Jose n", "file:///unused"));
    close_file_managers_since(before);
}

}  // namespace
