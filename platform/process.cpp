// What running a program means beyond the system's calls, the same on every
// system. Starting, waiting and bounded runs are in posix/ and win32/process.cpp.
#include "platform/process.h"

#include <cstdint>
#include <cstdio>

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

RunResult run_to_completion(const std::filesystem::path& program, const std::vector<std::string>& args,
                            Capture capture, std::string& output) {
    return run_bounded(program, args, capture, Bounds{}, output);
}

}  // namespace platform
