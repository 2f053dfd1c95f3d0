// No environment: no variable is set, paths stay as given, no session bus.
#include "platform/environment.h"

namespace platform {

std::optional<std::string> environment_variable(const char*) { return std::nullopt; }
std::filesystem::path full_path(const std::filesystem::path& path) { return path; }
void skip_futile_bus_autolaunch() {}
bool set_aside_silent_session_bus(std::chrono::milliseconds) { return false; }

}  // namespace platform
