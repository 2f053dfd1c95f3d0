// Binary KeyValues as Steam writes shortcuts.vdf: each value is a type byte,
// a zero-ended key and the value (0x00 a map up to its 0x08, 0x01 a
// zero-ended string, 0x02 a 32-bit little-endian integer, and a few more
// kinds Steam's other files use). The root is one map, "shortcuts", whose
// children "0", "1", … are the entries.
#include "launcher/steam_shortcuts.h"

#include <algorithm>
#include <array>

namespace launcher::steam {
namespace {

// Reads Steam's shortcut list, edits it in memory and writes it out again. ParseShortcuts walks
// the whole input with Reader and keeps each child of the root as a raw slice of bytes. The lookup
// and edit functions split such a slice into fields again through entry_fields whenever they need
// one, so the slices are the single source of truth. A caller starts from ParseShortcuts or
// EmptyShortcuts, applies PutShortcut or RemoveShortcuts to the ShortcutsFile, and ends with
// SerializeShortcuts.
enum Type : unsigned char {
    kMap = 0x00,
    kString = 0x01,
    kInt32 = 0x02,
    kFloat32 = 0x03,
    kPointer = 0x04,
    kWideString = 0x05,
    kColour = 0x06,
    kUint64 = 0x07,
    kEnd = 0x08,
    kInt64 = 0x0A,
};

constexpr const char* kCut = "está cortado (le falta el final)";
constexpr const char* kForeign = "no es una lista de accesos directos de Steam";

// Folds ASCII letters alone, whatever the locale; other bytes must match exactly. Thus "Exe"
// equals "exe".
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (low(a[i]) != low(b[i])) return false;
    }
    return true;
}

// A cursor over borrowed bytes, which must outlive it. Every step checks what is left before
// moving, so pos stays at or below bytes.size().
struct Reader {
    std::string_view bytes;
    std::size_t pos = 0;
    std::string why;

    // Returns false so that a caller can fail and return in one statement. The first reason is
    // kept, since outer calls may fail after the inner one that knows the cause.
    bool fail(std::string text) {
        if (why.empty()) why = std::move(text);
        return false;
    }
    // Hands out a view into bytes without the zero and leaves pos just after it: from 0 in "ab"
    // plus a zero, out is "ab" and pos becomes 3.
    bool zero_ended(std::string_view& out) {
        const std::size_t end = bytes.find('\0', pos);
        if (end == std::string_view::npos) return fail(kCut);
        out = bytes.substr(pos, end - pos);
        pos = end + 1;
        return true;
    }
    bool skip(std::size_t n) {
        // Compares with the bytes left; as pos is not past the end, the unsigned subtraction
        // cannot wrap.
        if (bytes.size() - pos < n) return fail(kCut);
        pos += n;
        return true;
    }
    // The value of a child whose type byte and key were read.
    bool value(unsigned char type, int depth) {
        // Text is measured and dropped: this call exists to move pos past the value and to reject
        // unknown types.
        std::string_view ignored;
        switch (type) {
            case kMap: return map(depth + 1);
            case kString: return zero_ended(ignored);
            case kInt32:
            case kFloat32:
            case kPointer:
            case kColour: return skip(4);
            case kUint64:
            case kInt64: return skip(8);
            case kWideString:
                // UTF-16 units up to a zero one.
                for (;;) {
                    // Steps by whole units, so two zero bytes that belong to neighbouring units do
                    // not end the string: in 41 00 00 01 00 00 the last pair ends it, not the
                    // middle one.
                    if (bytes.size() - pos < 2) return fail(kCut);
                    const bool zero = bytes[pos] == '\0' && bytes[pos + 1] == '\0';
                    pos += 2;
                    if (zero) return true;
                }
            default: return fail(std::string(kForeign) + " (tipo de dato " + std::to_string(type) + ")");
        }
    }
    // A map's children up to and with its end byte.
    bool map(int depth) {
        // Bounds the recursion between map and value, so deep nesting gives an error instead of
        // exhausting the stack. From ParseShortcuts an entry is at depth 2 and its tags at 3.
        if (depth > kMaxDepth) return fail("anida más niveles de los que Steam escribe");
        for (;;) {
            if (pos >= bytes.size()) return fail(kCut);
            const auto type = static_cast<unsigned char>(bytes[pos++]);
            if (type == kEnd) return true;
            std::string_view key;
            if (!zero_ended(key) || !value(type, depth)) return false;
        }
    }
};

