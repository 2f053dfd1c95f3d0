// The process environment as UTF-8 text. The C library's getenv gives the
// Windows ANSI code page, in which a folder named "José" is another folder.
// Any thread, as long as nothing changes the environment meanwhile.
#pragma once
#include <optional>
#include <string>

namespace platform {

// The variable's value in UTF-8; nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);

}  // namespace platform
