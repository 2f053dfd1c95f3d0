// Portable mode: where portable.txt is looked for, and the folder it selects.
// Any thread (reads the environment and the file system only).
#pragma once
#include <filesystem>

namespace recomp {

// The folder beside which portable.txt is looked for: the AppImage's folder,
// the folder holding an application bundle, or the base folder itself.
std::filesystem::path InstallFolder(const std::filesystem::path& base);

// install folder / "user" when install folder / "portable.txt" is a regular
// file; otherwise empty (not portable).
std::filesystem::path PortableFolder(const std::filesystem::path& base);

}  // namespace recomp