// One child of a map: where it starts, where its value starts, where it ends.
struct Field {
    unsigned char type = 0;
    std::string key;
    // Offsets into the bytes given to fields_of. The range from start up to, but not including,
    // end covers type byte, key and value, so a field can be copied whole; for a string it
    // includes the closing zero.
    std::size_t start = 0, value = 0, end = 0;
};

// The children of the map whose body starts at pos. The bytes were checked
// whole when the file was read, so a failure here means they were not.
bool fields_of(std::string_view bytes, std::size_t pos, std::vector<Field>& out) {
    Reader r{bytes, pos, {}};
    for (;;) {
        if (r.pos >= bytes.size()) return false;
        Field f;
        f.start = r.pos;
        f.type = static_cast<unsigned char>(bytes[r.pos++]);
        if (f.type == kEnd) return true;
        std::string_view key;
        if (!r.zero_ended(key)) return false;
        f.key = std::string(key);
        f.value = r.pos;
        // Counts one level less than ParseShortcuts does for the same nested map, so nesting
        // accepted there is not refused here.
        if (!r.value(f.type, 1)) return false;
        f.end = r.pos;
        out.push_back(std::move(f));
    }
}

// The fields of an entry (a map child of "shortcuts").
std::vector<Field> entry_fields(const RawEntry& e) {
    std::vector<Field> fields;
    // A child of the root that is not a map has no fields, so it matches no program and is carried
    // along unchanged.
    if (e.bytes.empty() || static_cast<unsigned char>(e.bytes[0]) != kMap) return fields;
    // Skips the type byte, the key and its zero: for key "0" the body starts at 1 + 1 + 1 = 3.
    const std::size_t body = 1 + e.key.size() + 1;
    // Drops the fields gathered before a failure, so callers see a full list or an empty one.
    if (!fields_of(e.bytes, body, fields)) fields.clear();
    return fields;
}

