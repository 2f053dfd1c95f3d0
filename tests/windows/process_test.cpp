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
#include "tests/windows/support.h"

namespace fs = std::filesystem;
using namespace win_test;

namespace {

const fs::path kChild = TEST_CHILD;

void wait_until_done(const GameProcess& p) {
    for (int i = 0; i < 1000 && p.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(WindowsProcess, ArgumentsArriveExactlyAsGiven) {
    const fs::path dir = temp_folder("args ñ");
    const std::vector<std::string> tricky = {
        "with space", "quote\"inside", "trailing\\", "", "two\\\\\"", "\\\\server\\share\\", "a\\\\b",
        "\"", "\\\"", "José ñ ✓ 𝄞", "%PATH% ^& | < >", "-", "--x=\"y z\"", "tab\there",
    };
    std::vector<std::string> args = {"--args-to", utf8(dir / "args"), "--"};
    args.insert(args.end(), tricky.begin(), tricky.end());

    GameProcess p;
    std::string message;
    ASSERT_TRUE(p.start(kChild, args, dir, message, {})) << message;
    wait_until_done(p);
    EXPECT_EQ(split_nul(slurp(dir / "args")), tricky);

    // The same line through the run-to-completion road.
    fs::remove(dir / "args");
    std::string out;
    EXPECT_EQ(launcher::run_program(kChild, args, &out).exit.code, 0);
    EXPECT_EQ(split_nul(slurp(dir / "args")), tricky);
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
    const fs::path dir = temp_folder("log");
    write_file(dir / "game.log", std::string(1000, 'o'));  // created anew, not appended
    GameProcess p;
    p.above_normal = true;
    std::string message;
    ASSERT_TRUE(p.start(kChild, {"--stdout", "out\n", "--stderr", "err\n", "--exit", "7"}, dir, message,
                        dir / "game.log"));
    wait_until_done(p);
    EXPECT_EQ(p.exit_code(), 7);
    const std::string log = slurp(dir / "game.log");
    EXPECT_NE(log.find("out\n"), std::string::npos) << log;
    EXPECT_NE(log.find("err\n"), std::string::npos) << log;
    EXPECT_EQ(log.size(), 8u);

    GameProcess q;
    ASSERT_TRUE(q.start(kChild, {"--exit", "3"}, dir, message, dir / "missing" / "game.log"));
    wait_until_done(q);
    EXPECT_EQ(q.exit_code(), 3);
}

TEST(WindowsProcess, SecondStartIsRefusedAndFailuresSayWhy) {
    GameProcess p;
    std::string message;
    ASSERT_TRUE(p.start(kChild, {"--sleep-ms", "500"}, {}, message, {}));
    EXPECT_FALSE(p.start(kChild, {}, {}, message, {}));
    EXPECT_EQ(message, "The game is already running.");
    wait_until_done(p);

    GameProcess missing;
    EXPECT_FALSE(missing.start(fs::path(L"C:\\no\\such\\program.exe"), {}, {}, message, {}));
    // The folder is missing: path not found.
    EXPECT_EQ(message, "The game could not be started (error 3): program.exe is missing.");
    EXPECT_FALSE(missing.start(fs::temp_directory_path() / "no-such-program.exe", {}, {}, message, {}));
    EXPECT_EQ(message, "The game could not be started (error 2): no-such-program.exe is missing.");

    std::string out = "untouched";
    EXPECT_FALSE(launcher::run_program(fs::path(L"C:\\no\\such\\program.exe"), {}, &out).ran);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(GameProcess::output_of(fs::path(L"C:\\no\\such\\program.exe"), {}), "");
}

TEST(WindowsProcess, LargeOutputNeverBlocks) {
    const long bytes = 3 * 1024 * 1024;
    EXPECT_EQ(GameProcess::output_of(kChild, {"--bytes", std::to_string(bytes)}).size(), size_t(bytes));
    std::string out;
    EXPECT_EQ(
        launcher::run_program(kChild, {"--bytes", std::to_string(bytes), "--stderr", "e", "--exit", "4"}, &out).exit.code,
        4);
    EXPECT_EQ(out.size(), size_t(bytes) + 1);
}

// Codes from 0xC0000000 up are crashes, named where common; every other code,
// those that read negative among them, is an exit code; and none of them is
// taken for "could not run".
TEST(WindowsProcess, CrashCodesAreNamedAndNoCodeReadsAsNotRun) {
    const struct {
        const char* code;
        int expected;
        const char* message;
    } cases[] = {
        {"0xC0000005", static_cast<int>(0xC0000005u),
         "El juego se cerró por un error (0xC0000005, acceso a memoria no válido)."},
        {"0xC00000FD", static_cast<int>(0xC00000FDu), "El juego se cerró por un error (0xC00000FD, desbordamiento de pila)."},
        {"0xC0001234", static_cast<int>(0xC0001234u), "El juego se cerró por un error (0xC0001234)."},
        {"0xFFFFFFFF", -1, "El juego se cerró por un error (0xFFFFFFFF)."},
        {"0x80000003", static_cast<int>(0x80000003u), ""},
        {"0xBFFFFFFF", static_cast<int>(0xBFFFFFFFu), ""},
        {"3", 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        GameProcess p;
        std::string message;
        ASSERT_TRUE(p.start(kChild, {"--exit", c.code}, {}, message, {})) << message;
        wait_until_done(p);
        EXPECT_EQ(p.exit_code(), c.expected);
        EXPECT_EQ(launcher::crash_message("El juego", p.exit_status()), c.message);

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
    const struct {
        fs::path program;
        const char* reason;
    } cases[] = {
        {dir / "gone.exe", "gone.exe is missing."},
        {dir / "a folder.exe", "a folder.exe is not a program."},
        {dir / "words.exe", "words.exe is not a program."},
    };
    for (const auto& c : cases) {
        GameProcess p;
        std::string message;
        EXPECT_FALSE(p.start(c.program, {}, dir, message, {}));
        EXPECT_EQ(message.rfind("The game could not be started (error ", 0), 0u) << message;
        EXPECT_EQ(message.substr(message.find("): ") + 3), c.reason) << message;
    }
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
                      "): child.exe lies in a folder whose path is too long for Windows to start it from.");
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
