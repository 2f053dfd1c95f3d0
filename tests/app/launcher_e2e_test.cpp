// The real launcher binary, headless on SDL's offscreen video driver.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/run.h"

namespace fs = std::filesystem;
using testing_support::run;

namespace {

// Under AddressSanitizer the launcher's own leaks are not what these runs check:
// system libraries that SDL loads and unloads at run time (udev, EGL) leave
// allocations LeakSanitizer can neither attribute nor suppress once unloaded.
const std::vector<std::string> kHeadless = {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy",
                                            "ASAN_OPTIONS=detect_leaks=0:halt_on_error=1"};

std::vector<std::string> env_with(std::vector<std::string> extra) {
    std::vector<std::string> e = kHeadless;
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
}

bool is_png(const fs::path& p) {
    std::string head = testing_support::slurp(p).substr(0, 8);
    return head == std::string("\x89PNG\r\n\x1a\n", 8);
}

TEST(Launcher, ScreenshotModePicturesEveryPageAndExits) {
    fs::path dir = testing_support::temp_folder("shots");
    auto r = run(LANTERN_BINARY, {"--screenshot", (dir / "p").string()},
                 env_with({"LANTERN_FIELD_FIRST_HOME=" + (dir / "home").string()}));
    EXPECT_EQ(r.code, 0) << r.err;
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(is_png(dir / ("p" + std::to_string(k) + ".png"))) << k;
    EXPECT_FALSE(fs::exists(dir / "p4.png"));
}

TEST(Launcher, PressScriptEndsWithOnePicture) {
    fs::path dir = testing_support::temp_folder("press");
    auto r = run(LANTERN_BINARY, {"--press", "dd]A", "--screenshot", (dir / "p").string(), "--size", "800x600"},
                 env_with({"LANTERN_FIELD_FIRST_HOME=" + (dir / "home").string()}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(is_png(dir / "p.png"));
    EXPECT_FALSE(fs::exists(dir / "p0.png"));
}

TEST(Launcher, NoUsableDisplayReportsOnStderrAndExitsOne) {
    fs::path dir = testing_support::temp_folder("nodisplay");
    auto r = run(LANTERN_BINARY, {},
                 {"SDL_VIDEO_DRIVER=no-such-driver", "LANTERN_FIELD_FIRST_HOME=" + (dir / "home").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Lanternfield: "), std::string::npos) << r.err;
}

}  // namespace
