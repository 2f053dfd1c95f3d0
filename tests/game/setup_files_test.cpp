// The preparer's files as the launcher reads them: the prepared-content check,
// the progress reader, the discs folder, the HD-audio donors and file URLs.
#include "game/setup_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "standins/audio_donors.h"
#include "tests/support/disc_images.h"
#include "tests/support/fifo.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using namespace testing_support;
using game::PreparedContentOk;

namespace {

// A prepared install: base/VERSION, a prepared disc and an art file, and a
// health list that matches them.
struct Prepared {
    // Two separate roots: "P" entries of the list are looked up below base, "H" entries below
    // home.
    fs::path base, home;
    // Writes files whose sizes, 2048 and 10 bytes, are those kGood names. No list is written yet,
    // so a test must call health() first if it wants the check to pass.
    explicit Prepared(const std::string& name) {
        const fs::path root = temp_folder(name);
        base = root / "base";
        home = root / "home";
        write_file(base / "VERSION", "2.1\n");
        write_file(base / "game" / "disc1-es" / "game.bin", std::string(2048, 'x'));
        write_file(home / "art" / "title.png", std::string(10, 'p'));
    }
    void health(const std::string& text) { write_file(home / "prepared-health.txt", text); }
};

// First the version, which must equal the first line of VERSION, then one line per file: kind,
// size in bytes and relative path, parted by tabs.
const std::string kGood = "2.1\nP\t2048\tgame/disc1-es/game.bin\nH\t10\tart/title.png\n";

TEST(PreparedContent, HealthListAgainstVersionAndFiles) {
    struct Case {
        const char* what;
        std::string health;
        bool ok;
    };
    // Several bad rows name a file that exists with the right size, so the form of the entry alone
    // must fail them: "game/../game/disc1-es/game.bin" leads to the real disc, and "2.1" followed
    // by CR is not "2.1". The size 18446744073709551616 is 2 to the 64th, which would wrap to 0 in
    // a 64-bit number; "2O48" holds a letter O.
    const std::vector<Case> cases = {
        {"matching list", kGood, true},
        {"no final line feed", "2.1\nP\t2048\tgame/disc1-es/game.bin", true},
        {"version differs", "2.0\nP\t2048\tgame/disc1-es/game.bin\n", false},
        {"version with CR", "2.1\r\nP\t2048\tgame/disc1-es/game.bin\n", false},
        {"no entries", "2.1\n", false},
        {"empty file", "", false},
        {"kind H not under art", "2.1\nH\t2048\tgame/disc1-es/game.bin\n", false},
        {"kind P under art", "2.1\nP\t10\tart/title.png\n", false},
        {"unknown kind", "2.1\nX\t10\tart/title.png\n", false},
        {"dot-dot in path", "2.1\nP\t2048\tgame/../game/disc1-es/game.bin\n", false},
        {"dot in path", "2.1\nH\t10\tart/./title.png\n", false},
        {"absolute path", "2.1\nP\t2048\t/game/disc1-es/game.bin\n", false},
        {"empty size", "2.1\nP\t\tgame/disc1-es/game.bin\n", false},
        {"size not digits", "2.1\nP\t2O48\tgame/disc1-es/game.bin\n", false},
        {"size beyond 64 bits", "2.1\nP\t18446744073709551616\tgame/disc1-es/game.bin\n", false},
        {"size mismatch", "2.1\nP\t2047\tgame/disc1-es/game.bin\n", false},
        {"missing file", "2.1\nP\t1\tgame/disc2/game.bin\n", false},
        {"no second tab", "2.1\nP\t2048 game/disc1-es/game.bin\n", false},
        {"tab is last byte", "2.1\nP\t204800\t\n", false},
        {"no tab after kind", "2.1\nP 2048\tgame/disc1-es/game.bin\n", false},
        {"short entry", "2.1\nH\t1\ta\n", false},
        {"empty line among entries", "2.1\nP\t2048\tgame/disc1-es/game.bin\n\nH\t10\tart/title.png\n", false},
        {"entry over 4096 bytes", "2.1\nH\t10\tart/" + std::string(4100, 'a') + "\n", false},
    };
    // One install serves the whole table; just the list is rewritten between rows, so a row's
    // result depends on its text.
    Prepared p("health");
    for (const Case& c : cases) {
        p.health(c.health);
        EXPECT_EQ(PreparedContentOk(p.home, p.base), c.ok) << c.what;
    }
}

TEST(PreparedContent, AtMostTwentyThousandEntries) {
    Prepared p("health-many");
    std::string list = "2.1\n";
    // Repeats one valid entry, which shows that duplicates are accepted and that the limit counts
    // lines, not different files.
    for (int i = 0; i < game::kMaxHealthEntries; ++i) list += "H\t10\tart/title.png\n";
    p.health(list);
    EXPECT_TRUE(PreparedContentOk(p.home, p.base));
    // The extra line is as valid as the others, so its failure can come from the count alone.
    p.health(list + "H\t10\tart/title.png\n");
    EXPECT_FALSE(PreparedContentOk(p.home, p.base));
}

TEST(PreparedContent, MissingOrEmptyVersionAlwaysPasses) {
    Prepared p("health-version");
    // A list that could not pass by itself, so the passes below must come from the state of
    // VERSION.
    p.health("nonsense\n");
    write_file(p.base / "VERSION", "");
    EXPECT_TRUE(PreparedContentOk(p.home, p.base));
    // Only the first line counts as the version: here it is empty, and the "2.1" below it is not
    // used.
    write_file(p.base / "VERSION", "\n2.1\n");
    EXPECT_TRUE(PreparedContentOk(p.home, p.base));
    fs::remove(p.base / "VERSION");
    EXPECT_TRUE(PreparedContentOk(p.home, p.base));
    // With both files gone the check still passes, since without a version there is nothing to
    // compare a list with.
    fs::remove(p.home / "prepared-health.txt");
    EXPECT_TRUE(PreparedContentOk(p.home, p.base));
    // Putting the version back turns the same missing list into a failure.
    write_file(p.base / "VERSION", "2.1\n");
    EXPECT_FALSE(PreparedContentOk(p.home, p.base)) << "a version but no list";
}

// Whatever lies in place of VERSION or the list is refused without waiting:
// a VERSION that cannot be read is as good as none, a list that cannot be
// read fails.
TEST(PreparedContent, FifosDevicesAndFoldersInPlaceOfTheFiles) {
    // What can lie at a file's path: a normal file, a FIFO straight or through a link, an endless
    // device, a folder, or a 2 GiB file that is nearly all hole.
    enum Kind { good, fifo, link_to_fifo, zeros, folder, sparse };
    struct Case {
        const char* what;
        Kind version, health;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"FIFO as VERSION", fifo, good, true},
        {"link to a FIFO as VERSION", link_to_fifo, good, true},
        {"endless device as VERSION", zeros, good, true},
        {"folder as VERSION", folder, good, true},
        {"sparse giant as VERSION", sparse, good, true},
        {"FIFO as the list", good, fifo, false},
        {"link to a FIFO as the list", good, link_to_fifo, false},
        {"endless device as the list", good, zeros, false},
        {"folder as the list", good, folder, false},
        {"sparse giant as the list", good, sparse, false},
    };
    // Rows get a new install, because the odd files of one row must not reach the next.
    for (const Case& c : cases) {
        Prepared p("health-kinds");
        // One guard is enough, as a row puts a FIFO in place of at most one of the two files. It
        // is declared after the install and kept until the row ends, so the FIFO is there
        // throughout the check.
        std::unique_ptr<FifoGuard> guard;
        auto place = [&](const fs::path& file, Kind kind, const std::string& text) {
            // The constructor has already written VERSION, and a link, folder or FIFO can't be
            // made over an existing name. For the list, which isn't there yet, the removal does
            // nothing.
            fs::remove(file);
            switch (kind) {
                case good: write_file(file, text); break;
                case fifo: guard = std::make_unique<FifoGuard>(file); break;
                case link_to_fifo:
                    // The FIFO gets a name of its own and the checked path is a link to it, so a
                    // test of the link itself, without following it, would not find the FIFO.
                    guard = std::make_unique<FifoGuard>(file.parent_path() / "a-fifo");
                    fs::create_symlink(file.parent_path() / "a-fifo", file);
                    break;
                // Reading this device never comes to an end, so a reader that goes on until end of
                // file would hang.
                case zeros: fs::create_symlink("/dev/zero", file); break;
                case folder: fs::create_directories(file); break;
                case sparse:
                    write_file(file, text);
                    // The file keeps its valid start and grows to 2 GiB, so a list isn't refused
                    // for its first lines. The cast matters: 2 << 30 doesn't fit in a 32-bit int.
                    fs::resize_file(file, std::uintmax_t(2) << 30);
                    break;
            }
        };
        place(p.base / "VERSION", c.version, "2.1\n");
        place(p.home / "prepared-health.txt", c.health, kGood);
        EXPECT_EQ(PreparedContentOk(p.home, p.base), c.ok) << c.what;
        // Rows without a FIFO have no guard. Where there is one, the right answer is not enough:
        // it must also have come without waiting for a writer.
        if (guard) {
            EXPECT_FALSE(guard->waited()) << c.what << ": the check sat waiting for a writer";
        }
    }
}

