// File queries and parsers for the preparation program's outputs.
#include "game/setup_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/file_tail.h"
#include "platform/files.h"
#include "platform/text_path.h"

namespace fs = std::filesystem;

namespace game {
namespace {

// One line up to LF, at most limit bytes kept; too_long is set when the line
// had more. False at end of file with nothing read.
bool bounded_line(std::istream& in, std::string& line, size_t limit, bool& too_long) {
    line.clear();
    too_long = false;
    std::streambuf* buf = in.rdbuf();
    bool any = false;
    for (;;) {
        const int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            return any;
        }
        any = true;
        if (c == '\n') return true;
        if (line.size() == limit) {
            too_long = true;  // the caller fails on it, so the rest is not read
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
}

bool parse_size(const std::string& digits, std::uint64_t& out) {
    if (digits.empty()) return false;
    std::uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t d = std::uint64_t(c - '0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// kind TAB size TAB relative path, with the file it names below game or base.
bool entry_ok(const std::string& line, const SizeOf& size_of, const fs::path& game, const fs::path& base) {
    if (line.size() < 7 || line.size() > 4096 || line[1] != '\t') return false;
    const size_t tab = line.find('\t', 2);
    if (tab == std::string::npos || tab + 1 >= line.size()) return false;
    std::uint64_t size = 0;
    if (!parse_size(line.substr(2, tab - 2), size)) return false;
    const fs::path rel = launcher::path_from_utf8(line.substr(tab + 1));
    if (rel.has_root_name() || rel.has_root_directory()) return false;
    std::string first;
    bool at_first = true;
    for (const fs::path& element : rel) {
        const std::string e = Utf8(element);
        if (e == "." || e == "..") return false;
        if (at_first) first = e;
        at_first = false;
    }
    fs::path file;
    if (line[0] == 'H' && first == "art") file = game / rel;
    else if (line[0] == 'P' && (first == "game" || first == "hd-resources")) file = base / rel;
    else return false;
    const std::int64_t actual = size_of(file);
    return actual >= 0 && std::uint64_t(actual) == size;
}

// Bytes already read, as a stream for the line readers, without a copy.
struct Bytes : std::streambuf {
    explicit Bytes(std::string& s) { setg(s.data(), s.data(), s.data() + s.size()); }
};

constexpr size_t kMaxVersionBytes = 64 * 1024;

}  // namespace

int LanguageFromCode(const std::string& code) {
    if (code == "en") return 1;
    if (code == "ja") return 2;
    return 0;
}

std::string Utf8(const fs::path& p) { return launcher::utf8(p); }

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool Present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !ec;
}

fs::path LanguageDisc(const fs::path& base, int language) {
    const char* folder = language == 0 ? "disc1-es" : language == 2 ? "disc1-ja" : "disc1";
    return base / "game" / launcher::path_from_utf8(folder) / "game.cue";
}

fs::path DiscsFolder(const fs::path& base) {
    const fs::path b = base.filename().empty() ? base.parent_path() : base;
    const fs::path p = b.parent_path();
    for (const fs::path& candidate : {p / "roms", b / "roms", p / "discos", b / "discos"}) {
        std::error_code ec;
        if (fs::is_directory(candidate, ec)) return candidate;
    }
    return {};
}

bool HasGameFiles(const fs::path& f) {
    if (f.empty()) return false;
    std::error_code ec;
    fs::recursive_directory_iterator it(f, ec), end;
    if (ec) return false;
    while (it != end) {
        std::error_code kind;
        if (it->is_regular_file(kind)) {
            std::string ext = Utf8(it->path().extension());
            for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
            for (const char* wanted : {".cue", ".bin", ".iso", ".img", ".mdf", ".zip", ".cab"})
                if (ext == wanted) return true;
        }
        // Discs sit at most two folders down; deeper trees are not walked.
        if (it.depth() >= 2) it.disable_recursion_pending();
        it.increment(ec);
        if (ec) return false;
    }
    return false;
}

std::uint64_t Fnv1a(std::uint64_t hash, const unsigned char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

bool ValidAudioDonor(const fs::path& root, const AudioDonor& donor) {
    if (root.empty()) return false;
    std::string bytes;
    // Never more than the donor's size is read: a longer file is too_large.
    if (platform::read_regular_file(root / "MARBLE2" / "SE" / launcher::path_from_utf8(donor.name), donor.size, bytes) !=
            platform::ReadStatus::ok ||
        bytes.size() != donor.size)
        return false;
    return Fnv1a(kFnvStart, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == donor.digest;
}

void Shorten(std::string& text, std::size_t max) {
    static const char kEllipsis[] = "…";
    constexpr std::size_t kEllipsisBytes = sizeof kEllipsis - 1;
    if (text.size() <= max) return;
    if (max < kEllipsisBytes) {
        text.clear();
        return;
    }
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t cut = max - kEllipsisBytes;
    // text[cut] is the first byte dropped: a continuation byte there means the
    // character it belongs to started earlier, at its lead byte, and goes
    // whole. A well-formed character reaches its lead within three steps;
    // stray bytes are cut where they are.
    std::size_t lead = cut;
    for (int i = 0; i < 3 && lead > 0 && (byte(lead) & 0xC0) == 0x80; ++i) --lead;
    if (lead != cut && (byte(lead) & 0xC0) == 0xC0) cut = lead;
    text.resize(cut);
    text += kEllipsis;
}

void AppendLines(std::string& message, const std::string& text, std::size_t cap) {
    size_t start = 0;
    while (start < text.size() && message.size() < cap) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Never more than one byte past the cap is copied, whatever the line's length.
        const size_t room = cap - message.size() + 1;
        message += '\n';
        message.append(text, start, std::min(end - start, room));
        start = end + 1;
    }
    Shorten(message, cap);
}

void ProgressReader::restart() { *this = ProgressReader(); }

void ProgressReader::line_done() {
    std::string line = std::move(line_);
    line_.clear();
    const bool cut = skipping_;
    skipping_ = false;
    if (!cut && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return;
    if (line.rfind("PROGRESS ", 0) == 0) {
        last_progress_ = line.substr(9);
        seen_progress_ = true;
    } else if (line.rfind("ERROR ", 0) == 0) {
        last_error_ = line.substr(6);
        seen_error_ = true;
    }
}

void ProgressReader::feed(const char* bytes, std::size_t n) {
    offset_ += n;
    const char* end = bytes + n;
    while (bytes < end) {
        const char* nl = static_cast<const char*>(std::memchr(bytes, '\n', size_t(end - bytes)));
        const char* stop = nl ? nl : end;
        if (!skipping_) {
            // One byte more than the bound is kept, so a cut line is known to be one.
            const size_t room = kProgressLineBytes + 1 - line_.size();
            const size_t take = std::min(size_t(stop - bytes), room);
            line_.append(bytes, take);
            if (take < size_t(stop - bytes)) skipping_ = true;
        }
        if (!nl) break;
        line_done();
        bytes = nl + 1;
    }
}

void ProgressReader::finish() {
    if (!line_.empty() || skipping_) line_done();
}

bool ProgressReader::poll(const fs::path& log, std::size_t budget) {
    std::string bytes;
    platform::TailRead r = platform::read_tail(log, offset_, budget, bytes);
    if (!r.ok) return false;
    if (r.identity != identity_ || r.size < offset_) {
        // Another file at the path, or the same one cut short: a new run's log.
        const bool first = identity_ == 0 && offset_ == 0;
        restart();
        identity_ = r.identity;
        if (!first) {
            bytes.clear();
            r = platform::read_tail(log, 0, budget, bytes);
            if (!r.ok) return false;
            identity_ = r.identity;
        }
    }
    feed(bytes.data(), bytes.size());
    return true;
}

void ProgressReader::apply(std::string& progress) const {
    if (seen_error_) {
        progress = last_error_;
    } else if (seen_progress_) {
        const size_t blank = last_progress_.find(' ');
        if (blank == std::string::npos) return;
        progress = last_progress_.substr(0, blank) + " % · " + last_progress_.substr(blank + 1);
    } else {
        return;
    }
    Shorten(progress, kProgressTextBytes);
}

void ReadProgressText(const std::string& text, std::string& progress) {
    ProgressReader reader;
    reader.feed(text.data(), text.size());
    reader.finish();
    reader.apply(progress);
}

void ReadProgress(const fs::path& log, std::string& progress) {
    ProgressReader reader;
    if (!reader.poll(log, 4u * 1024 * 1024)) return;
    reader.finish();
    reader.apply(progress);
}

std::optional<std::string> LastErrorIn(std::string_view tail, bool from_start) {
    if (!from_start) {
        const size_t nl = tail.find('\n');
        if (nl == std::string_view::npos) return std::nullopt;
        tail.remove_prefix(nl + 1);
    }
    ProgressReader reader;
    reader.feed(tail.data(), tail.size());
    reader.finish();
    if (!reader.saw_error()) return std::nullopt;
    std::string text;
    reader.apply(text);
    return text;
}

std::optional<std::string> LastErrorLine(const fs::path& log) {
    std::string bytes;
    const platform::TailRead size = platform::read_tail(log, 0, 0, bytes);
    if (!size.ok) return std::nullopt;
    // One byte before the tail too: a tail that starts a line is read whole.
    const bool whole = size.size <= kOutcomeTailBytes;
    const std::uint64_t from = whole ? 0 : size.size - kOutcomeTailBytes - 1;
    if (!platform::read_tail(log, from, kOutcomeTailBytes + 1, bytes).ok) return std::nullopt;
    return LastErrorIn(bytes, whole);
}

bool PreparedHealthOk(std::istream& version, std::istream& health, const SizeOf& size_of, const fs::path& game,
                      const fs::path& base) {
    std::string expected;
    if (!std::getline(version, expected) || expected.empty()) return true;
    std::string line;
    bool too_long = false;
    if (!bounded_line(health, line, expected.size(), too_long) || too_long || line != expected) return false;
    int entries = 0;
    while (bounded_line(health, line, 4096, too_long)) {
        if (++entries > kMaxHealthEntries) return false;
        if (too_long || !entry_ok(line, size_of, game, base)) return false;
    }
    return entries > 0 && !health.bad();
}

bool PreparedContentOk(const fs::path& game, const fs::path& base) {
    std::string version;
    // A VERSION that cannot be read, whatever lies in its place, is as good as none.
    if (platform::read_regular_file(base / "VERSION", kMaxVersionBytes, version) != platform::ReadStatus::ok)
        return true;
    version.resize(std::min(version.size(), version.find('\n')));
    // The longest list that could pass: the version line and every entry at its longest.
    const size_t most = version.size() + 1 + size_t(kMaxHealthEntries) * 4097;
    std::string health;
    // A list that is missing, refused (a FIFO, a device, a folder) or longer
    // than any good one fails, as no list matching VERSION can be read.
    if (platform::read_regular_file(game / "prepared-health.txt", most, health) != platform::ReadStatus::ok)
        return version.empty();
    Bytes version_bytes(version), health_bytes(health);
    std::istream version_in(&version_bytes), health_in(&health_bytes);
    const SizeOf size_of = [](const fs::path& p) -> std::int64_t {
        std::error_code ec;
        const std::uintmax_t s = fs::file_size(p, ec);
        return ec ? -1 : std::int64_t(s);
    };
    return PreparedHealthOk(version_in, health_in, size_of, game, base);
}

std::string FileUrl(const fs::path& folder) {
    const std::string generic = launcher::generic_utf8(folder);
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char ch : generic) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (alnum || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':') {
            encoded.push_back(char(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 15]);
        }
    }
    // "/home/x" gives file:///home/x, "C:/x" gives file:///C:/x, "//host/share" gives file://host/share.
    if (encoded.rfind("//", 0) == 0) return "file:" + encoded;
    if (encoded.rfind("/", 0) == 0) return "file://" + encoded;
    return "file:///" + encoded;
}

}  // namespace game
