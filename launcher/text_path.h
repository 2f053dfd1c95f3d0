// Paths as UTF-8 text (settings values, command-line arguments, messages) and
// back: the one place that converts at the operating-system boundary.
#pragma once
#include <filesystem>
#include <string>

namespace launcher {

inline std::string utf8(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

inline std::filesystem::path path_from_utf8(const std::string& s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

}  // namespace launcher
