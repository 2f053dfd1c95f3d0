// The game page's title art: one background capture run of the stand-in game
// when a usable disc is chosen and no picture exists, and no run otherwise.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "tests/support/app_harness.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "tests/support/disc_images.h"
#include "tests/support/drawn_texts.h"
#include "tests/support/fifo.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The base folder is the test binary's, shared by every test there.
fs::path base_art() { return fs::path(SDL_GetBasePath()) / "art"; }

void write_png(const fs::path& file, unsigned char red) {
    fs::create_directories(file.parent_path());
    std::vector<unsigned char> px(16 * 8 * 3, red);
    ASSERT_TRUE(stbi_write_png(file.string().c_str(), 16, 8, 3, px.data(), 16 * 3));
}

TEST(TitleArt, AUsableDiscAndNoPictureCaptureItOnceAndShowIt) {
    const fs::path record = fs::temp_directory_path() / "lf-title-args";
    fs::remove(record);
    ScopedEnv args("MARBLE_STANDIN_RECORD", record.string());
    AppHarness h("title-capture");
    const fs::path disc = h.choose_disc();
    App& app = h.start();
    h.run("", (h.home / "title").string());

    EXPECT_TRUE(fs::is_regular_file(h.home / "art" / "title.png"));
    EXPECT_TRUE(app.title_shown());
    EXPECT_FALSE(app.title_running());
    EXPECT_EQ(names_in(h.home / "cache"), (std::vector<std::string>{"title-capture.lock", "title-capture.log"}));
    EXPECT_NE(slurp(h.home / "cache" / "title-capture.log").find("captured frame 1500"), std::string::npos);

    const auto a = split_nul(slurp(record));
    ASSERT_EQ(a.size(), 14u);  // the working folder, then the 13 arguments
    EXPECT_EQ(a[0], h.home.string());
    const std::string prefix = a[13].substr(5);
    EXPECT_EQ(a[13].substr(0, 5), "1500:");
    EXPECT_EQ(fs::path(prefix).parent_path(), h.home / "cache");
    EXPECT_EQ(fs::path(prefix).filename().string().rfind("title-", 0), 0u);
    EXPECT_EQ(prefix.back(), '-');
    const std::vector<std::string> expected = {"--disc",   disc.string(), "--headless",         "--frames",
                                               "1501",     "--video",     "software",           "--movie",
                                               prefix + "input.movie",    "--backup",           prefix + "backup.bin",
                                               "--shot-every"};
    EXPECT_EQ(std::vector<std::string>(a.begin() + 1, a.begin() + 13), expected);
    std::error_code ec;
    fs::copy_file(h.home / "title.png", fs::path(LANTERN_SHOTS) / "game-title-art.png",
                  fs::copy_options::overwrite_existing, ec);

    // A kept picture ends every capture: a second start runs nothing.
    fs::remove(record);
    App& again = h.start();
    h.run("", (h.home / "again").string());
    EXPECT_TRUE(again.title_shown());
    EXPECT_FALSE(fs::exists(record));
}

TEST(TitleArt, ACaptureThatFailsLeavesOnlyItsLogAndIsNotRetried) {
    const fs::path record = fs::temp_directory_path() / "lf-title-fails";
    ScopedEnv args("MARBLE_STANDIN_RECORD", record.string());
    ScopedEnv code("MARBLE_STANDIN_EXIT", "4");
    AppHarness h("title-fails");
    h.choose_disc();
    App& app = h.start();
    h.run("", (h.home / "failed").string());
    EXPECT_TRUE(app.title_done());
    EXPECT_FALSE(app.title_shown());
    EXPECT_FALSE(fs::exists(h.home / "art" / "title.png"));
    EXPECT_EQ(names_in(h.home / "cache"), (std::vector<std::string>{"title-capture.lock", "title-capture.log"}));

    fs::remove(record);
    h.run("", (h.home / "later").string());
    EXPECT_FALSE(fs::exists(record));  // no second run
    EXPECT_FALSE(app.title_running());
}

