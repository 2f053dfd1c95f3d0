/*
 * Pins down how recomp::Ini reads, edits and saves a settings file, from single lines up to exact
 * bytes on disk. The line rules are tested on documents built in memory through doc; other tests
 * go through real files with load, set and save, and compare the bytes. What load learned about a
 * file, such as its line ends, its byte-order mark or an unreadable encoding, has to carry over to
 * save, so the order of those calls matters. A failed replacement is forced through a global hook
 * in platform, which has to be cleared again afterwards.
 */
#include "recomp/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "platform/files.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using testing_support::slurp;

namespace {

// Bypasses load, so the lines stand exactly as given: a byte-order mark in them is plain text
// here, whereas load takes it off first.
recomp::Ini doc(std::vector<std::string> lines) {
    recomp::Ini ini("unused.ini");
    ini.lines = std::move(lines);
    return ini;
}

void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// The rows fix the rules: blanks around section names, keys and values are dropped, the first =
// splits the line, section names match by exact case, and the first of two equal keys counts.
// Lines before a section belong to the one with the empty name, so "[a" without its bracket leaves
// k=1 there. A key that is not found gives an empty string.
TEST(Ini, GetFollowsTheLineRules) {
    struct Case {
        std::vector<std::string> lines;
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {{"[video]", " \t fullscreen \t= \t1 \t"}, "video", "fullscreen", "1"},
        {{"[a]", "k=v=w = x "}, "a", "k", "v=w = x"},
        {{"[a]", "=empty key"}, "a", "", "empty key"},
        {{"[a]", "# k=1", "; k=2", "k=3"}, "a", "k", "3"},
        {{"top=1", "[a]"}, "", "top", "1"},
        {{"[a]", "k=first", "k=second"}, "a", "k", "first"},
        {{"[Video]", "fullscreen=1"}, "video", "fullscreen", ""},
        {{"[ a ]", "k=1"}, "a", "k", "1"},
        {{"[]", "k=1"}, "", "k", "1"},
        {{"\xEF\xBB\xBF[a]", "k=1"}, "a", "k", ""},
        {{"\xEF\xBB\xBF[a]", "k=1"}, "", "k", "1"},
        {{"[a", "k=1"}, "", "k", "1"},
        {{"[a]", "k = v ; not a comment"}, "a", "k", "v ; not a comment"},
        {{"[a]", "missing"}, "a", "missing", ""},
    };
    for (const auto& c : cases) {
        recomp::Ini ini = doc(c.lines);
        EXPECT_EQ(ini.get(c.section, c.key), c.expected) << c.lines[0] << " / " << c.key;
    }
}

// A key already present is rewritten without its blanks wherever it stands in a section of that
// name, so no older duplicate survives. A new key goes to the end of the last such section, after
// trailing blank lines: [a], x=1, blank, [b] gains y=2 just before [b]. A new section gets one
// blank line before it unless the document is empty or already ends in one.
TEST(Ini, SetReplacesOrInsertsWhereTheCallersExpect) {
    using L = std::vector<std::string>;
    struct Case {
        L before;
        const char* section;
        const char* key;
        const char* value;
        L after;
    } cases[] = {
        {{}, "audio", "muted", "1", {"[audio]", "muted=1"}},
        {{"[a]", "x=1", "", "[b]"}, "a", "y", "2", {"[a]", "x=1", "", "y=2", "[b]"}},
        {{"[a]", "x=1", "[b]"}, "b", "y", "2", {"[a]", "x=1", "[b]", "y=2"}},
        {{"[a]", "x=1", ""}, "c", "y", "2", {"[a]", "x=1", "", "[c]", "y=2"}},
        {{"[a]", "x=1"}, "c", "y", "2", {"[a]", "x=1", "", "[c]", "y=2"}},
        {{"[a]", "  k  =  old  ", "k=dup"}, "a", "k", "new", {"[a]", "k=new", "k=new"}},
        {{"[a]", "k=1", "[b]", "k=2", "[ a ]", "k=3"}, "a", "k", "new", {"[a]", "k=new", "[b]", "k=2", "[ a ]", "k=new"}},
        {{"[a]", "x=1", "[b]", "[a]", "z=1", "[c]"}, "a", "y", "2", {"[a]", "x=1", "[b]", "[a]", "z=1", "y=2", "[c]"}},
        {{"[a]", "[b]", "[a]"}, "a", "y", "2", {"[a]", "[b]", "[a]", "y=2"}},
        {{"# header", "[a]"}, "", "k", "v", {"# header", "k=v", "[a]"}},
    };
    for (const auto& c : cases) {
        recomp::Ini ini = doc(c.before);
        EXPECT_TRUE(ini.set(c.section, c.key, c.value));
        EXPECT_EQ(ini.lines, c.after) << c.section << "/" << c.key;
    }
}

TEST(Ini, LineBreaksInTextAreRefusedAndChangeNothing) {
    const std::vector<std::string> before = {"[game]", "disc=/a.cue"};
    // The first value, written as it stands, would become three lines and plant a [launcher]
    // section. The others put a break in the value, the key and the section in turn; a lone CR
    // counts too, since load ends a line at it.
    for (auto [s, k, v] : {std::tuple{"game", "disc", "/x\n[launcher]\npreset_chosen=0"},
                           std::tuple{"game", "disc", "a\rb"}, std::tuple{"game", "di\nsc", "1"},
                           std::tuple{"ga\nme", "disc", "1"}}) {
        recomp::Ini ini = doc(before);
        EXPECT_FALSE(ini.set(s, k, v));
        EXPECT_EQ(ini.lines, before);
    }
}

TEST(Ini, RoundTripKeepsEverythingItDoesNotTouchByteForByte) {
    fs::path dir = testing_support::temp_folder("ini-roundtrip");
    // Mixes lines that are no section, key or comment with ordinary ones, and ends without a line
    // break, so a save that rebuilt the file from parsed values would lose something.
    const std::string text =
        "; written by the game\n\n[features]\n  preset =  enhanced  \n[broken\nno equals here\n#k=v\n"
        "\t\n[video]\nfullscreen=1\nunknown_key = spaced value\n[bindings]\n=\nlast line without newline";
    write(dir / "settings.ini", text);
    recomp::Ini ini(dir / "settings.ini");
    ini.load();
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(slurp(dir / "settings.ini"), text + "\n");

    ini.set("video", "fullscreen", "0");
    ASSERT_TRUE(ini.save());
    std::string expected = text + "\n";
    expected.replace(expected.find("fullscreen=1"), 12, "fullscreen=0");
    EXPECT_EQ(slurp(dir / "settings.ini"), expected);
}

TEST(Ini, CrLfFilesLoadCleanAndKeepTheirLineEndsForNewLinesToo) {
    fs::path dir = testing_support::temp_folder("ini-crlf");
    write(dir / "a.ini", "[video]\r\nfullscreen = 1\r\n\r\n");
    recomp::Ini ini(dir / "a.ini");
    ini.load();
    EXPECT_EQ(ini.lines, (std::vector<std::string>{"[video]", "fullscreen = 1", ""}));
    EXPECT_EQ(ini.get("video", "fullscreen"), "1");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(slurp(dir / "a.ini"), "[video]\r\nfullscreen = 1\r\n\r\n");
    ini.set("game", "disc", "x.cue");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(slurp(dir / "a.ini"), "[video]\r\nfullscreen = 1\r\n\r\n[game]\r\ndisc=x.cue\r\n");
}

// Every line keeps the end it has (LF, CR LF, or a lone CR as old Mac
// editors write), edited or not; the launcher's new lines, and a last line
// that had none, take the end most lines have.
TEST(Ini, EachLineKeepsItsOwnEndAndNewLinesTakeTheMostCommonOne) {
    using Sets = std::vector<std::tuple<const char*, const char*, const char*>>;
    // Each row is saved once unedited and once after its sets. In the mostly CR LF row two ends
    // are CR LF and one is LF, so the new n=6 gets CR LF while the edited k=5 keeps its LF.
    const struct {
        const char* what;
        std::string before;
        const char* section;
        const char* key;
        const char* read;  // what get gives before the edits
        Sets sets;
        std::string after;
    } cases[] = {
        {"one CR LF line in an LF file, untouched", "[a]\nk=1\r\nj=2\n", "a", "k", "1", {{"a", "j", "3"}},
         "[a]\nk=1\r\nj=3\n"},
        {"one CR LF line in an LF file, edited", "[a]\nk=1\r\nj=2\n", "a", "j", "2", {{"a", "k", "5"}, {"a", "n", "6"}},
         "[a]\nk=5\r\nj=2\nn=6\n"},
        {"CR only", "[features]\rpreset=enhanced\r[video]\rfullscreen=1\r", "features", "preset", "enhanced",
         {{"features", "preset", "classic"}, {"video", "scale", "2"}},
         "[features]\rpreset=classic\r[video]\rfullscreen=1\rscale=2\r"},
        {"CR only, a new section", "[a]\rk=1\r", "a", "k", "1", {{"b", "j", "2"}}, "[a]\rk=1\r\r[b]\rj=2\r"},
        {"CR only, the last line without an end", "[a]\rk=1", "a", "k", "1", {{"a", "j", "2"}}, "[a]\rk=1\rj=2\r"},
        {"mostly CR LF, an LF line edited", "[a]\r\nk=1\nj=2\r\n", "a", "k", "1", {{"a", "k", "5"}, {"a", "n", "6"}},
         "[a]\r\nk=5\nj=2\r\nn=6\r\n"},
        {"a lone CR before a CR LF", "[a]\r\r\nk=1\n", "a", "k", "1", {{"a", "k", "2"}}, "[a]\r\r\nk=2\n"},
        {"blank lines of every kind", "\r\n\r\n[a]\rk=1\r\n", "a", "k", "1", {{"a", "k", "2"}},
         "\r\n\r\n[a]\rk=2\r\n"},
        {"a tie goes to LF", "[a]\rk=1\n", "a", "k", "1", {{"a", "j", "2"}}, "[a]\rk=1\nj=2\n"},
    };
    const fs::path dir = testing_support::temp_folder("ini-ends");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(dir / "settings.ini", c.before);
        recomp::Ini ini(dir / "settings.ini");
        ini.load();
        EXPECT_EQ(ini.get(c.section, c.key), c.read);
        for (const auto& line : ini.lines) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        ASSERT_TRUE(ini.save());
        // No row has an empty before, so back is valid. In the row that lacks a last end, CR is
        // the one end present, so the unedited save turns "k=1" into "k=1" and a CR.
        std::string unedited = c.before;
        if (unedited.back() != '\n' && unedited.back() != '\r') unedited += '\r';  // only that case lacks an end
        EXPECT_EQ(slurp(dir / "settings.ini"), unedited) << "saved unedited";
        for (const auto& [section, key, value] : c.sets) ASSERT_TRUE(ini.set(section, key, value));
        ASSERT_TRUE(ini.save());
        EXPECT_EQ(slurp(dir / "settings.ini"), c.after);
        recomp::Ini again(dir / "settings.ini");
        again.load();
        for (const auto& [section, key, value] : c.sets) EXPECT_EQ(again.get(section, key), value);
    }
}