TEST(Progress, LastLinesWin) {
    struct Case {
        const char* what;
        std::string log;
        std::string before, after;
    };
    // A line "PROGRESS 57 Preparando" becomes "57 % · Preparando", and an ERROR line gives its
    // bare text and beats progress on either side of it. A last progress line without text,
    // "PROGRESS 70", brings back neither itself nor the 57 before it: the text from before the
    // call stays.
    const std::vector<Case> cases = {
        {"later progress replaces earlier", "PROGRESS 10 Leyendo\nPROGRESS 57 Preparando Español\n", "x",
         "57 % · Preparando Español"},
        {"CR LF lines", "PROGRESS 57 Preparando\r\n", "x", "57 % · Preparando"},
        {"text after the first blank kept whole", "PROGRESS 3 a b  c\n", "x", "3 % · a b  c"},
        {"number without blank keeps the old text", "PROGRESS 57 Preparando\nPROGRESS 70\n", "40 % · antes",
         "40 % · antes"},
        {"error wins over later progress", "PROGRESS 10 a\nERROR Falta el disco 2\nPROGRESS 90 b\n", "x",
         "Falta el disco 2"},
        {"last error wins", "ERROR uno\nERROR dos\n", "x", "dos"},
        {"other lines ignored", "hola\nPROGRESSING 5 x\nERROR\n \n", "same", "same"},
        {"empty log", "", "same", "same"},
        {"no final line feed", "PROGRESS 99 casi", "x", "99 % · casi"},
    };
    for (const Case& c : cases) {
        // The text is both input and output, which is how a log with nothing usable leaves the old
        // one on show.
        std::string progress = c.before;
        game::ReadProgressText(c.log, progress);
        EXPECT_EQ(progress, c.after) << c.what;
    }
    const fs::path dir = temp_folder("progress");
    std::string progress = "kept";
    // A log that doesn't exist yet must leave the text as it was, without an exception; the
    // preparer may not have written it so far.
    game::ReadProgress(dir / "missing.log", progress);
    EXPECT_EQ(progress, "kept");
    write_file(dir / "p.log", "PROGRESS 40 Copiando\n");
    game::ReadProgress(dir / "p.log", progress);
    EXPECT_EQ(progress, "40 % · Copiando");
}