// The capture's log is a fresh file: what was left at its name is never
// written through, and the capture still takes its picture.
TEST(TitleArt, NothingAtTheCapturesLogIsWrittenThrough) {
    const fs::path outside = fs::temp_directory_path() / "lf-title-outside";
    fs::remove_all(outside);
    write_file(outside / "victim", "keep");
    fs::create_directories(outside / "folder");
    struct Case {
        const char* what;
        fs::path target;  // where a link points; empty for a FIFO
    };
    for (const Case& c : {Case{"link to a file outside", outside / "victim"},
                          Case{"dangling link", outside / "absent"},
                          Case{"link into a folder outside", outside / "folder" / "title-capture.log"},
                          Case{"FIFO", {}}}) {
        AppHarness h(std::string("title-log-") + c.what);
        h.choose_disc();
        const fs::path log = h.home / "cache" / "title-capture.log";
        fs::create_directories(log.parent_path());
        if (c.target.empty()) {
            ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0) << c.what;
        } else {
            fs::create_symlink(c.target, log);
        }
        App& app = h.start();
        h.run("", (h.home / "title").string());
        EXPECT_TRUE(app.title_shown()) << c.what;
        EXPECT_EQ(slurp(outside / "victim"), "keep") << c.what;
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "absent"))) << c.what;
        EXPECT_TRUE(fs::is_empty(outside / "folder")) << c.what;
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(log))) << c.what;
        EXPECT_NE(slurp(log).find("captured frame 1500"), std::string::npos) << c.what;
    }
}

// The capture's folders are the player's own: a linked "art" or "cache" gets
// nothing written through it (no movie, no picture), and the capture gives up.
TEST(TitleArt, ALinkedArtOrCacheFolderGetsNothingWrittenThrough) {
    for (const char* linked : {"art", "cache"}) {
        const fs::path outside = temp_folder(std::string("title-linked-outside-") + linked);
        AppHarness h(std::string("title-linked-") + linked);
        h.choose_disc();
        fs::create_directory_symlink(outside, h.home / linked);
        App& app = h.start();
        h.run("", (h.home / "title").string());
        EXPECT_TRUE(app.title_done()) << linked;
        EXPECT_FALSE(app.title_shown()) << linked;
        EXPECT_TRUE(fs::is_empty(outside)) << linked;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(h.home / linked))) << linked;
    }
}

// A disc chosen on the home page that could not be stored says so there, in
// one line, until a save works.
TEST(HomePage, AChosenDiscThatCannotBeStoredIsSaidUntilASaveWorks) {
    AppHarness h("home-save-fails");
    const fs::path disc = h.home / "discs" / "disc1" / "game.cue";
    write_cue_disc(disc, {});
    App& app = h.start();
    DrawnTexts drawn;
    platform::test_hooks::before_rename = [] { return false; };
    h.drop(disc.string());
    h.run("", (h.home / "failed").string());
    platform::test_hooks::before_rename = nullptr;
    EXPECT_EQ(app.home_save_error(), "No se pudo guardar launcher.ini.");
    EXPECT_TRUE(drawn.has("No se pudo guardar launcher.ini.", ui::palette().danger)) << drawn.all();
    h.drop(disc.string());
    h.run("", (h.home / "saved").string());
    EXPECT_EQ(app.home_save_error(), "");
    drawn.clear();
    h.run("", (h.home / "after").string());
    EXPECT_FALSE(drawn.has("No se pudo guardar launcher.ini."));
    EXPECT_NE(slurp(h.home / "launcher.ini").find("disc=" + disc.string()), std::string::npos);
}

TEST(TitleArt, ACaptureRunningForTheFolderIsNotJoinedByAnotherAndLeftoversGo) {
    const fs::path record = fs::temp_directory_path() / "lf-title-locked";
    fs::remove(record);
    ScopedEnv args("MARBLE_STANDIN_RECORD", record.string());
    AppHarness h("title-locked");
    h.choose_disc();
    // Another launcher's capture holds the folder's capture lock.
    fs::create_directories(h.home / "cache");
    platform::FileLock other;
    ASSERT_EQ(platform::try_lock(h.home / "cache" / "title-capture.lock", other), platform::LockAttempt::taken);
    App& app = h.start();
    h.run("", (h.home / "locked").string());
    EXPECT_FALSE(app.title_running());
    EXPECT_TRUE(app.title_done());
    EXPECT_FALSE(fs::exists(record)) << "no second capture beside it";

    // Once it is gone, the files a killed launcher's run left are swept and a capture runs.
    other.release();
    write_file(h.home / "cache" / "title-123-input.movie", "650 0800 0\n655 0 0\n");
    write_file(h.home / "cache" / "title-123-backup.bin", "");
    App& next = h.start();
    h.run("", (h.home / "next").string());
    EXPECT_TRUE(next.title_shown());
    EXPECT_EQ(names_in(h.home / "cache"), (std::vector<std::string>{"title-capture.lock", "title-capture.log"}));
}

