// The game page's title art: one background capture run of the stand-in game
// when a usable disc is chosen and no picture exists, and no run otherwise.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <chrono>
#include <thread>

#include "tests/support/app_harness.h"
#include "platform/file_lock.h"
#include "tests/support/disc_images.h"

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