// The stream is a temporary, so it is closed and its bytes are in the file before the next
// statement polls it. Binary mode keeps CR LF as given.
void append_file(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::app) << bytes;
}

// Ends with the three bytes of "…".
bool ends_cut(const std::string& s) { return s.size() >= 3 && s.compare(s.size() - 3, 3, "…") == 0; }

// The reader follows a log that grows, floods, is cut short or replaced,
// a poll at a time; memory and work per poll stay bounded throughout.
TEST(Progress, TheReaderFollowsALogWithinBounds) {
    constexpr std::uint64_t kMB = 1024 * 1024;
    struct Step {
        // Three ways for a log to change besides growing by append: rewrite empties the same file
        // first, replace puts another file at its path, and extend_to lengthens it with zero
        // bytes. poll reads once, polls_to_end until the reader has caught up.
        enum Kind { append, rewrite, replace, extend_to, poll, polls_to_end } kind;
        std::string text = {};
        std::uint64_t size = 0;  // extend_to: the file's new length (a hole)
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string progress = {};  // after the last step ("" = only the checks below)
        bool cut = false;           // the text ends in "…"
        // The largest 64-bit value stands for "not given", so that an offset of 0 could still be
        // asked for.
        std::uint64_t offset = ~0ull;  // the reader's offset after the last step, when given
    };
    // Has no line feed on purpose: the steps that follow make the same line longer.
    const std::string word_line = "PROGRESS 50 " + std::string(3000, 'x');
    // The cut progress line is counted in bytes: "50 % · " takes 8, as "·" is two bytes, and "…"
    // takes 3, which leaves 1024 - 8 - 3 = 1013 for the x's. In the two rows that start over, the
    // old ERROR must be forgotten or it would beat the new progress. The replaced log is longer
    // than the one already read, so its size alone would look like growth.
    const std::vector<Case> cases = {
        {"a 600 MB flood is read a chunk per poll",
         {{Step::append, "PROGRESS 10 Leyendo\n"}, {Step::extend_to, "", 600 * kMB}, {Step::poll}},
         "10 % · Leyendo", false, game::kProgressChunkBytes},
        {"a 100 MB PROGRESS line is cut and its rest skipped",
         {{Step::append, word_line}, {Step::extend_to, "", 100 * kMB}, {Step::append, "\n"}, {Step::polls_to_end}},
         "50 % · " + std::string(1024 - 8 - 3, 'x') + "…", true},
        {"a line split between two polls",
         {{Step::append, "PROGRESS 4"}, {Step::poll}, {Step::append, "0 Copiando\r\n"}, {Step::poll}},
         "40 % · Copiando"},
        {"a multibyte character split between two polls",
         {{Step::append, "PROGRESS 7 a\xc3"}, {Step::poll}, {Step::append, "\xb1o\n"}, {Step::poll}}, "7 % · año"},
        {"a log truncated and written again starts over",
         {{Step::append, "ERROR viejo\nPROGRESS 90 antes de cortar el registro\n"}, {Step::poll},
          {Step::rewrite, "PROGRESS 5 b\n"}, {Step::poll}},
         "5 % · b"},
        {"a log replaced by a longer one starts over",
         {{Step::append, "ERROR viejo\n"}, {Step::poll},
          {Step::replace, "PROGRESS 6 una ejecución nueva, más larga que la anterior\n"}, {Step::poll}},
         "6 % · una ejecución nueva, más larga que la anterior"},
        {"an over-long ERROR line is cut on a character boundary",
         {{Step::append, "ERROR " + [] {
               // 2000 letters of two bytes each make a 4000-byte error text, well over the limit.
               std::string s;
               for (int i = 0; i < 2000; ++i) s += "ñ";
               return s;
           }() + "\n"},
          {Step::poll}},
         [] {
             // 510 letters are 1020 bytes and with "…" 1023. One more letter would make 1025, over
             // 1024, so the last byte stays unused and no letter is split.
             std::string s;
             for (int i = 0; i < 510; ++i) s += "ñ";
             return s + "…";
         }(),
         true},
    };
    for (const Case& c : cases) {
        const fs::path dir = temp_folder("progress-reader");
        const fs::path log = dir / "preparar-juego.log";
        // A new reader per row, since it carries its offset and half-read line from poll to poll.
        game::ProgressReader reader;
        // This text itself ends in "…", so a row that expects no cut also fails if the text is
        // never replaced.
        std::string progress = "0 % · Iniciando…";
        write_file(log, "");
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::append: append_file(log, step.text); break;
            // Keeps the file and drops its contents, leaving it shorter than what the reader has
            // already passed.
            case Step::rewrite: std::ofstream(log, std::ios::binary | std::ios::trunc) << step.text; break;
            case Step::replace:
                write_file(dir / "next.log", step.text);
                // The new log is written whole under another name and then moved over the old one,
                // so the path leads to a different file while it is never missing or half written.
                fs::rename(dir / "next.log", log);
                break;
            // The added length is a hole that reads as zeros, so the hundreds of megabytes need
            // not be written.
            case Step::extend_to: fs::resize_file(log, step.size); break;
            case Step::poll:
                ASSERT_TRUE(reader.poll(log)) << c.what;
                break;
            case Step::polls_to_end:
                // Takes as many polls as the file needs and checks the limits after each one: at
                // most one chunk read, and a text within its cap even in the middle of the huge
                // line.
                while (reader.offset() < fs::file_size(log)) {
                    const std::uint64_t before = reader.offset();
                    ASSERT_TRUE(reader.poll(log)) << c.what;
                    ASSERT_LE(reader.offset() - before, game::kProgressChunkBytes) << c.what;
                    // Applied to a copy, so that the text compared at the end comes from the final
                    // apply and not from a half-read line.
                    std::string now = progress;
                    reader.apply(now);
                    ASSERT_LE(now.size(), game::kProgressTextBytes) << c.what;
                }
                break;
            }
        }
        reader.apply(progress);
        if (!c.progress.empty()) {
            EXPECT_EQ(progress, c.progress) << c.what;
        }
        EXPECT_LE(progress.size(), game::kProgressTextBytes) << c.what;
        // Checked in both directions: a text that fits must not gain a "…" either.
        EXPECT_EQ(ends_cut(progress), c.cut) << c.what << ": " << progress.substr(0, 40);
        if (c.offset != ~0ull) {
            EXPECT_EQ(reader.offset(), c.offset) << c.what;
        }
        // Removed row by row so the very long files don't pile up.
        fs::remove_all(dir);
    }
}

