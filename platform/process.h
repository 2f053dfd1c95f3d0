// Starting outside programs with an argument vector (no shell) and waiting for
// them. Every descriptor the launcher owns stays out of the child: it gets
// only its standard streams. Any thread.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The platform's executable suffix: ".exe" on Windows, nothing elsewhere.
inline constexpr const char* kExeSuffix = LANTERN_EXE_SUFFIX;

// The outside program name (UTF-8, no suffix) in folder: every program the
// launcher starts beside itself is named through here.
std::filesystem::path program_in(const std::filesystem::path& folder, const std::string& name);

// A started child (a process id on POSIX, a process handle on Windows).
struct ProcessId {
    std::intptr_t value = -1;
    // POSIX: nonzero when the child leads a process group of its own.
    // Windows: the job object that holds the child and what it starts, or 0.
    std::intptr_t group = 0;
};

struct StartOptions {
    // A best-effort raise that never fails the start.
    bool above_normal = false;
    // The child and whatever it starts can be ended together (end_process).
    bool own_group = false;
    // The child dies with the launcher, also when the launcher is killed
    // (Linux: a parent-death signal; Windows: a job that ends on close).
    bool end_with_launcher = false;
    // A lock the child takes over for as long as it lives (FileLock::native);
    // the launcher's hold shrinks to what excludes other holders meanwhile.
    std::intptr_t inherit = -1;
};

struct Started {
    bool ok = false;
    int error = 0;  // the system's error number when not ok
    ProcessId process;
};

// How a program ended.
struct ExitStatus {
    // Its exit code. Windows: the 32 bits as the system has them, so a crash
    // such as 0xC0000005 reads negative. POSIX: for a death by a signal,
    // 128 + the signal, as the shells give it on.
    int code = 0;
    int signal = 0;  // POSIX: the signal that ended it; 0 when it exited
};

// A crash in the player's words, "0xC0000005, acceso a memoria no válido" on
// Windows (an exception code: the NTSTATUS warning and error ranges, from
// 0x80000000 up to the plain negative exits of 0xF0000000 and above, such as
// exit(-1)) or "SIGSEGV, acceso a memoria no válido" on POSIX (any death by
// a signal), the name left out where none is common; "" when the program
// ended by itself.
std::string crash_text(const ExitStatus& status);

// An exit code as the player reads it: in decimal, or from 0x80000000 up as
// the system shows such codes, unsigned hex ("0xFFFFFFFF"); a code with a
// meaning of its own on the system says it in Spanish, as "259 (...)".
std::string exit_code_text(const ExitStatus& status);
// The code's number alone: decimal, or unsigned hex from 0x80000000 up.
std::string code_number(int code);

// Why a program could not be started, told from the error of the start and
// what lies at the program's path.
enum class StartProblem {
    other,
    missing,              // nothing at the path
    not_executable,       // a file the system will not run (no permission to execute)
    not_a_program,        // a folder, or a file in no format the system runs
    interpreter_missing,  // a script or program whose interpreter (or loader) is missing
    folder_too_long,      // Windows: the working folder is longer than a program can start in
    path_too_long,        // Windows: the program lies deeper than the system starts programs from
};
StartProblem start_problem(const std::filesystem::path& program, int error);

// Starts program with args (UTF-8) in the working folder. With a log path, the
// file is created anew and receives standard output and error (standard input
// stays the launcher's); a log that cannot be created is skipped. Above-normal
// priority is a best-effort raise that never fails the start.
Started start_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_folder, const std::filesystem::path& log,
                      const StartOptions& options);
inline Started start_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                             const std::filesystem::path& working_folder, const std::filesystem::path& log,
                             bool above_normal) {
    StartOptions options;
    options.above_normal = above_normal;
    return start_process(program, args, working_folder, log, options);
}

// Blocks until the process has ended, without releasing it: until
// wait_process, its number cannot go to another process.
void wait_process_end(ProcessId process);

// Blocks until the process ends and returns how it ended (code 0 when
// unknown). Releases the process; call once.
ExitStatus wait_process(ProcessId process);

// Ends the process at once, with its group when it was started in one. Only
// before wait_process has released it (the caller keeps the two apart).
void end_process(ProcessId process);

enum class Capture {
    standard_output,     // stdout collected; stderr and stdin the launcher's
    output_and_errors,   // stdout and stderr collected; no stdin
};

// Limits for a program run to completion. A program that outlives them is
// ended together with everything it started that still holds its output (its
// process group on POSIX, its job object on Windows).
struct Bounds {
    std::chrono::milliseconds time{0};  // zero: no limit
    std::size_t output = 0;             // bytes; zero: no limit
    // Asked every few tens of milliseconds on the calling thread; true ends the run.
    std::function<bool()> cancelled;
};

enum class Ending {
    finished,     // the program ended (its output may be cut by leftovers holding it, see below)
    not_started,  // output untouched
    too_slow,
    too_much,
    cancelled,
};

struct RunResult {
    Ending ending = Ending::not_started;
    int exit_code = -1;  // meaningful when finished
    int signal = 0;      // POSIX, when finished: the signal that ended it, or 0
    int error = 0;       // when not started: the system's error number
    ExitStatus status() const { return {exit_code, signal}; }
};

// Runs program to completion, draining its output while it runs. Once the
// program itself has ended, whatever it left running is given a moment to let
// go of the output and is then ended too, so a stray child cannot hold the
// caller. Output receives what was collected, except when not started.
RunResult run_bounded(const std::filesystem::path& program, const std::vector<std::string>& args, Capture capture,
                      const Bounds& bounds, std::string& output);

// Runs program to completion without limits. Output is untouched when it
// could not be started.
RunResult run_to_completion(const std::filesystem::path& program, const std::vector<std::string>& args,
                            Capture capture, std::string& output);

}  // namespace platform
