// Steam's shortcuts.vdf: what the reader refuses, and what changing the
// launcher's entry leaves alone. The whole road, with an outside reader of
// the file, is tests/app/steam_entry_test.py.
#include "launcher/steam_shortcuts.h"

#include <gtest/gtest.h>

#include <string>

using namespace launcher::steam;

namespace {

// The explicit one-character string is needed because the literal "\0" converts to an empty string
// and would add no terminator.
std::string z(const std::string& s) { return s + std::string(1, '\0'); }
std::string str(const std::string& k, const std::string& v) { return "\x01" + z(k) + z(v); }
std::string map(const std::string& k, const std::string& body) { return std::string(1, '\0') + z(k) + body + "\x08"; }
// The first closing 0x08 ends the shortcuts map, the second ends the unnamed level around it.
std::string file(const std::string& entries) { return std::string(1, '\0') + z("shortcuts") + entries + "\x08\x08"; }

// Kinds Steam's other files use, which a list may carry and must keep.
const std::string kOddKinds = "\x03" + z("f") + "abcd" + "\x07" + z("u") + "12345678" + "\x05" + z("w") +
                              std::string("h\0i\0\0\0", 6) + "\x06" + z("c") + "rgba" + "\x0a" + z("i") + "87654321";

}  // namespace

TEST(SteamShortcuts, ReadsWhatSteamWritesAndWritesItBackUnchanged) {
    // Keys 0 and 5 leave a gap, and the second entry spells exe in lower case, so renumbering or
    // normalising on the way through would show in the byte comparison.
    const std::string bytes =
        file(map("0", str("AppName", "A") + str("Exe", "\"/a\"") + kOddKinds + map("tags", str("0", "x"))) +
             map("5", str("exe", "\"/b\"")));
    const ParseResult r = ParseShortcuts(bytes);
    ASSERT_TRUE(r.file) << r.why;
    ASSERT_EQ(r.file->entries.size(), 2u);
    EXPECT_EQ(SerializeShortcuts(*r.file), bytes);
    // The result is a position in entries, not the key: the entry keyed "5" is at index 1. The
    // path is given bare although the file stores it in quotes.
    EXPECT_EQ(FindEntries(*r.file, "/b"), std::vector<std::size_t>{1});
}

TEST(SteamShortcuts, RefusesWhatItDoesNotWhollyUnderstand) {
    const std::string good = file(map("0", str("Exe", "\"/a\"")));
    std::string deep = str("x", "y");
    // Each pass wraps the last result in one more closed map, so the bytes stay well formed and
    // only the depth of 2000 can be the reason to refuse them.
    for (int i = 0; i < 2000; ++i) deep = map("m", deep);
    // The int case keeps 20 bytes: 11 for the root's header, 1 for the kind, 6 for "appid" with
    // its terminator and 2 of the value's bytes.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut before the end", good.substr(0, good.size() - 1)},
        {"cut inside a key", good.substr(0, 14)},
        {"cut inside an int", file("\x02" + z("appid") + "ab").substr(0, 20)},
        {"another root", std::string(1, '\0') + z("config") + "\x08\x08"},
        {"a string root", str("shortcuts", "x") + "\x08"},
        {"unknown kind", file("\x0b" + z("x"))},
        {"a second root child", good.substr(0, good.size() - 1) + map("more", "") + "\x08"},
        {"bytes after the end", good + "x"},
        {"maps too deep", file(map("0", deep))},
    };
    for (const auto& c : cases) {
        const ParseResult r = ParseShortcuts(c.bytes);
        EXPECT_FALSE(r.file) << c.name;
        EXPECT_FALSE(r.why.empty()) << c.name;
    }
}

TEST(SteamShortcuts, PutsOneEntryAndTakesOnlyItOut) {
    const std::string theirs = map("0", str("Exe", "\"/other\"")) + map("4", str("Exe", "\"/x\""));
    ShortcutsFile f = *ParseShortcuts(file(theirs)).file;
    Shortcut s{"Marble Wars", "/games/lanternfield", "/games/", "", "--play"};
    const std::uint32_t id = PutShortcut(f, s);
    EXPECT_EQ(f.entries.back().key, "5");  // after the highest number, gaps left as they are
    // A second put finds the entry by its program and updates it, so the count stays at 3 and the
    // id does not change.
    EXPECT_EQ(PutShortcut(f, s), id);
    ASSERT_EQ(f.entries.size(), 3u);
    EXPECT_EQ(EntryAppId(f.entries.back()), id);
    EXPECT_EQ(RemoveShortcuts(f, "/games/lanternfield"), std::vector<std::uint32_t>{id});
    // Comparing whole files shows that the other entries keep their keys, 0 and 4, and their order
    // after the removal.
    EXPECT_EQ(SerializeShortcuts(f), file(theirs));

    // An older entry's own spelling of its fields stays, and none is doubled.
    ShortcutsFile old = *ParseShortcuts(file(map("0", str("appname", "x") + str("exe", "\"/games/lanternfield\"")))).file;
    const std::uint32_t kept = PutShortcut(old, s);
    // The old entry carries no id, so one is worked out from the quoted path and the new name, not
    // from the old name "x".
    EXPECT_EQ(kept, ConventionalAppId("\"/games/lanternfield\"", "Marble Wars"));
    const std::string bytes = SerializeShortcuts(old);
    EXPECT_NE(bytes.find(str("appname", "Marble Wars")), std::string::npos);
    EXPECT_EQ(bytes.find("AppName"), std::string::npos);
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x01 escape.
    EXPECT_EQ(bytes.find("\x01" "Exe"), std::string::npos);
    EXPECT_TRUE(ParseShortcuts(bytes).file);
}