TEST(Progress, TheHugeLineGivesItsStartAndTheLaterLinesStillCount) {
    // The 100 MB case above in words: the error after it wins, whole.
    game::ProgressReader reader;
    // 5012 bytes without a line feed, already past what is kept of a line. feed takes bytes
    // directly, so this needs no file.
    const std::string start = "PROGRESS 50 " + std::string(5000, 'x');
    reader.feed(start.data(), start.size());
    std::string progress;
    // 1 MiB of a letter that the start of the line doesn't contain, so one "y" in the result would
    // show that the skipped part leaked in.
    const std::string more(1 << 20, 'y');
    for (int i = 0; i < 100; ++i) reader.feed(more.data(), more.size());
    // Ends the huge line. The reader must stop skipping here, or the error line fed further down
    // would be lost as well.
    reader.feed("\n", 1);
    reader.apply(progress);
    EXPECT_EQ(progress.rfind("50 % · xxx", 0), 0u);
    EXPECT_TRUE(ends_cut(progress));
    EXPECT_EQ(progress.find('y'), std::string::npos) << "the rest of the line is skipped";
    const std::string error = "ERROR Falta el disco 2\n";
    reader.feed(error.data(), error.size());
    // The same reader is applied a second time, and the error now replaces the progress text it
    // gave before.
    reader.apply(progress);
    EXPECT_EQ(progress, "Falta el disco 2");
}

