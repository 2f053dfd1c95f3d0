// Feature list parsing, preset rules, exclusivity, menu choices and the
// double-encoding repair of feature texts.
#include "recomp/features.h"

#include <optional>

#include "recomp/ini.h"

namespace recomp {
namespace {

// Turns the tab-separated feature list into FeatureInfo records and settings into one value per
// feature, and writes the player's changes back into the Ini in memory. FeatureValues combines
// preset, stored values and exclusive groups; SetFeature calls it to freeze what a preset gave
// before switching to "custom". MenuChoices and SetMenuChoices read and write the same comma list
// in [menu]. RepairFeatureText keeps the separators, so its result still splits into the same
// fields. The split helper returns at least one piece, even for empty text.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Leading decimal digits; no digits give nullopt.
std::optional<unsigned long long> leading_number(const std::string& s) {
    unsigned long long v = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // Growth stops once v reaches 10^12, so a long run of digits cannot overflow; the
        // remaining digits are still skipped.
        if (v < 1'000'000'000'000ull) v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    // Lets callers tell "abc" (no number) from "0"; "12abc" gives 12.
    if (i == 0) return std::nullopt;
    return v;
}

// Decodes valid UTF-8 into code points; false when the bytes are not valid
// by the simple lead/continuation rule.
bool decode(const std::string& s, std::vector<char32_t>& out) {
    out.clear();
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        size_t extra;
        char32_t cp;
        // The lead byte sets how many continuation bytes follow, and its low bits start the code
        // point. C3 A9 begins with 3, then (3 << 6) | 0x29 gives 0xE9, "é".
        if (b < 0x80) {
            extra = 0;
            cp = b;
        } else if (b >= 0xC0 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF7) {
            extra = 3;
            cp = b & 0x07;
        } else {
            // 80 to BF can only continue a character, and F8 to FF never begin one.
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            // The text ends in the middle of a character.
            if (i + k >= s.size()) return false;
            const unsigned char c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return true;
}

bool valid_utf8(const std::string& s) {
    std::vector<char32_t> ignored;
    return decode(s, ignored);
}

// The Windows-1252 byte of a code point, when it has one.
std::optional<unsigned char> cp1252_byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    // Windows-1252 assigns no character to these five bytes; they map to themselves so that text
    // which carried them through can still be turned back.
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return static_cast<unsigned char>(c);
    static constexpr struct {
        char32_t cp;
        unsigned char byte;
    } kHigh[] = {
        {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
        {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
        {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
        {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
        {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
    };
    for (const auto& h : kHigh)
        if (h.cp == c) return h.byte;
    return std::nullopt;
}

// Each round turns the code points back into Windows-1252 bytes and keeps them if they form valid
// UTF-8. "Ã©" is U+00C3 U+00A9, giving bytes C3 A9, which is "é"; the next round gives the lone
// byte E9, which is not valid UTF-8, so it stops there.
std::string repair_field(std::string piece) {
    std::vector<char32_t> cps;
    // Undoes at most four layers of double encoding.
    for (int round = 0; round < 4; ++round) {
        if (piece.empty() || !decode(piece, cps)) break;
        std::string bytes;
        bool high = false, mappable = true;
        for (char32_t c : cps) {
            const auto b = cp1252_byte(c);
            // One character without a byte leaves the whole field as it was at the start of this
            // round.
            if (!b) {
                mappable = false;
                break;
            }
            high = high || c >= 0x80;
            bytes += static_cast<char>(*b);
        }
        // Pure ASCII maps to itself, so without a high character there is nothing to undo.
        if (!mappable || !high || !valid_utf8(bytes)) break;
        piece = std::move(bytes);
    }
    return piece;
}

}  // namespace

std::string RepairFeatureText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    // Runs one step past the end so that the last field is flushed too. Fields are repaired
    // separately, so one that cannot be mapped does not hold back its neighbours.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\t' || text[i] == '\n' || text[i] == '|') {
            out += repair_field(text.substr(start, i - start));
            if (i < text.size()) out += text[i];
            start = i + 1;
        }
    }
    return out;
}

std::vector<FeatureInfo> ParseFeatureList(const std::string& text) {
    std::vector<FeatureInfo> list;
    for (std::string line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> f = split(line, '\t');
        // Also drops the empty piece after a final line feed. Fields beyond the sixth are ignored.
        if (f.size() < 5) continue;
        FeatureInfo info;
        info.name = f[0];
        info.group = f[1];
        info.flags = static_cast<std::uint32_t>(leading_number(f[2]).value_or(0));
        info.label = f[3];
        info.detail = f[4];
        if (f.size() >= 6 && !f[5].empty()) {
            info.choices = split(f[5], '|');
            if (info.choices.back().empty()) info.choices.pop_back();  // a trailing "|" adds nothing
        }
        list.push_back(std::move(info));
    }
    return list;
}

std::string Preset(const Ini& settings) {
    std::string p = settings.get("features", "preset");
    return p.empty() ? "pure" : p;
}

// Exact, lower-case matches only. An empty value is not "off": it means the player has set
// nothing.
bool SettingOff(const std::string& v) { return v == "0" || v == "no" || v == "off" || v == "false"; }

// Returns values in the order of the features: 0 or 1 for a plain switch, the index of the choice
// for a feature with choices.
std::vector<int> FeatureValues(const Ini& settings, const std::vector<FeatureInfo>& features) {
    const bool enhanced = Preset(settings) == "enhanced";
    std::vector<int> values;
    values.reserve(features.size());
    for (const FeatureInfo& f : features) {
        if (f.flags & kFeatureHidden) {
            // Still takes a slot, so that indexes into values and features stay aligned.
            values.push_back(0);
            continue;
        }
        long long d = enhanced && (f.flags & kFeatureEnhanced) ? 1 : 0;
        const std::string v = settings.get("features", f.name);
        // A stored value overrides the preset, whichever preset is active.
        if (!v.empty()) {
            if (SettingOff(v)) {
                d = 0;
            } else {
                const auto n = leading_number(v);
                // Words such as "on" count as 1; only a number of 2 or more picks a later choice.
                d = n && *n >= 2 ? static_cast<long long>(*n) : 1;
            }
        }
        // A switch set to "5" becomes 1. With three choices, 2 is kept but 3 is out of range and
        // falls back to 0.
        if (f.choices.empty()) values.push_back(d != 0 ? 1 : 0);
        else values.push_back(d < static_cast<long long>(f.choices.size()) ? static_cast<int>(d) : 0);
    }
    // Within an exclusive group the first active feature in list order wins. Values cleared
    // earlier in this pass count as off, so of A, B and C all at 1 only A stays.
    for (size_t i = 0; i < features.size(); ++i) {
        if (!(features[i].flags & kFeatureExclusive) || values[i] == 0) continue;
        for (size_t j = 0; j < i; ++j) {
            if ((features[j].flags & kFeatureExclusive) && features[j].group == features[i].group && values[j] != 0) {
                values[i] = 0;
                break;
            }
        }
    }
    return values;
}

void SetFeature(Ini& settings, const std::vector<FeatureInfo>& features, int index, int value) {
    if (index < 0 || index >= static_cast<int>(features.size())) return;
    const FeatureInfo& target = features[static_cast<size_t>(index)];
    if (target.flags & kFeatureHidden) return;
    if (settings.get("features", "preset") != "custom") {
        // Once the preset is "custom", unset features no longer get the enhanced default and would
        // drop to 0, so the values in effect are taken and written out first.
        const std::vector<int> current = FeatureValues(settings, features);
        for (size_t i = 0; i < features.size(); ++i) {
            // Keys that already hold a value keep the player's own text.
            if ((features[i].flags & kFeatureHidden) || !settings.get("features", features[i].name).empty()) continue;
            settings.set("features", features[i].name, std::to_string(current[i]));
        }
        settings.set("features", "preset", "custom");
    }
    settings.set("features", target.name, std::to_string(value));
    if (value != 0 && (target.flags & kFeatureExclusive)) {
        for (size_t i = 0; i < features.size(); ++i) {
            const FeatureInfo& f = features[i];
            if (static_cast<int>(i) == index || !(f.flags & kFeatureExclusive) || f.group != target.group) continue;
            // Needed because FeatureValues lets the earlier feature win: if A stayed on, choosing
            // B after it in the list would have no effect. An unset rival gets an explicit "0" as
            // well.
            if (!SettingOff(settings.get("features", f.name))) settings.set("features", f.name, "0");
        }
    }
}

std::vector<bool> MenuChoices(const Ini& settings, const FeatureInfo& feature) {
    std::vector<bool> offered(feature.choices.size(), true);
    const std::string v = settings.get("menu", feature.name);
    if (!(feature.flags & kFeatureMenu) || v.empty()) return offered;
    offered.assign(offered.size(), false);
    for (const std::string& piece : split(v, ',')) {
        const auto n = leading_number(piece);
        // Entries that are not numbers or are out of range are ignored: with four choices, "1,3,9"
        // offers 1 and 3.
        if (n && *n > 0 && *n < feature.choices.size()) offered[*n] = true;
    }
    // Choice 0 is offered whatever the list says, so a stored "0" means choice 0 alone.
    if (!offered.empty()) offered[0] = true;
    return offered;
}

void SetMenuChoices(Ini& settings, const FeatureInfo& feature, const std::vector<bool>& offered) {
    if (feature.choices.size() < 2) {
        settings.set("menu", feature.name, "");
        return;
    }
    std::string list;
    bool all = true;
    for (size_t i = 1; i < feature.choices.size(); ++i) {
        // Positions missing from a short vector count as not offered.
        const bool on = i < offered.size() && offered[i];
        all = all && on;
        if (!on) continue;
        if (!list.empty()) list += ',';
        list += std::to_string(i);
    }
    // MenuChoices reads an empty value as "everything offered", so an empty selection must be
    // written as "0". With four choices, offering 1 and 3 stores "1,3".
    settings.set("menu", feature.name, all ? "" : list.empty() ? "0" : list);
}

}  // namespace recomp
