// Steam's list of non-Steam games, "shortcuts.vdf" (binary KeyValues): read
// within bounds, the launcher's own entry found, added, updated or taken out,
// and everything else written back byte for byte. Pure logic; any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::steam {

// A shortcuts file larger than this is no list of games a person keeps.
inline constexpr std::size_t kMaxShortcutsBytes = 16u * 1024 * 1024;
// Maps inside maps: an entry and its tags are three deep below the root.
inline constexpr int kMaxDepth = 16;

// One child of the "shortcuts" map, kept as the bytes it was read from (its
// type byte, key, value and, for a map, its end byte), so it is written
// back exactly as it came.
struct RawEntry {
    std::string key;
    std::string bytes;
};

struct ShortcutsFile {
    std::string head;  // the root's opening: type byte, "shortcuts" as spelt there, its end
    std::vector<RawEntry> entries;
};

// Why a file could not be read, in words for the player (Spanish, no final
// full stop): "está cortado", "no es una lista de accesos directos de Steam"…
struct ParseResult {
    std::optional<ShortcutsFile> file;
    std::string why;
};
// Every map is checked to its end, every type byte known, nothing may follow
// the root: a file that is not wholly understood is never written over.
ParseResult ParseShortcuts(std::string_view bytes);

// The file's bytes again: the head, each entry as kept, the two end bytes.
std::string SerializeShortcuts(const ShortcutsFile& file);
// A file with no entries, as Steam writes one.
ShortcutsFile EmptyShortcuts();

// What the launcher's entry holds. exe and start_dir are stored quoted, as
// Steam stores the ones it makes.
struct Shortcut {
    std::string name;            // "Marble Wars"
    std::string exe;             // the launcher, unquoted
    std::string start_dir;       // its folder, unquoted
    std::string icon;            // a picture file, or empty
    std::string launch_options;  // "--play"
};

// The indexes of the entries whose program (Exe, quotes aside) is exe.
std::vector<std::size_t> FindEntries(const ShortcutsFile& file, const std::string& exe);
// The appid an entry holds, read as unsigned; nothing when it holds none.
std::optional<std::uint32_t> EntryAppId(const RawEntry& entry);

// Steam's own rule for a shortcut it makes: CRC-32 of the quoted program and
// the name, top bit set.
std::uint32_t ConventionalAppId(const std::string& quoted_exe, const std::string& name);

// Puts the launcher's entry in the file: the first entry found by its
// program is updated in place (its appid and every field the launcher does
// not set stay as they are), or a new one goes at the end under the next
// free number. Returns the entry's appid.
std::uint32_t PutShortcut(ShortcutsFile& file, const Shortcut& shortcut);
// Takes out every entry whose program is exe; the others keep their keys.
// Returns the appids of those taken out (for their pictures).
std::vector<std::uint32_t> RemoveShortcuts(ShortcutsFile& file, const std::string& exe);

}  // namespace launcher::steam