// A failed run's outcome is read from the end of its log: the last ERROR
// line among its last kOutcomeTailBytes, whole lines only.
TEST(Progress, TheOutcomeIsTheLastErrorLineNearTheEnd) {
    const fs::path d = temp_folder("outcome-tail");
    const size_t tail = game::kOutcomeTailBytes;
    const std::string error = "ERROR El disco 2 no se puede leer.\n";
    // Filler lines of 32 bytes.
    auto filler = [](size_t bytes) {
        std::string out;
        while (out.size() + 32 <= bytes) out += "PROGRESS 10 Leyendo el disco 01\n";
        // The rest is filled with dots so the length is exact, which the tail rows depend on: 40
        // bytes give one line of 32 and 8 dots without a line feed.
        return out + std::string(bytes - out.size(), '.');
    };
    // In the row that starts the tail, error and filler together are exactly the tail's size, so
    // its first byte is the "E" of ERROR; the 32 KiB before it end in a line feed, which proves it
    // a whole line. One more byte of filler moves the tail's start to "RROR", and that cut line
    // must not count.
    struct Case {
        const char* what;
        std::string log;
        std::optional<std::string> outcome;
    } cases[] = {
        {"after a flood", filler(64 * 32 * 1024) + error + "PROGRESS 99 Limpiando\r\n", "El disco 2 no se puede leer."},
        {"the later of two", "ERROR Primero\r\n" + error, "El disco 2 no se puede leer."},
        {"a line that starts the tail", filler(32 * 1024) + error + filler(tail - error.size()),
         "El disco 2 no se puede leer."},
        {"a line cut by the tail's start", filler(32 * 1024) + error + filler(tail - error.size() + 1), std::nullopt},
        {"too far from the end", error + filler(tail + 64), std::nullopt},
        {"no error at all", filler(4096), std::nullopt},
        {"not at a line's start", "PROGRESS 50 ERROR no\n", std::nullopt},
    };
    for (const Case& c : cases) {
        write_file(d / "preparar-juego.log", c.log);
        EXPECT_EQ(game::LastErrorLine(d / "preparar-juego.log"), c.outcome) << c.what;
    }
    // A log that can't be read gives the same empty result as one without an error, so a caller
    // needs no separate case.
    EXPECT_EQ(game::LastErrorLine(d / "missing.log"), std::nullopt);
    EXPECT_EQ(game::LastErrorLine(d), std::nullopt) << "a folder";
}

