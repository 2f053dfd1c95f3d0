// What running a program means beyond the system's calls, the same on every
// system: the log a start writes, and a run's bounds (time, cancel, output
// cap and the grace for leftovers). The calls are in each system's
// process.cpp, behind sys_process.h.
#include "platform/process.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "platform/sys_process.h"
#include "platform/text_path.h"

namespace platform {

std::filesystem::path program_in(const std::filesystem::path& folder, const std::string& name) {
    return folder / launcher::path_from_utf8(name + kExeSuffix);
}

std::string code_number(int code) {
    const auto bits = static_cast<std::uint32_t>(code);
    if (bits < 0x80000000u) return std::to_string(bits);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(bits));
    return hex;
}

Started start_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_folder, const std::filesystem::path& log,
                      const StartOptions& options) {
    // A fresh file: a link, FIFO or device put at the log's name gives way and
    // is never written through. A log that cannot be made is skipped.
    struct Log {
        std::intptr_t native = -1;
        ~Log() { close_native(native); }
    } log_file;
    if (!log.empty()) log_file.native = create_fresh_file(log);
    return sys::start_process(program, args, working_folder, log_file.native, options);
}

namespace {

using Clock = std::chrono::steady_clock;
// How often a cancel request is asked for, and how long leftovers of an
// ended program may keep its output open.
constexpr std::chrono::milliseconds kCancelCheck{50}, kLeftoverGrace{1000};

struct Watch {
    const Bounds& bounds;
    Clock::time_point started = Clock::now();
    Clock::time_point ended_at{};
    sys::RunNews news;
};

// The bound a run has passed, or finished while none has. A run whose
// program ended stops listening once its leftovers had their grace.
Ending passed_bound(const Watch& watch, Clock::time_point now, bool& grace_over) {
    const Bounds& bounds = watch.bounds;
    if (bounds.time.count() > 0 && now - watch.started >= bounds.time) return Ending::too_slow;
    if (bounds.cancelled && bounds.cancelled()) return Ending::cancelled;
    grace_over = watch.news.ended && now - watch.ended_at >= kLeftoverGrace;
    return Ending::finished;
}

// How long to sleep before the next bound can be passed.
std::chrono::milliseconds next_look(const Watch& watch, Clock::time_point now) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    milliseconds wait = milliseconds::max();
    if (watch.bounds.time.count() > 0)
        wait = std::min(wait, duration_cast<milliseconds>(watch.started + watch.bounds.time - now) + milliseconds(1));
    if (watch.bounds.cancelled) wait = std::min(wait, kCancelCheck);
    if (watch.news.ended)
        wait = std::min(wait, duration_cast<milliseconds>(watch.ended_at + kLeftoverGrace - now) + milliseconds(1));
    return std::max(wait, milliseconds(0));
}

// Drains the output until the program and every holder of its output are
// done, or a bound is passed. The output is measured after every read, so a
// last read past the cap counts as too much whichever system made it.
Ending watch_run(sys::BoundedRun& run, Watch& watch, std::string& collected) {
    for (;;) {
        if (watch.news.ended && watch.news.closed) return Ending::finished;
        const auto now = Clock::now();
        bool grace_over = false;
        if (const Ending passed = passed_bound(watch, now, grace_over); passed != Ending::finished) return passed;
        if (grace_over) return Ending::finished;  // leftovers hold the output: stop listening
        const bool was_ended = watch.news.ended;
        sys::wait_bounded(run, next_look(watch, now), collected, watch.news);
        if (!was_ended && watch.news.ended) watch.ended_at = Clock::now();
        if (watch.bounds.output > 0 && collected.size() > watch.bounds.output) return Ending::too_much;
    }
}

}  // namespace

RunResult run_bounded(const std::filesystem::path& program, const std::vector<std::string>& args, Capture capture,
                      const Bounds& bounds, std::string& output) {
    RunResult result;
    sys::BoundedRunPtr run = sys::start_bounded(program, args, capture, result.error);
    if (!run) return result;
    Watch watch{bounds, Clock::now(), {}, {}};
    std::string collected;
    result.ending = watch_run(*run, watch, collected);
    // The whole group, when the program still runs or something it left holds
    // the output; a group whose members all ended is not touched, since its
    // number may already be someone else's.
    if (!watch.news.ended || !watch.news.closed) sys::end_bounded_group(*run);
    const ExitStatus ended = sys::finish_bounded(*run, collected);
    result.exit_code = ended.code;
    result.signal = ended.signal;
    output = std::move(collected);
    return result;
}

RunResult run_to_completion(const std::filesystem::path& program, const std::vector<std::string>& args,
                            Capture capture, std::string& output) {
    return run_bounded(program, args, capture, Bounds{}, output);
}

}  // namespace platform
