// Start-up milestones for the benchmarks: with LANTERN_BENCH_MARKS set, each
// mark prints its name and the wall-clock time in nanoseconds to stderr.
#pragma once
#include <chrono>
#include <cstdio>

#include "platform/environment.h"

inline void bench_mark(const char* name) {
    static const bool on = platform::environment_variable("LANTERN_BENCH_MARKS").has_value();
    if (!on) return;
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "mark %s %lld\n", name, ns);
}
