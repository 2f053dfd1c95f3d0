/*
 * Writes small disc images and cue sheets into temporary folders, then checks which of them the
 * launcher accepts, which track a sheet leads to and how the header fields are read. Sheets go
 * through both first_track_of and check_disc, so naming the track and judging its contents are
 * tested against the same files. Status 0 means the disc is accepted and 2 that it is refused.
 * Each test fills a folder of its own and relies on nothing another test wrote.
 */
#include "launcher/disc_check.h"

#include <gtest/gtest.h>

#include "platform/text_path.h"
#include "tests/support/disc_images.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using namespace testing_support;
using launcher::check_disc;

namespace {

TEST(DiscCheck, AcceptsOnlyTheValidatedDiscByKindTrackAndHeader) {
    fs::path d = temp_folder("disc-check");
    DiscSpec raw;
    raw.raw = true;
    DiscSpec v2;
    v2.version = "V1.002";
    DiscSpec other;
    other.product = "MW-4411";
    // Blanks after the product code are accepted, while the longer code below is refused, so the
    // comparison ignores padding but is not a mere prefix match.
    DiscSpec padded;
    padded.product = "MW-4410   ";
    DiscSpec suffixed;
    suffixed.product = "MW-4410-50";
    // At 271 bytes this raw image is larger than the 256 that are enough for exact256.iso, yet it
    // is refused: a raw image needs more bytes before its header is complete.
    DiscSpec short_raw;
    short_raw.raw = true;
    short_raw.size = 271;

    write_file(d / "cooked.iso", disc_bytes({}));
    write_file(d / "exact256.iso", disc_bytes({.size = 256}));
    write_cue_disc(d / "raw" / "game.cue", raw);
    write_cue_disc(d / "caps" / "GAME.CUE", raw);
    // The sheet names a good track, so its refusal can come only from the extension, which must
    // match as a whole and not just begin with .cue.
    write_file(d / "game.cue5", "FILE \"raw/game.bin\" BINARY\n");
    write_cue_disc(d / "v2" / "game.cue", v2);
    write_cue_disc(d / "other" / "game.cue", other);
    write_cue_disc(d / "padded" / "game.cue", padded);
    write_cue_disc(d / "suffixed" / "game.cue", suffixed);
    write_cue_disc(d / "shortraw" / "game.cue", short_raw);
    write_file(d / "missing.cue", "FILE \"nothing.bin\" BINARY\n");
    write_file(d / "unquoted.cue", "FILE raw/game.bin BINARY\n");
    // The same two tracks appear in both orders. The first one decides: raw before v2 gives 0, v2
    // before raw gives 2, and a good second track does not rescue a bad first one.
    write_file(d / "several.cue", "REM\nFILE \"raw/game.bin\" BINARY\nFILE \"v2/game.bin\" BINARY\n");
    write_file(d / "several-bad-first.cue", "FILE \"v2/game.bin\" BINARY\nFILE \"raw/game.bin\" BINARY\n");
    // Quotes inside the folder and file names show that the track name runs to the last quote on
    // the line, not to the next one.
    write_file(d / "quo\"ted" / "tr\"ack.bin", disc_bytes({}));
    write_file(d / "quoted.cue", "FILE \"quo\"ted/tr\"ack.bin\" BINARY\n");
    // These two hold the same bytes as cooked.iso, so status 2 comes from the name alone.
    write_file(d / "image.chd", disc_bytes({}));
    write_file(d / "noext", disc_bytes({}));
    write_cue_disc(d / launcher::path_from_utf8("Partidas ñ") / launcher::path_from_utf8("José.cue"), raw,
                   "Pista ñ.bin");

    struct Case {
        const char* name;
        int status;
    } cases[] = {
        {"cooked.iso", 0},    {"exact256.iso", 0}, {"raw/game.cue", 0},   {"caps/GAME.CUE", 0},
        {"game.cue5", 2},     {"v2/game.cue", 2},  {"other/game.cue", 2}, {"padded/game.cue", 0},
        {"suffixed/game.cue", 2}, {"shortraw/game.cue", 2}, {"missing.cue", 2}, {"unquoted.cue", 2},
        {"several.cue", 0},   {"several-bad-first.cue", 2}, {"quoted.cue", 0}, {"image.chd", 2},
        {"noext", 2},         {"raw", 2},          {"does-not-exist.iso", 2}, {"Partidas ñ/José.cue", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_disc(launcher::utf8(d / launcher::path_from_utf8(c.name))).status, c.status) << c.name;
}

// Only a FILE command names the track: the word in a title, a performer or a
// remark, quotes and all, does not. Where cuetools is installed, its cueprint
// reads the same sheets as an independent reader and must name the same file.
TEST(DiscCheck, TheTrackIsNamedByTheFirstFileCommandOnly) {
    const fs::path d = temp_folder("cue-track-line");
    write_file(d / "game.iso", disc_bytes({}));
    const std::string track = "  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
    struct Case {
        const char* what;
        std::string sheet;
        // An empty track also means that check_disc must return 2 for the sheet.
        const char* track;  // "" when none qualifies
        bool cueprint;      // a sheet cuetools reads as one track
    } cases[] = {
        {"title", "TITLE \"HIGH PROFILE\"\nFILE \"game.iso\" BINARY\n" + track, "game.iso", true},
        {"remark", "REM COMMENT \"Cue FILE rebuilt by hand\"\nFILE \"game.iso\" BINARY\n" + track, "game.iso", true},
        {"remark of a file", "REM FILE \"other.iso\"\nFILE \"game.iso\" BINARY\n" + track, "game.iso", true},
        {"blanks, tab and CR LF", "PERFORMER \"FILE\"\r\n \t FILE\t\"game.iso\" BINARY\r\n" + track, "game.iso", true},
        {"byte-order mark", "\xEF\xBB\xBF" "FILE \"game.iso\" BINARY\n" + track, "game.iso", true},
        {"another word first", "FILES \"other.iso\" BINARY\nFILE \"game.iso\" BINARY\n" + track, "game.iso", false},
        {"word glued to the quote", "FILE\"other.iso\" BINARY\nFILE \"game.iso\" BINARY\n" + track, "game.iso", false},
        {"first FILE line wins", "FILE \"game.iso\" BINARY\nFILE \"other.iso\" BINARY\n" + track, "game.iso", false},
        {"quotes required", "FILE game.iso BINARY\n" + track, "", false},
        {"case matters", "file \"game.iso\" BINARY\n" + track, "", false},
        {"only a title", "TITLE \"HIGH PROFILE\"\n" + track, "", false},
    };
    const bool cueprint = run("sh", {"-c", "command -v cueprint"}).code == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path sheet = d / "game.cue";
        write_file(sheet, c.sheet);
        // The track is resolved against the sheet's folder, but an empty result stays empty and
        // does not turn into the folder itself.
        const std::string expected = *c.track ? (d / c.track).string() : "";
        EXPECT_EQ(launcher::first_track_of(sheet.string()), expected);
        EXPECT_EQ(check_disc(sheet.string()).status, *c.track ? 0 : 2);
        if (cueprint && c.cueprint) {
            // The output is compared with the bare name, because cueprint prints the file as the
            // sheet spells it, without the folder.
            EXPECT_EQ(run("cueprint", {"-i", "cue", "-n", "1", "-d", "", "-t", "%f", sheet.string()}).out, c.track);
        }
    }
    // Skipping comes last, so the launcher's own reading of each sheet has been checked by then
    // even without cueprint.
    if (!cueprint) GTEST_SKIP() << "cueprint (cuetools) not installed: sheets not cross-checked";
}

TEST(DiscCheck, HeaderFieldsAndHelpers) {
    fs::path d = temp_folder("disc-header");
    DiscSpec two;
    // Parsing reports the disc number as a character, '2' and not 2, and the image is raw, so the
    // header must be found behind the raw sector's leading bytes.
    two.disc = '2';
    two.raw = true;
    write_file(d / "two.bin", disc_bytes(two));
    std::array<unsigned char, 256> h{};
    ASSERT_TRUE(launcher::read_disc_header((d / "two.bin").string(), h));
    auto f = launcher::parse_disc_header(h);
    EXPECT_EQ(f.product, "MW-4410");
    EXPECT_EQ(f.version, "V1.005");
    EXPECT_EQ(f.disc_number, '2');
    EXPECT_FALSE(launcher::read_disc_header((d / "none.bin").string(), h));

    EXPECT_EQ(launcher::lower_extension("/x/Game.CuE"), ".cue");
    // The dot belongs to the folder, so it must not be taken for the start of an extension.
    EXPECT_EQ(launcher::lower_extension("/x.y/noext"), "");
    EXPECT_EQ(launcher::first_track_of((d / "missing.cue").string()), "");
    const fs::path games = d / launcher::path_from_utf8("Partidas ñ");
    write_cue_disc(games / "game.cue", two, "Pista ñ.bin");
    EXPECT_EQ(launcher::first_track_of(launcher::utf8(games / "game.cue")),
              launcher::utf8(games / launcher::path_from_utf8("Pista ñ.bin")));
    EXPECT_EQ(launcher::lower_extension("/Partidas ñ/José.CUE"), ".cue");
}

}  // namespace
