// Start-up milestones for the benchmarks: with LANTERN_BENCH_MARKS set, each
// mark prints to stderr "mark NAME WALL CPU": the wall-clock time in
// nanoseconds since the epoch, and the processor time the process has used
// so far in nanoseconds (std::clock: all threads on POSIX), which a loaded
// machine disturbs far less than the wall clock.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/environment.h"

inline void bench_mark(const char* name) {
    static const bool on = platform::environment_variable("LANTERN_BENCH_MARKS").has_value();
    if (!on) return;
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
    const long long cpu = static_cast<long long>(std::clock()) * (1000000000LL / CLOCKS_PER_SEC);
    std::fprintf(stderr, "mark %s %lld %lld\n", name, ns, cpu);
}