TEST(Progress, ShortenCutsOnCharacterBoundaries) {
    struct Case {
        std::string text;
        size_t max;
        std::string expected;
    };
    // Lengths are bytes and "…" needs three of them. "abcdefghijk" has 11 with a limit of 10, so 7
    // letters stay. In "ab日本語" the limit of 8 leaves 5: two letters and one three-byte character.
    // With a limit of 2 even the "…" doesn't fit, and the text becomes empty.
    const std::vector<Case> cases = {
        {"corto", 10, "corto"},
        {"abcdefghij", 10, "abcdefghij"},
        {"abcdefghijk", 10, "abcdefg…"},
        {"abcdeñgh", 8, "abcde…"},           // "ñ" would start at the cut: it goes whole
        {"abcdñfgh", 8, "abcd…"},            // "ñ" straddles the cut
        {"ab日本語", 8, "ab日…"},             // a three-byte character is never split
        {"ab\x80\x80\x80\x80\x80\x80", 6, "ab\x80…"},  // stray continuation bytes are cut where they are
        {"abcdef", 2, ""},
    };
    for (const Case& c : cases) {
        // Shorten works in place, so the row's own text is kept for the failure messages.
        std::string s = c.text;
        game::Shorten(s, c.max);
        EXPECT_EQ(s, c.expected) << c.text;
        EXPECT_LE(s.size(), c.max) << c.text;
    }
}

TEST(Progress, AppendLinesStaysWithinTheCap) {
    struct Case {
        const char* what;
        std::string log;
        std::string expected_start;
        bool cut;
    };
    // Lines are joined by line feeds and the final one is dropped: "Fallo" and "uno\ndos\n" give
    // "Fallo\nuno\ndos". The 2000 lines take at least 9 bytes each, some 18000 in all, far over
    // the cap of 4096.
    const std::vector<Case> cases = {
        {"short lines whole", "uno\ndos\n", "Fallo\nuno\ndos", false},
        {"one huge line", std::string(100000, 'z') + "\nmás\n", "Fallo\nzzz", true},
        {"many lines", [] {
             std::string s;
             for (int i = 0; i < 2000; ++i) s += "línea " + std::to_string(i) + "\n";
             return s;
         }(), "Fallo\nlínea 0\nlínea 1\n", true},
    };
    for (const Case& c : cases) {
        // The cap covers the whole message, with the text that was there before the lines were
        // added.
        std::string message = "Fallo";
        game::AppendLines(message, c.log, 4096);
        EXPECT_LE(message.size(), 4096u) << c.what;
        // Just the start is compared, as the exact place of a cut is the matter of the Shorten
        // test; the cap and the "…" are checked beside it.
        EXPECT_EQ(message.rfind(c.expected_start, 0), 0u) << c.what;
        EXPECT_EQ(ends_cut(message), c.cut) << c.what;
    }
}

