// The games' feature lists asked for before the window exists. Listing runs
// the game program, which takes as long as starting any program; begun ahead
// of SDL's start-up (which mostly waits on the display server and the
// loader) it is over by the time the App wants it, instead of being added to
// the time to the first frame. Main thread.
#pragma once
#include <filesystem>
#include <string>

#include "platform/process.h"

// The bounds of a feature-list run, early or not: ten seconds, 1 MiB.
platform::Bounds feature_list_bounds();

// One background run of `PROGRAM --list-features` per game program that
// exists. Call once, before SDL_Init and after anything that changes the
// environment.
void start_feature_lists();

// The early run for program, once: waits for it while hearing quit requests
// (a request cancels the run), then gives its ending and output (and, when
// it was not started, the system's error number in error). False when no
// early run was made for program or it was already taken: the caller runs it
// itself.
bool take_feature_list(const std::filesystem::path& program, platform::Ending& end, std::string& output,
                       int* error = nullptr);