// Notepad and PowerShell 5 write a UTF-8 byte-order mark: the first section
// must still be seen, and the mark must survive the launcher's saves.
TEST(Ini, AByteOrderMarkIsReadPastAndWrittenBack) {
    fs::path dir = testing_support::temp_folder("ini-bom");
    const std::string bom = "\xEF\xBB\xBF";
    write(dir / "launcher.ini", bom + "[game]\r\ndisc=C:\\Juegos\\game.cue\r\n");
    recomp::Ini ini(dir / "launcher.ini");
    ini.load();
    EXPECT_TRUE(ini.readable());
    EXPECT_EQ(ini.get("game", "disc"), "C:\\Juegos\\game.cue");
    ini.set("game", "disc", "D:\\otro.cue");
    ini.set("launcher", "preset_chosen", "1");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(slurp(dir / "launcher.ini"),
              bom + "[game]\r\ndisc=D:\\otro.cue\r\n\r\n[launcher]\r\npreset_chosen=1\r\n");

    // A mark and nothing else is an empty document that keeps its mark.
    write(dir / "empty.ini", bom);
    // With no line there is no end to copy, so the new lines fall back to LF.
    recomp::Ini empty(dir / "empty.ini");
    empty.load();
    EXPECT_TRUE(empty.lines.empty());
    empty.set("a", "k", "v");
    ASSERT_TRUE(empty.save());
    EXPECT_EQ(slurp(dir / "empty.ini"), bom + "[a]\nk=v\n");
}