TEST(TitleArt, NoUsableDiscMeansNoCapture) {
    for (const char* stored : {"", "/gone/game.cue"}) {
        AppHarness h("title-no-disc");
        if (*stored) write_file(h.home / "launcher.ini", std::string("[game]\ndisc=") + stored + "\n");
        App& app = h.start();
        h.run("", (h.home / "none").string());
        EXPECT_FALSE(app.title_running()) << stored;
        EXPECT_FALSE(app.title_done()) << stored;
        EXPECT_FALSE(app.title_shown()) << stored;
        EXPECT_FALSE(fs::exists(h.home / "cache")) << stored;
    }
}

TEST(TitleArt, APictureInTheBaseFolderIsShownAndNothingIsCaptured) {
    write_png(base_art() / "title.png", 200);
    const fs::path record = fs::temp_directory_path() / "lf-title-base";
    fs::remove(record);
    ScopedEnv args("MARBLE_STANDIN_RECORD", record.string());
    AppHarness h("title-base");
    h.choose_disc();
    App& app = h.start();
    h.run("", (h.home / "base").string());
    EXPECT_TRUE(app.title_shown());
    EXPECT_FALSE(fs::exists(record));
    EXPECT_FALSE(fs::exists(h.home / "art" / "title.png"));
    fs::remove_all(base_art());
}

TEST(TitleArt, APictureThatIsNoPngShowsThePlaceholder) {
    AppHarness h("title-broken");
    write_file(h.home / "art" / "title.png", "not a picture");
    h.choose_disc();
    App& app = h.start();
    h.run("", (h.home / "broken").string());
    EXPECT_FALSE(app.title_shown());
    EXPECT_TRUE(app.title_done());  // the player's file is never replaced
    EXPECT_EQ(slurp(h.home / "art" / "title.png"), "not a picture");
}

