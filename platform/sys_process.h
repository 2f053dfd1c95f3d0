// What each system gives process.cpp: starting a program, and the system's
// half of a bounded run (a pipe for its output, a group that ends together,
// a wait that wakes on news). The bounds themselves (time, cancel, output
// cap, the grace for leftovers) are process.cpp's, written once.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform::sys {

// Starts program with args in the working folder; log, when not -1, is a
// fresh file (create_fresh_file) that receives standard output and error.
// The caller keeps and closes log.
Started start_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_folder, std::intptr_t log, const StartOptions& options);

// A program started for a run to completion: its output goes into a pipe,
// and it and whatever it starts form one group (a process group on POSIX,
// a job object on Windows).
struct BoundedRun;
struct BoundedRunEnd {
    void operator()(BoundedRun* run) const;
};
using BoundedRunPtr = std::unique_ptr<BoundedRun, BoundedRunEnd>;

// Null, with the system's error number, when the program could not be started.
BoundedRunPtr start_bounded(const std::filesystem::path& program, const std::vector<std::string>& args,
                            Capture capture, int& error);

// What a run has come to: the program itself ended; every holder of the
// output let go.
struct RunNews {
    bool ended = false;
    bool closed = false;
};

// Waits for news no longer than wait (milliseconds::max(): no limit of the
// caller's; a system may wake sooner), appending new output to output and
// setting news as it comes.
void wait_bounded(BoundedRun& run, std::chrono::milliseconds wait, std::string& output, RunNews& news);

// Ends the whole group: the program if it still runs, and whatever it left.
void end_bounded_group(BoundedRun& run);

// Stops listening (appending to output what came last), waits for the
// program itself and says how it ended.
ExitStatus finish_bounded(BoundedRun& run, std::string& output);

}  // namespace platform::sys