// Text this class cannot edit line by line is left exactly as it is.
TEST(Ini, Utf16AndNulBytesAreUnreadableAndNeverSavedOver) {
    // The explicit lengths keep the NUL bytes: a plain literal would stop at the first, which in
    // the big-endian text comes right after the mark.
    const std::string utf16le = std::string("\xFF\xFE[\0g\0]\0\r\0\n\0", 12);
    const std::string utf16be = std::string("\xFE\xFF\0[\0g\0]\0\n", 10);
    // The marked UTF-16 rows also hold NUL bytes, so the mark has to decide the reason first.
    // Without such a mark one NUL is enough for nul_bytes, even at the very end or after a UTF-8
    // mark.
    const struct {
        const char* name;
        std::string bytes;
        recomp::Ini::Unreadable why;
    } cases[] = {
        {"UTF-16 LE", utf16le, recomp::Ini::Unreadable::utf16},
        {"UTF-16 BE", utf16be, recomp::Ini::Unreadable::utf16},
        {"UTF-16 without a mark", std::string("[\0g\0]\0\n\0", 8), recomp::Ini::Unreadable::nul_bytes},
        {"one NUL late in the file", std::string("[a]\nk=v\n\0", 9), recomp::Ini::Unreadable::nul_bytes},
        {"a UTF-8 mark then NUL", std::string("\xEF\xBB\xBF[a]\0\n", 8), recomp::Ini::Unreadable::nul_bytes},
    };
    fs::path dir = testing_support::temp_folder("ini-utf16");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(dir / "settings.ini", c.bytes);
        recomp::Ini ini(dir / "settings.ini");
        ini.load();
        EXPECT_FALSE(ini.readable());
        EXPECT_EQ(ini.unreadable(), c.why);
        EXPECT_TRUE(ini.lines.empty());
        EXPECT_NE(std::string(recomp::UnreadableReason(ini.unreadable())), "");
        EXPECT_TRUE(ini.set("features", "preset", "enhanced"));  // usable for this run
        // The edit above succeeded in memory, yet the object still knows that load could not read
        // the file, so save refuses and the bytes stay.
        EXPECT_FALSE(ini.save());
        EXPECT_EQ(slurp(dir / "settings.ini"), c.bytes);
    }
}

