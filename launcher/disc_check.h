// Recognises an image of the supported Saturn disc by its file kind, its first
// data track and the system header at the start of that track.
#pragma once
#include <array>
#include <string>

#include "launcher/description.h"

namespace launcher {

struct DiscHeader {
    std::string product;  // cut after the last byte that is neither NUL nor blank
    std::string version;
    char disc_number = 0;  // the character after "CD-" in the device field
};

// A path that is no local path (platform/local_path.h) is rejected before
// anything opens it, with the reason in the log.
FileCheck check_disc(const std::string& path);
// The path's extension with its dot, lowered with the ASCII rule.
std::string lower_extension(const std::string& path);
// The file named between double quotes on the sheet's first FILE line (one
// whose first word, after blanks, is FILE), joined to its folder; "" if none, when that name is no local path (platform/local_path.h,
// the reason goes to the log), or when the sheet is not a regular file of at
// most kMaxCueBytes (a real one is a few hundred bytes).
std::string first_track_of(const std::string& cue);
// Fills the buffer with the Saturn header when the file starts with one
// (2048-byte or raw 2352-byte sectors). Reads at most 272 bytes, and only
// from a regular file.
bool read_disc_header(const std::string& path, std::array<unsigned char, 256>& header);
// The fields of a header.
DiscHeader parse_disc_header(const std::array<unsigned char, 256>& header);
// The header file of a disc path: the .iso itself or a .cue sheet's first track.
std::string header_file_of(const std::string& disc);

inline constexpr const char* kProductNumber = "MW-4410";
inline constexpr const char* kVersion = "V1.005";
inline constexpr size_t kMaxCueBytes = 64 * 1024;

}  // namespace launcher
