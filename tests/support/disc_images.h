// Small generated Saturn disc images for tests: only the bytes the launcher reads.
#pragma once
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/text_path.h"
#include "tests/support/files.h"

namespace testing_support {

struct DiscSpec {
    std::string product = "MW-4410";
    std::string version = "V1.005";
    char disc = '1';
    bool raw = false;  // 2352-byte sectors: 16 bytes of sync and header first
    size_t size = 0;   // 0: a whole first sector
};

inline std::string disc_bytes(const DiscSpec& s) {
    std::string header(256, ' ');
    std::memcpy(header.data(), "SEGA SEGASATURN ", 16);
    header.replace(32, s.product.size(), s.product);
    header.replace(42, s.version.size(), s.version);
    header.replace(56, 8, std::string("CD-") + s.disc + "/2   ");
    std::string bytes = s.raw ? std::string("\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x00\x00\x02\x00\x01", 16) + header
                              : header;
    bytes.resize(s.size ? s.size : (s.raw ? 2352 : 2048), '\0');
    return bytes;
}

// A .cue sheet with one data track beside it, as the preparation step leaves them.
inline std::filesystem::path write_cue_disc(const std::filesystem::path& cue, const DiscSpec& s,
                                            const std::string& track = "game.bin") {
    write_file(cue.parent_path() / launcher::path_from_utf8(track), disc_bytes(s));
    write_file(cue, "FILE \"" + track + "\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    return cue;
}

}  // namespace testing_support