TEST(Ini, MissingFileLoadsEmptyAndSaveCreatesFolders) {
    fs::path dir = testing_support::temp_folder("ini-create");
    recomp::Ini ini(dir / "deep" / "er" / "launcher.ini");
    ini.load();
    EXPECT_TRUE(ini.lines.empty());
    ini.set("launcher", "preset_chosen", "1");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(slurp(dir / "deep" / "er" / "launcher.ini"), "[launcher]\npreset_chosen=1\n");
}

TEST(Ini, FailedSavesKeepTheOldFileAndLeaveNoTemporary) {
    fs::path dir = testing_support::temp_folder("ini-fail");
    write(dir / "settings.ini", "[a]\nk=old\n");
    recomp::Ini ini(dir / "settings.ini");
    ini.load();
    ini.set("a", "k", "new");

    // Returning false makes the replacement give up just before the rename, when the temporary
    // file is there to be cleaned up.
    platform::test_hooks::before_rename = [] { return false; };
    const bool saved = ini.save();
    platform::test_hooks::before_rename = nullptr;
    EXPECT_FALSE(saved);
    EXPECT_EQ(slurp(dir / "settings.ini"), "[a]\nk=old\n");
    EXPECT_EQ(ini.get("a", "k"), "new");  // in-memory lines unchanged by the failure
    int entries = 0;
    // Counts the names in the folder: settings.ini alone gives 1, and a temporary file left behind
    // would give 2.
    for (auto& e : fs::directory_iterator(dir)) entries += e.exists();
    EXPECT_EQ(entries, 1);

    // A folder that cannot hold the file (its parent is a plain file).
    write(dir / "blocker", "x");
    recomp::Ini blocked(dir / "blocker" / "settings.ini");
    blocked.set("a", "k", "v");
    EXPECT_FALSE(blocked.save());
}

// Saving puts a new file in place by rename, which would bring its own mode along unless the old
// one is carried over. The test sets 0664 with chmod because the umask could trim the mode of a
// newly made file but does not affect chmod.
TEST(Ini, SaveKeepsTheFilesPermissions) {
    fs::path dir = testing_support::temp_folder("ini-mode");
    write(dir / "shared.ini", "[a]\n");
    ::chmod((dir / "shared.ini").c_str(), 0664);
    recomp::Ini ini(dir / "shared.ini");
    ini.load();
    ini.set("a", "k", "1");
    ASSERT_TRUE(ini.save());
    struct stat st {};
    ::stat((dir / "shared.ini").c_str(), &st);
    // The mask drops the file-type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0664u);
}

}  // namespace
