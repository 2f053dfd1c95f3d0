// What the process tests of both systems ask of GameProcess with their test
// child (TEST_CHILD, a program of the same flags on each system): each test
// file calls these from its own tests and adds what only its system has.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher/game_process.h"
#include "platform/text_path.h"
#include "tests/support/files.h"

namespace game_process_cases {

inline const std::filesystem::path kChild = TEST_CHILD;

inline void wait_until_done(const GameProcess& p) {
    for (int i = 0; i < 1000 && p.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// What the quoting of either system could get wrong: spaces, quotes and
// backslashes before them, the empty argument, what a shell or cmd.exe would
// expand, and text beyond ASCII.
inline const std::vector<std::string> kTrickyArguments = {
    "with space", "quote\"inside", "trailing\\", "", "two\\\\\"", "\\\\server\\share\\", "a\\\\b", "\"", "\\\"",
    "José ñ ✓ 𝄞", "ütf-8 ✓ 𝄞", "%PATH% ^& | < >", "$HOME `x` ;|&", "-", "--x=\"y z\"", "tab\there",
};

// Every tricky argument arrives as given, through a start and through the
// run-to-completion road alike.
inline void expect_arguments_arrive_as_given(const std::filesystem::path& dir) {
    using testing_support::slurp;
    using testing_support::split_nul;
    std::vector<std::string> args = {"--args-to", launcher::utf8(dir / "args"), "--"};
    args.insert(args.end(), kTrickyArguments.begin(), kTrickyArguments.end());

    GameProcess p;
    std::string message;
    ASSERT_TRUE(p.start(kChild, args, dir, message, {})) << message;
    wait_until_done(p);
    EXPECT_EQ(split_nul(slurp(dir / "args")), kTrickyArguments);

    std::filesystem::remove(dir / "args");
    std::string out;
    EXPECT_EQ(launcher::run_program(kChild, args, &out).exit.code, 0);
    EXPECT_EQ(split_nul(slurp(dir / "args")), kTrickyArguments);
}

// The log in dir gets output and errors, created anew and not appended to,
// also when the start asks for a raised priority; a log whose folder is
// missing does not stop the start.
inline void expect_log_gets_output_and_errors(const std::filesystem::path& dir) {
    testing_support::write_file(dir / "game.log", std::string(1000, 'o'));
    GameProcess p;
    p.above_normal = true;
    std::string message;
    ASSERT_TRUE(p.start(kChild, {"--stdout", "out\n", "--stderr", "err\n", "--exit", "7"}, dir, message,
                        dir / "game.log"));
    wait_until_done(p);
    EXPECT_FALSE(p.running());
    EXPECT_EQ(p.exit_code(), 7);
    const std::string log = testing_support::slurp(dir / "game.log");
    EXPECT_NE(log.find("out\n"), std::string::npos) << log;
    EXPECT_NE(log.find("err\n"), std::string::npos) << log;
    EXPECT_EQ(log.size(), 8u);

    GameProcess q;
    ASSERT_TRUE(q.start(kChild, {"--exit", "3"}, dir, message, dir / "missing" / "game.log"));
    wait_until_done(q);
    EXPECT_EQ(q.exit_code(), 3);
}

// A second start while the game runs is refused in words; once it has ended,
// a new start works.
inline void expect_second_start_refused() {
    GameProcess p;
    std::string message;
    ASSERT_TRUE(p.start(kChild, {"--sleep-ms", "500"}, {}, message, {}));
    EXPECT_FALSE(p.start(kChild, {}, {}, message, {}));
    EXPECT_EQ(message, "The game is already running.");
    wait_until_done(p);
    EXPECT_TRUE(p.start(kChild, {"--exit", "1"}, {}, message, {}));
    wait_until_done(p);
}

// A program that is not there is named with the reason when started, and the
// run-to-completion roads leave the caller's output alone.
inline void expect_missing_program_named(const std::filesystem::path& program, const std::string& expected) {
    GameProcess missing;
    std::string message;
    EXPECT_FALSE(missing.start(program, {}, {}, message, {}));
    EXPECT_EQ(message, expected);
}
inline void expect_missing_program_leaves_output_alone(const std::filesystem::path& program) {
    std::string out = "untouched";
    EXPECT_FALSE(launcher::run_program(program, {}, &out).ran);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(GameProcess::output_of(program, {}), "");
}

// A program that cannot start, and the reason its message gives in words.
struct CannotStart {
    std::filesystem::path program;
    std::string reason;
    int error = 0;  // the system's error number in the message; 0: any number
};

// Each program's start is refused with "The game could not be started (error
// N): " and its reason, and a bounded query of it names it in the same words.
inline void expect_named_with_the_reason(const std::filesystem::path& dir, const std::vector<CannotStart>& programs) {
    const std::string head = "The game could not be started (error ";
    for (const CannotStart& c : programs) {
        SCOPED_TRACE(c.reason);
        GameProcess p;
        std::string message;
        EXPECT_FALSE(p.start(c.program, {}, dir, message, {}));
        if (c.error) {
            EXPECT_EQ(message, head + std::to_string(c.error) + "): " + c.reason);
        } else {
            EXPECT_EQ(message.rfind(head, 0), 0u) << message;
            EXPECT_EQ(message.substr(message.find("): ") + 3), c.reason) << message;
        }
        int error = 0;
        std::string out;
        EXPECT_EQ(GameProcess::output_of(c.program, {}, platform::Bounds{}, out, &error),
                  platform::Ending::not_started);
        EXPECT_EQ(launcher::start_failure_message(c.program, error), message);
    }
}

// Output far beyond a pipe's buffer is read as it comes, on both roads.
// Many pipe buffers' worth, drained while the child writes; run_program's
// share stays within its output bound, and past it the run is ended as too much.
inline void expect_large_output_never_blocks(long bytes) {
    EXPECT_EQ(GameProcess::output_of(kChild, {"--bytes", std::to_string(bytes)}).size(), size_t(bytes));
    const long within = long(launcher::kProgramOutput / 2);
    std::string out;
    const std::vector<std::string> args = {"--bytes", std::to_string(within), "--stderr", "e", "--exit", "4"};
    const launcher::ProgramRun run = launcher::run_program(kChild, args, &out);
    EXPECT_EQ(run.ending, platform::Ending::finished);
    EXPECT_EQ(run.exit.code, 4);
    EXPECT_EQ(out.size(), size_t(within) + 1);
    const std::vector<std::string> flood = {"--bytes", std::to_string(bytes), "--exit", "4"};
    EXPECT_EQ(launcher::run_program(kChild, flood, &out).ending, platform::Ending::too_much);
}

}  // namespace game_process_cases