// Removes one surrounding pair at most; the size test keeps a lone quote from counting as both
// ends.
std::string unquoted(std::string_view s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return std::string(s);
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Shifts instead of copying memory, so the order is little-endian on every host: 1 becomes 01 00
// 00 00.
void put_int32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Neither key nor value may hold a zero byte, as a reader would end the text there.
void string_field(std::string& out, std::string_view key, const std::string& value) {
    out += static_cast<char>(kString);
    out.append(key);
    out += '\0';
    out += value;
    out += '\0';
}

void int_field(std::string& out, std::string_view key, std::uint32_t value) {
    out += static_cast<char>(kInt32);
    out.append(key);
    out += '\0';
    put_int32(out, value);
}

// The first string field with this key wins; a missing one reads as empty. The end - 1 leaves out
// the closing zero: with value at 5 and end at 7, one character is returned.
std::string string_of(const RawEntry& e, std::string_view key) {
    for (const Field& f : entry_fields(e))
        if (f.type == kString && same_key(f.key, key)) return e.bytes.substr(f.value, f.end - 1 - f.value);
    return {};
}

std::string exe_of(const RawEntry& e) { return unquoted(string_of(e, "Exe")); }

// The string fields the launcher sets, in the order Steam writes them.
struct Setting {
    const char* key;
    std::string value;
};
std::vector<Setting> settings_of(const Shortcut& s) {
    return {{"AppName", s.name},
            {"Exe", quoted(s.exe)},
            {"StartDir", quoted(s.start_dir)},
            {"icon", s.icon},
            {"LaunchOptions", s.launch_options}};
}

// Goes one past the highest number instead of filling gaps: keys 0, 1 and 5 give 6, and an empty
// list gives 0.
std::string next_key(const ShortcutsFile& file) {
    std::uint64_t next = 0;
    for (const RawEntry& e : file.entries) {
        // Keys that are not plain numbers of at most nine digits are passed over, which also means
        // stoull cannot throw.
        if (e.key.empty() || e.key.size() > 9 ||
            !std::all_of(e.key.begin(), e.key.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        next = std::max<std::uint64_t>(next, std::stoull(e.key) + 1);
    }
    return std::to_string(next);
}

}  // namespace

// Sets file only after the last check has passed; every earlier return leaves it empty and puts
// the reason in why.
ParseResult ParseShortcuts(std::string_view bytes) {
    ParseResult result;
    if (bytes.size() > kMaxShortcutsBytes) {
        result.why = "es demasiado grande para ser una lista de accesos directos";
        return result;
    }
    Reader r{bytes, 0, {}};
    if (bytes.empty()) {
        result.why = "está vacío";
        return result;
    }
    std::string_view root;
    if (static_cast<unsigned char>(bytes[0]) != kMap) {
        result.why = kForeign;
        return result;
    }
    r.pos = 1;
    if (!r.zero_ended(root)) {
        result.why = r.why;
        return result;
    }
    if (!same_key(root, "shortcuts")) {
        result.why = kForeign;
        return result;
    }
    ShortcutsFile file;
    // Copied from the input instead of rebuilt, so the root's own spelling survives being written
    // back.
    file.head = std::string(bytes.substr(0, r.pos));
    for (;;) {
        if (r.pos >= bytes.size()) {
            result.why = kCut;
            return result;
        }
        // Taken before the type byte is read, because the stored slice must begin with it.
        const std::size_t start = r.pos;
        const auto type = static_cast<unsigned char>(bytes[r.pos++]);
        if (type == kEnd) break;
        std::string_view key;
        if (!r.zero_ended(key) || !r.value(type, 1)) {
            result.why = r.why;
            return result;
        }
        file.entries.push_back(RawEntry{std::string(key), std::string(bytes.substr(start, r.pos - start))});
    }
    // The root's own end, and nothing after it.
    if (r.pos >= bytes.size()) {
        result.why = kCut;
        return result;
    }
    if (static_cast<unsigned char>(bytes[r.pos]) != kEnd) {
        result.why = std::string(kForeign) + " (hay otra cosa junto a «shortcuts»)";
        return result;
    }
    if (r.pos + 1 != bytes.size()) {
        result.why = std::string(kForeign) + " (sigue después de su final)";
        return result;
    }
    result.file = std::move(file);
    return result;
}

std::string SerializeShortcuts(const ShortcutsFile& file) {
    std::string out = file.head;
    for (const RawEntry& e : file.entries) out += e.bytes;
    // The first closes "shortcuts" and the second the root. Parsing accepts no other ending, so an
    // unedited file comes out identical.
    out += static_cast<char>(kEnd);
    out += static_cast<char>(kEnd);
    return out;
}

ShortcutsFile EmptyShortcuts() {
    ShortcutsFile f;
    // The zeros are added as counted strings because a literal would be cut at an embedded zero.
    // The first is the map type byte, the second ends the key.
    f.head = std::string(1, '\0') + "shortcuts" + std::string(1, '\0');
    return f;
}

std::vector<std::size_t> FindEntries(const ShortcutsFile& file, const std::string& exe) {
    std::vector<std::size_t> found;
    // An empty exe matches nothing; otherwise it would equal every entry that lacks an Exe field.
    // Indexes come out ascending, which RemoveShortcuts relies on.
    for (std::size_t i = 0; i < file.entries.size(); ++i)
        if (!exe.empty() && exe_of(file.entries[i]) == exe) found.push_back(i);
    return found;
}

std::optional<std::uint32_t> EntryAppId(const RawEntry& e) {
    for (const Field& f : entry_fields(e)) {
        if (f.type != kInt32 || !same_key(f.key, "appid")) continue;
        std::uint32_t v = 0;
        // The cast to unsigned char stops bytes from 0x80 up from being sign-extended: 01 00 00 80
        // reads as 0x80000001.
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(e.bytes[f.value + i])) << (8 * i);
        return v;
    }
    return std::nullopt;
}

std::uint32_t ConventionalAppId(const std::string& quoted_exe, const std::string& name) {
    // Built once, on the first call; the language makes that initialisation thread-safe. It is the
    // usual byte table for the reflected CRC-32 polynomial.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    // Both strings feed one running checksum with no separator, so the quotes around the program
    // affect the id.
    for (const std::string* part : {&quoted_exe, &name})
        for (unsigned char c : *part) crc = table[(crc ^ c) & 0xFF] ^ (crc >> 8);
    return (crc ^ 0xFFFFFFFFu) | 0x80000000u;
}

std::uint32_t PutShortcut(ShortcutsFile& file, const Shortcut& shortcut) {
    const std::vector<Setting> settings = settings_of(shortcut);
    const std::vector<std::size_t> found = FindEntries(file, shortcut.exe);
    if (!found.empty()) {
        // Updates the first match alone; further entries for the same program stay as they are.
        RawEntry& e = file.entries[found.front()];
        const std::optional<std::uint32_t> held = EntryAppId(e);
        const std::uint32_t appid = held ? *held : ConventionalAppId(quoted(shortcut.exe), shortcut.name);
        std::vector<bool> done(settings.size(), false);
        // Keeps the type byte, key and zero, so the entry retains its number. The new bytes grow
        // in a separate string because the field offsets below refer to the old e.bytes.
        std::string out = e.bytes.substr(0, 1 + e.key.size() + 1);
        if (!held) int_field(out, "appid", appid);
        for (const Field& f : entry_fields(e)) {
            bool replaced = false;
            for (std::size_t i = 0; i < settings.size() && !replaced; ++i) {
                // Each setting is written once; a repeated field with the same key is then copied
                // like any other.
                if (done[i] || !same_key(f.key, settings[i].key)) continue;
                // The field keeps its own spelling ("exe" in older files).
                string_field(out, f.key, settings[i].value);
                done[i] = replaced = true;
            }
            if (!replaced) out.append(e.bytes, f.start, f.end - f.start);
        }
        // Adds the settings the entry had no field for, in the order of settings_of.
        for (std::size_t i = 0; i < settings.size(); ++i)
            if (!done[i]) string_field(out, settings[i].key, settings[i].value);
        // fields_of does not report the map's end byte, so it has to be added back.
        out += static_cast<char>(kEnd);
        e.bytes = std::move(out);
        return appid;
    }

    RawEntry e;
    e.key = next_key(file);
    const std::uint32_t appid = ConventionalAppId(quoted(shortcut.exe), shortcut.name);
    // An alias of e.bytes: everything must be appended before e is moved into the list.
    std::string& out = e.bytes;
    out += static_cast<char>(kMap);
    out += e.key;
    out += '\0';
    int_field(out, "appid", appid);
    for (const Setting& s : settings) {
        string_field(out, s.key, s.value);
        // Puts ShortcutPath straight after icon. The string_view makes this a comparison of text,
        // not of pointers.
        if (std::string_view(s.key) == "icon") string_field(out, "ShortcutPath", "");
    }
    int_field(out, "IsHidden", 0);
    int_field(out, "AllowDesktopConfig", 1);
    int_field(out, "AllowOverlay", 1);
    int_field(out, "OpenVR", 0);
    int_field(out, "Devkit", 0);
    string_field(out, "DevkitGameID", "");
    int_field(out, "DevkitOverrideAppID", 0);
    int_field(out, "LastPlayTime", 0);
    string_field(out, "FlatpakAppID", "");
    out += static_cast<char>(kMap);
    out += "tags";
    out += '\0';
    // Closes the empty tags map; the next end byte closes the entry itself.
    out += static_cast<char>(kEnd);
    out += static_cast<char>(kEnd);
    file.entries.push_back(std::move(e));
    return appid;
}

std::vector<std::uint32_t> RemoveShortcuts(ShortcutsFile& file, const std::string& exe) {
    std::vector<std::uint32_t> removed;
    const std::vector<std::size_t> found = FindEntries(file, exe);
    // Goes from the back so that the indexes still to come stay valid: with 1 and 3 found, erasing
    // 3 first does not shift 1.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        // Refers into the vector, so the appid must be read before the erase.
        const RawEntry& e = file.entries[*it];
        // An entry without an appid has its pictures under the id Steam works out.
        removed.push_back(EntryAppId(e).value_or(ConventionalAppId(string_of(e, "Exe"), string_of(e, "AppName"))));
        file.entries.erase(file.entries.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    // Ids were gathered last to first; this restores the file's order.
    std::reverse(removed.begin(), removed.end());
    return removed;
}

}  // namespace launcher::steam
