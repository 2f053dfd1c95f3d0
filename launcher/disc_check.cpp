// Saturn disc check: existence, kind, first track, header, identity.
#include "launcher/disc_check.h"

#include <cstring>
#include <system_error>

#include "platform/files.h"
#include "platform/local_path.h"
#include "platform/text_path.h"

namespace fs = std::filesystem;

namespace launcher {
namespace {

// Narrows a path down to the supported disc step by step. check_disc settles the kind by extension
// and picks the file that holds the header, read_disc_header finds the 256 header bytes in it, and
// parse_disc_header cuts out the fields to compare. A step that fails returns the result still
// rejected. The given path, and later the name taken from a cue sheet, must pass accept_local
// before the file system is asked about it.
constexpr char kSaturn[] = "SEGA SEGASATURN ";

// Header fields are padded at the end: "MW-4410" and three blanks in a 10-byte field come out as 7
// characters, and padding alone as an empty string.
std::string cut(const unsigned char* p, size_t n) {
    while (n > 0 && (p[n - 1] == 0 || p[n - 1] == ' ')) --n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

bool regular_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path_from_utf8(path), ec);
}

}  // namespace

std::string lower_extension(const std::string& path) {
    std::string ext = utf8(path_from_utf8(path).extension());
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::string first_track_of(const std::string& cue) {
    std::string text;
    if (platform::read_regular_file(path_from_utf8(cue), kMaxCueBytes, text) != platform::ReadStatus::ok) return {};
    // A sheet saved by a Windows editor may open with a byte-order mark.
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Only a FILE command names a track: the word may also stand in a
        // TITLE, a PERFORMER or a REM line, quoted and all.
        const size_t word = line.find_first_not_of(" \t");
        if (word == std::string::npos || line.compare(word, 4, "FILE") != 0 || word + 4 >= line.size() ||
            (line[word + 4] != ' ' && line[word + 4] != '\t'))
            continue;
        const size_t first = line.find('"'), last = line.rfind('"');
        if (first == std::string::npos || first == last) continue;
        // Joined to the sheet's folder, a name that is itself a network or
        // device path would replace the folder rather than stay inside it.
        const std::string name = line.substr(first + 1, last - first - 1);
        if (!accept_local(name, "cue sheet track")) return {};
        return utf8(path_from_utf8(cue).parent_path() / path_from_utf8(name));
    }
    return {};
}

bool read_disc_header(const std::string& path, std::array<unsigned char, 256>& header) {
    std::string head;
    // 272 is the 256-byte header plus the 16 bytes that precede the data in a raw sector.
    if (platform::read_file_head(path_from_utf8(path), 272, head) != platform::ReadStatus::ok) return false;
    const auto* buf = reinterpret_cast<const unsigned char*>(head.data());
    if (head.size() < 256) return false;
    if (std::memcmp(buf, kSaturn, 16) == 0) {
        std::memcpy(header.data(), buf, 256);
        return true;
    }
    // The copy from offset 16 needs all 272 bytes; a shorter head would be read past its end.
    if (head.size() == 272 && std::memcmp(buf + 16, kSaturn, 16) == 0) {
        std::memcpy(header.data(), buf + 16, 256);
        return true;
    }
    return false;
}

DiscHeader parse_disc_header(const std::array<unsigned char, 256>& h) {
    DiscHeader d;
    d.product = cut(h.data() + 32, 10);
    d.version = cut(h.data() + 42, 6);
    d.disc_number = static_cast<char>(h[59]);
    return d;
}

std::string header_file_of(const std::string& disc) {
    return lower_extension(disc) == ".iso" ? disc : first_track_of(disc);
}

FileCheck check_disc(const std::string& path) {
    FileCheck result;  // rejected until proven otherwise
    if (!accept_local(path, "disc image") || !regular_file(path)) return result;
    const std::string ext = lower_extension(path);
    std::string header_file;
    if (ext == ".cue") {
        header_file = first_track_of(path);
        if (header_file.empty() || !regular_file(header_file)) return result;
    } else if (ext == ".iso") {
        header_file = path;
    } else {
        return result;
    }
    std::array<unsigned char, 256> header{};
    if (!read_disc_header(header_file, header)) return result;
    const DiscHeader d = parse_disc_header(header);
    // The disc number is not compared here; qualifying_disc in launch_args.cpp looks at it.
    if (d.product == kProductNumber && d.version == kVersion) result.status = 0;
    return result;
}

}  // namespace launcher
