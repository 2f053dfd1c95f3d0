// Real child processes through CreateProcessW: the command line the launcher
// quotes is split back by the child's runtime into exactly the arguments given,
// exit codes come through, and output reaches the log or the caller.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "launcher/game_process.h"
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
    EXPECT_EQ(launcher::run_program(kChild, args, &out), 0);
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
        EXPECT_EQ(launcher::run_program(kChild, {"--exit", std::to_string(code)}), code);
    }

    std::string out;
    EXPECT_EQ(launcher::run_program(kChild, {"--stdout", "out ñ\n", "--stderr", "err\n", "--exit", "4"}, &out), 4);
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
    EXPECT_EQ(message, "The game could not be started (error 3).");  // the folder is missing: path not found
    EXPECT_FALSE(missing.start(fs::temp_directory_path() / "no-such-program.exe", {}, {}, message, {}));
    EXPECT_EQ(message, "The game could not be started (error 2).");

    std::string out = "untouched";
    EXPECT_EQ(launcher::run_program(fs::path(L"C:\\no\\such\\program.exe"), {}, &out), -1);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(GameProcess::output_of(fs::path(L"C:\\no\\such\\program.exe"), {}), "");
}

TEST(WindowsProcess, LargeOutputNeverBlocks) {
    const long bytes = 3 * 1024 * 1024;
    EXPECT_EQ(GameProcess::output_of(kChild, {"--bytes", std::to_string(bytes)}).size(), size_t(bytes));
    std::string out;
    EXPECT_EQ(launcher::run_program(kChild, {"--bytes", std::to_string(bytes), "--stderr", "e", "--exit", "4"}, &out),
              4);
    EXPECT_EQ(out.size(), size_t(bytes) + 1);
}

}  // namespace
