// Replacing a file so that readers see either the old or the new content,
// never a torn one, whatever happens mid-way (crash, full disk, power cut).
// Any thread.
#pragma once
#include <filesystem>
#include <string_view>

namespace platform {

// Writes bytes to a temporary file beside target, flushes it to disk, renames
// it over target and syncs the folder. On failure target is untouched and no
// temporary file is left behind. The folder must exist.
bool replace_file(const std::filesystem::path& target, std::string_view bytes);

namespace test_hooks {
// When set and returning false, replace_file fails at its rename step, as a
// crash or a refused rename would. Tests only.
extern bool (*before_rename)();
}  // namespace test_hooks

}  // namespace platform
