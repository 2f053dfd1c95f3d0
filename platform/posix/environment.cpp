// POSIX environment: bytes, which are UTF-8 by convention.
#include "platform/environment.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> environment_variable(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

}  // namespace platform