// The largest resident size this process has reached, in MiB.
long peak_mib() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string big_endian(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string chunk(const std::string& type, const std::string& data) {
    return big_endian(std::uint32_t(data.size())) + type + data + big_endian(crc32(type + data));
}

// A grey PNG of side x side black pixels that really decodes: its deflate
// stream is one literal zero followed by copies of the byte before, so a file
// of under 2 MB unpacks to side * (side + 1) bytes, and to four times that as
// the picture a decoder hands back.
std::string zero_png(std::uint32_t side) {
    std::string deflate;
    std::uint32_t acc = 0;
    int bits = 0;
    auto put = [&](std::uint32_t value, int n) {  // least significant bit first
        acc |= value << bits;
        bits += n;
        while (bits >= 8) {
            deflate.push_back(char(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    auto put_code = [&](std::uint32_t code, int n) {  // Huffman codes go most significant bit first
        for (int i = n - 1; i >= 0; --i) put((code >> i) & 1, 1);
    };
    const std::uint64_t total = std::uint64_t(side) * (side + 1);
    put(1, 1);                // the last block
    put(1, 2);                // fixed Huffman codes
    put_code(0x30, 8);        // literal 0
    std::uint64_t left = total - 1;
    while (left >= 258 + 3) {
        put_code(0xC5, 8);    // length 258
        put_code(0, 5);       // distance 1
        left -= 258;
    }
    for (; left > 0; --left) put_code(0x30, 8);
    put_code(0, 7);           // end of block
    if (bits) put(0, 8 - bits);
    const std::uint32_t adler = std::uint32_t((total % 65521) << 16) | 1u;
    const std::string zlib = std::string("\x78\x01", 2) + deflate + big_endian(adler);
    const std::string ihdr = big_endian(side) + big_endian(side) + std::string("\x08\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", zlib) + chunk("IEND", "");
}

// Whatever lies at the title picture's place is turned away by its kind, its
// length or the size its header declares, before it is decoded: the card
// keeps its placeholder and the process never grows by the picture's size.
TEST(TitleArt, NothingAtThePicturesPlaceHoldsOrFloodsTheCard) {
    enum Kind { fifo, zeros, sparse, file };
    struct Case {
        const char* what;
        Kind kind;
        std::string bytes;
        bool shown;
    };
    std::string good;
    {
        std::vector<unsigned char> px(32 * 16 * 3, 90);
        const auto append = [](void* to, void* data, int n) {
            static_cast<std::string*>(to)->append(static_cast<char*>(data), size_t(n));
        };
        stbi_write_png_to_func(append, &good, 32, 16, 3, px.data(), 32 * 3);
    }
    ASSERT_FALSE(good.empty());
    const std::string giant = zero_png(16384);
    ASSERT_LT(giant.size(), 2u << 20);
    const std::vector<Case> cases = {
        {"FIFO with no writer", fifo, "", false},
        {"link to an endless device", zeros, "", false},
        {"sparse file of 2 GiB", sparse, good, false},
        {"PNG declaring 16384 x 16384", file, giant, false},
        {"PNG header alone, declaring 4097 x 4097", file, zero_png(4097).substr(0, 33), false},
        {"truncated PNG", file, good.substr(0, good.size() / 2), false},
        {"not a PNG", file, "GIF89a and so on", false},
        {"empty file", file, "", false},
        {"good PNG", file, good, true},
    };
    const long before = peak_mib();
    for (const Case& c : cases) {
        AppHarness h("title-kinds");
        // What is not a regular file is passed over in the player's folder, so
        // those are put where the loader looks next: the base folder.
        const bool in_base = c.kind == fifo || c.kind == zeros;
        const fs::path title = (in_base ? base_art() : h.home / "art") / "title.png";
        std::unique_ptr<FifoGuard> guard;
        switch (c.kind) {
            case fifo: guard = std::make_unique<FifoGuard>(title); break;
            case zeros:
                fs::create_directories(title.parent_path());
                fs::create_symlink("/dev/zero", title);
                break;
            case sparse:
                write_file(title, c.bytes);
                fs::resize_file(title, std::uintmax_t(2) << 30);
                break;
            case file: write_file(title, c.bytes); break;
        }
        App& app = h.start();
        h.run("", (h.home / "kinds").string());
        EXPECT_EQ(app.title_shown(), c.shown) << c.what;
        EXPECT_FALSE(app.title_running()) << c.what << ": no disc is chosen, so nothing is captured";
        if (guard) {
            EXPECT_FALSE(guard->waited()) << c.what;
        }
        guard.reset();
        fs::remove_all(base_art());
    }
    // Decoding the giant would take over a gigabyte; reading the sparse file, two.
    // AddressSanitizer keeps freed blocks in quarantine, so there the nine
    // windows' own memory adds up instead of being reused.
#if defined(__SANITIZE_ADDRESS__)
    constexpr long kBoundMib = 700;
#else
    constexpr long kBoundMib = 200;
#endif
    EXPECT_LT(peak_mib() - before, kBoundMib) << "peak before " << before << " MiB";
}

// A capture run whose picture the card could not show leaves nothing behind:
// the placeholder stays and no file in the title's place stops a later start
// from capturing again.
TEST(TitleArt, ACaptureThatIsNoUsablePictureIsNotKept) {
    for (const char* mode : {"huge", "truncated", "text"}) {
        ScopedEnv title("MARBLE_STANDIN_TITLE", mode);
        AppHarness h(std::string("title-bad-") + mode);
        h.choose_disc();
        App& app = h.start();
        h.run("", (h.home / "bad").string());
        EXPECT_FALSE(app.title_running()) << mode;
        EXPECT_TRUE(app.title_done()) << mode;
        EXPECT_FALSE(app.title_shown()) << mode;
        EXPECT_FALSE(fs::exists(h.home / "art" / "title.png")) << mode;
        EXPECT_EQ(names_in(h.home / "cache"), (std::vector<std::string>{"title-capture.lock", "title-capture.log"})) << mode;
        EXPECT_NE(slurp(h.home / "cache" / "title-capture.log").find("captured frame 1500"), std::string::npos)
            << mode << ": the run did write its picture";
    }
}

}  // namespace

namespace {

// Every page at the two widths the layout switches between, with a chosen disc
// and its captured title picture, kept in the build tree for the eye.
TEST(PagePictures, EveryPageWideAndCompact) {
    for (int width : {980, 700}) {
        AppHarness h("pictures-" + std::to_string(width), width, 660);
        h.choose_disc();
        App& app = h.start(false);
        StartOptions o;
        o.screenshot = (h.home / "p").string();
        run_main_loop(h.session->window(), h.session->renderer(), app, o);
        for (int k = 0; k < app.page_count(); ++k) {
            const fs::path shot = h.home / ("p" + std::to_string(k) + ".png");
            ASSERT_TRUE(fs::is_regular_file(shot)) << width << " " << k;
            fs::copy_file(shot, fs::path(LANTERN_SHOTS) / ("pages-" + std::to_string(width) + "-" + std::to_string(k) + ".png"),
                          fs::copy_options::overwrite_existing);
        }
        EXPECT_TRUE(app.title_shown()) << width;
    }
}

}  // namespace