// The folders are made from the least preferred to the most, so each new one must take over from
// the last. The name outranks the place: "roms" in the install folder beats "discos" beside it,
// and for the same name the parent folder comes first.
TEST(DiscsFolder, ParentFirstThenRomsBeforeDiscos) {
    const fs::path root = temp_folder("discs-folder");
    const fs::path base = root / "install";
    fs::create_directories(base);
    // With neither name in either place the result is an empty path, not an error.
    EXPECT_EQ(game::DiscsFolder(base), fs::path());
    fs::create_directories(base / "discos");
    EXPECT_EQ(game::DiscsFolder(base), base / "discos");
    fs::create_directories(root / "discos");
    EXPECT_EQ(game::DiscsFolder(base), root / "discos");
    fs::create_directories(base / "roms");
    EXPECT_EQ(game::DiscsFolder(base), base / "roms");
    fs::create_directories(root / "roms");
    EXPECT_EQ(game::DiscsFolder(base), root / "roms");
    // Joining an empty name adds a separator, and the parent of "install/" is "install" itself.
    // Without dropping the separator first, the search would start one folder too low.
    EXPECT_EQ(game::DiscsFolder(base / ""), root / "roms") << "a trailing separator";
    // A file with the right name must not be taken for the discs folder. The install folder "y" is
    // never created, so a missing one has to be coped with too.
    write_file(root / "x" / "roms", "a file, not a folder");
    EXPECT_EQ(game::DiscsFolder(root / "x" / "y"), fs::path());
}

TEST(HasGameFiles, DiscImagesAtMostTwoFoldersDown) {
    const fs::path f = temp_folder("game-files");
    // An empty path, a missing folder and an empty folder are plain "no" answers, without an
    // exception.
    EXPECT_FALSE(game::HasGameFiles(fs::path()));
    EXPECT_FALSE(game::HasGameFiles(f / "missing"));
    EXPECT_FALSE(game::HasGameFiles(f));
    write_file(f / "readme.txt", "x");
    // The near misses stay in the folder while the test goes on, so the later "yes" can come from
    // nothing but the file added last.
    write_file(f / "a" / "b" / "c" / "deep.CUE", "x");
    EXPECT_FALSE(game::HasGameFiles(f)) << "three folders below";
    fs::create_directories(f / "a" / "b" / "disc.iso");
    EXPECT_FALSE(game::HasGameFiles(f)) << "a folder named like a disc";
    // Both limits at once: the deepest level still searched, and an extension in capitals.
    write_file(f / "a" / "b" / "Disc.CUE", "x");
    EXPECT_TRUE(game::HasGameFiles(f)) << "two folders below, capitals";
    for (const char* name : {"x.bin", "x.iso", "x.img", "x.mdf", "x.zip", "x.cab"}) {
        // A folder per extension, so that one accepted file can't hide another that is not
        // recognised.
        const fs::path g = temp_folder("game-files-one");
        write_file(g / name, "x");
        EXPECT_TRUE(game::HasGameFiles(g)) << name;
    }
}

