// Progress summaries from anywhere: accepted only by the rules (at most 512
// rows, non-zero ids), and an accepted file written back out reads the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "port/ra/files.h"

namespace {

// Parses the input and, when it is accepted, checks the row limit and the ids, writes the result
// out again with Write, parses that text and aborts unless Same finds both results equal.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // A quote or backslash inside the text gets a backslash before it, so a"b is written as
        // "a\"b" and the inner quote does not end the string early.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Write(const port::ra::Progress& p) {
    std::string out = "SATURN-RA-PROGRESS-1\n" + Quote(p.user) + " " + Quote(p.state) + "\n" +
                      std::to_string(p.rows.size()) + "\n";
    for (const auto& r : p.rows)
        out += std::to_string(r.id) + " " + std::to_string(r.points) + " " + (r.unlocked ? "1" : "0") + " " +
               Quote(r.title) + " " + Quote(r.description) + " " + Quote(r.badge) + "\n";
    return out;
}

bool Same(const port::ra::Progress& a, const port::ra::Progress& b) {
    // Equal row counts are settled here, so the loop below can index b.rows with a's indices.
    if (a.user != b.user || a.state != b.state || a.rows.size() != b.rows.size()) return false;
    for (size_t i = 0; i < a.rows.size(); ++i) {
        const auto &x = a.rows[i], &y = b.rows[i];
        if (x.id != y.id || x.points != y.points || x.unlocked != y.unlocked || x.title != y.title ||
            x.description != y.description || x.badge != y.badge)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto progress = port::ra::ParseProgress(text);
    // A refusal is a valid outcome; the checks below concern accepted input.
    if (!progress) return 0;
    if (progress->rows.size() > port::ra::kMaxProgressRows) std::abort();
    for (const auto& row : progress->rows)
        if (row.id == 0) std::abort();
    const auto again = port::ra::ParseProgress(Write(*progress));
    if (!again || !Same(*progress, *again)) std::abort();
    return 0;
}
