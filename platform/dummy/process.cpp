// A system that starts no programs: every start and run reports not started.
#include <cerrno>

#include "platform/sys_process.h"

namespace platform {

// Both ways of starting a program, start_process and start_bounded, give ENOSYS as the error and
// start nothing. The calls that wait for, end or finish a program return at once, with default
// results where one is due.
void wait_process_end(ProcessId) {}
ExitStatus wait_process(ProcessId) { return {}; }
void end_process(ProcessId) {}
std::string crash_text(const ExitStatus&) { return ""; }
std::string exit_code_text(const ExitStatus& status) { return code_number(status.code); }
StartProblem start_problem(const std::filesystem::path&, int) { return StartProblem::other; }

namespace sys {

Started start_process(const std::filesystem::path&, const std::vector<std::string>&, const std::filesystem::path&,
                      std::intptr_t, const StartOptions&) {
    Started s;
    s.error = ENOSYS;
    return s;
}

// Defined ahead of the deleter below, so that delete sees a complete type.
struct BoundedRun {};
void BoundedRunEnd::operator()(BoundedRun* run) const { delete run; }

BoundedRunPtr start_bounded(const std::filesystem::path&, const std::vector<std::string>&, Capture, int& error) {
    error = ENOSYS;
    return nullptr;
}
void wait_bounded(BoundedRun&, std::chrono::milliseconds, std::string&, RunNews& news) {
    // Both flags are set without using the time limit, so a caller looping until they are true
    // stops after one call.
    news.ended = news.closed = true;
}
void end_bounded_group(BoundedRun&) {}
ExitStatus finish_bounded(BoundedRun&, std::string&) { return {}; }

}  // namespace sys
}  // namespace platform