// A donor lies in MARBLE2/SE below the given root and must match in size and digest. The loop
// starts from a file that passes and spoils one property at a time.
TEST(AudioDonors, ExactSizeAndDigest) {
    const fs::path root = temp_folder("donors");
    const fs::path se = root / "MARBLE2" / "SE";
    // An empty root is refused, and so is a real one in which the donor folder hasn't been made
    // yet.
    EXPECT_FALSE(game::ValidAudioDonor(fs::path(), game::kAudioDonors[0]));
    EXPECT_FALSE(game::ValidAudioDonor(root, game::kAudioDonors[0]));
    // The digests are a packager's setting, so the donors here are the
    // configured names and sizes with the stand-in files' own digests.
    for (int i = 0; i < 2; ++i) {
        std::string bytes = standin::donor_bytes(i, game::kAudioDonors[i].size);
        const game::AudioDonor d{game::kAudioDonors[i].name, game::kAudioDonors[i].size,
                                 game::Fnv1a(game::kFnvStart, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())};
        write_file(se / d.name, bytes);
        EXPECT_TRUE(game::ValidAudioDonor(root, d)) << d.name;
        write_file(se / d.name, bytes + "x");
        EXPECT_FALSE(game::ValidAudioDonor(root, d)) << d.name << " one byte too long";
        // Drops the first byte and not the last, which makes the file one byte shorter than the
        // donor's size.
        write_file(se / d.name, bytes.substr(1));
        EXPECT_FALSE(game::ValidAudioDonor(root, d)) << d.name << " one byte short";
        // The length stays right, so the digest alone can tell this file from the good one. It
        // comes last because it changes the bytes the earlier steps are built from.
        bytes[d.size / 2] ^= 1;
        write_file(se / d.name, bytes);
        EXPECT_FALSE(game::ValidAudioDonor(root, d)) << d.name << " one bit changed";
    }
    const std::string first = standin::donor_bytes(0, game::kAudioDonors[0].size);
    const std::uint64_t first_digest =
        game::Fnv1a(game::kFnvStart, reinterpret_cast<const unsigned char*>(first.data()), first.size());
    EXPECT_FALSE(game::ValidAudioDonor(root, {"0045.WAV", 23340, first_digest}));

    // The loop left its changed file under this name, and the FIFO needs the name free.
    fs::remove(se / game::kAudioDonors[0].name);
    {
        // The inner block ends the guard before the name is used again for the device link.
        FifoGuard fifo(se / game::kAudioDonors[0].name);
        EXPECT_FALSE(game::ValidAudioDonor(root, game::kAudioDonors[0])) << "a FIFO";
        EXPECT_FALSE(fifo.waited());
    }
    // No error if the guard has already taken its FIFO away.
    fs::remove(se / game::kAudioDonors[0].name);
    fs::create_symlink("/dev/zero", se / game::kAudioDonors[0].name);
    EXPECT_FALSE(game::ValidAudioDonor(root, game::kAudioDonors[0])) << "a device";
}

TEST(Languages, CodesAndDiscs) {
    EXPECT_EQ(game::LanguageFromCode("en"), 1);
    EXPECT_EQ(game::LanguageFromCode("ja"), 2);
    // Codes are matched exactly, with case and blanks; whatever is not "en" or "ja" falls back to
    // 0, the Spanish disc.
    for (const char* other : {"es", "EN", "", "en ", "jap"}) EXPECT_EQ(game::LanguageFromCode(other), 0) << other;
    const fs::path b("/b");
    EXPECT_EQ(game::LanguageDisc(b, 0), fs::path("/b/game/disc1-es/game.cue"));
    EXPECT_EQ(game::LanguageDisc(b, 1), fs::path("/b/game/disc1/game.cue"));
    EXPECT_EQ(game::LanguageDisc(b, 2), fs::path("/b/game/disc1-ja/game.cue"));
    // An index out of range gives the disc of index 1, so this fallback differs from the one for
    // unknown codes.
    EXPECT_EQ(game::LanguageDisc(b, 7), fs::path("/b/game/disc1/game.cue"));
}

TEST(FileUrl, AbsoluteAndPercentEncoded) {
    EXPECT_EQ(game::FileUrl("/home/ana/Lanternfield"), "file:///home/ana/Lanternfield");
    // Slashes stay, while a blank becomes %20, "#" %23 and "%" %25. Left as they are, "#" would
    // begin a fragment and "%" an escape.
    EXPECT_EQ(game::FileUrl("/home/ana/Mis juegos #2/100%"), "file:///home/ana/Mis%20juegos%20%232/100%25");
    // Encoded byte by byte from UTF-8: "ñ" is C3 B1. The last letter is a Cyrillic "а", bytes D0
    // B0, unlike the Latin "a" before it, which stays.
    EXPECT_EQ(game::FileUrl("/home/añа"), "file:///home/a%C3%B1%D0%B0");
    // A path that starts with a drive letter gets the third slash added, and its colon is left
    // alone.
    EXPECT_EQ(game::FileUrl("C:/Users/ana"), "file:///C:/Users/ana");
}

}  // namespace
