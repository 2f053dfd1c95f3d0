// What running a program means beyond the system's calls, the same on every
// system. Starting, waiting and bounded runs are in posix/ and win32/process.cpp.
#include "platform/process.h"

namespace platform {

RunResult run_to_completion(const std::filesystem::path& program, const std::vector<std::string>& args,
                            Capture capture, std::string& output) {
    return run_bounded(program, args, capture, Bounds{}, output);
}

}  // namespace platform
