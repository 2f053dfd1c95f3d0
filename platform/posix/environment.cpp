// POSIX environment: bytes, which are UTF-8 by convention. The session bus
// and the environment children get are in linux/session_bus.cpp.
#include "platform/environment.h"

#include <cstdlib>
#include <string>

namespace platform {

std::filesystem::path full_path(const std::filesystem::path& path) {
    if (path.empty() || path.native().find('\0') != std::string::npos) return {};
    std::error_code ec;
    const std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::current_path(ec) / path;
    if (ec) return {};
    return absolute.lexically_normal();
}

std::optional<std::string> environment_variable(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

}  // namespace platform
