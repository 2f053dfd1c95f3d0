// Starting outside programs with an argument vector (no shell) and waiting for
// them. Every descriptor the launcher owns stays out of the child: it gets
// only its standard streams. Any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// A started child (a process id on POSIX, a process handle on Windows).
struct ProcessId {
    std::intptr_t value = -1;
};

struct Started {
    bool ok = false;
    int error = 0;  // the system's error number when not ok
    ProcessId process;
};

// Starts program with args (UTF-8) in the working folder. With a log path, the
// file is created anew and receives standard output and error (standard input
// stays the launcher's); a log that cannot be created is skipped. Above-normal
// priority is a best-effort raise that never fails the start.
Started start_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_folder, const std::filesystem::path& log,
                      bool above_normal);

// Blocks until the process ends and returns its exit code (0 when unknown).
// Releases the process; call once.
int wait_process(ProcessId process);

enum class Capture {
    standard_output,     // stdout collected; stderr and stdin the launcher's
    output_and_errors,   // stdout and stderr collected; no stdin
};

// Runs program to completion, draining its output while it runs. Returns its
// exit code, or -1 (output untouched) when it could not be started.
int run_to_completion(const std::filesystem::path& program, const std::vector<std::string>& args,
                      Capture capture, std::string& output);

}  // namespace platform
