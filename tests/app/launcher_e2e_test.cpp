// The real launcher binary, headless on SDL's offscreen video driver.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/disc_images.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using testing_support::run;

namespace {

// Under AddressSanitizer the launcher's own leaks are not what these runs check:
// system libraries that SDL loads and unloads at run time (udev, EGL) leave
// allocations LeakSanitizer can neither attribute nor suppress once unloaded.
const std::vector<std::string> kHeadless = {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy",
                                            "ASAN_OPTIONS=detect_leaks=0:halt_on_error=1"};

// Works on a copy, so the shared list stays as it is, and puts the test's own variables after the
// headless ones.
std::vector<std::string> env_with(std::vector<std::string> extra) {
    std::vector<std::string> e = kHeadless;
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
}

bool is_png(const fs::path& p) {
    std::string head = testing_support::slurp(p).substr(0, 8);
    // The length is given so that all eight signature bytes are compared. A file shorter than that
    // yields a shorter head, which is unequal and so not a PNG.
    return head == std::string("\x89PNG\r\n\x1a\n", 8);
}

TEST(Launcher, ScreenshotModePicturesEveryPageAndExits) {
    fs::path dir = testing_support::temp_folder("shots");
    // The argument is a prefix, not a file name: "p" becomes p0.png to p3.png, one for each page.
    auto r = run(LANTERN_BINARY, {"--screenshot", (dir / "p").string()},
                 env_with({"LANTERN_FIELD_FIRST_HOME=" + (dir / "home").string()}));
    EXPECT_EQ(r.code, 0) << r.err;
    for (int k = 0; k < 4; ++k) {
        const fs::path shot = dir / ("p" + std::to_string(k) + ".png");
        EXPECT_TRUE(is_png(shot)) << k;
        // Kept in the build tree for the eye.
        std::error_code ec;
        // The error code overload keeps a failed copy from throwing, and ec is not checked, so
        // this convenience cannot fail the test.
        fs::copy_file(shot, fs::path(LANTERN_SHOTS) / ("page" + std::to_string(k) + ".png"),
                      fs::copy_options::overwrite_existing, ec);
    }
    // Pins the page count at four; a fifth page would have to be added to the loop above.
    EXPECT_FALSE(fs::exists(dir / "p4.png"));
}

TEST(Launcher, PressScriptEndsWithOnePicture) {
    fs::path dir = testing_support::temp_folder("press");
    auto r = run(LANTERN_BINARY, {"--press", "dd]A", "--screenshot", (dir / "p").string(), "--size", "800x600"},
                 env_with({"LANTERN_FIELD_FIRST_HOME=" + (dir / "home").string()}));
    EXPECT_EQ(r.code, 0) << r.err;
    // With a key script the prefix gets just ".png" and no page number, so p.png must exist and
    // p0.png must not.
    EXPECT_TRUE(is_png(dir / "p.png"));
    EXPECT_FALSE(fs::exists(dir / "p0.png"));
}

TEST(Launcher, NoUsableDisplayReportsOnStderrAndExitsOne) {
    fs::path dir = testing_support::temp_folder("nodisplay");
    // Passes its own environment in place of env_with, whose list names a video driver that works.
    auto r = run(LANTERN_BINARY, {},
                 {"SDL_VIDEO_DRIVER=no-such-driver", "LANTERN_FIELD_FIRST_HOME=" + (dir / "home").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Lanternfield: "), std::string::npos) << r.err;
}

// A copy of the launcher in a folder of its own, so portable.txt can lie beside it.
fs::path installed_copy(const fs::path& dir) {
    // The marker is looked for beside the executable, so putting it next to the shared binary
    // would turn the other tests' runs portable too.
    fs::create_directories(dir);
    fs::copy_file(LANTERN_BINARY, dir / "lanternfield", fs::copy_options::overwrite_existing);
    return dir / "lanternfield";
}

TEST(Launcher, UnwritablePortableRootExitsOneWithTheReason) {
    fs::path dir = testing_support::temp_folder("portable-ro");
    fs::path bin = installed_copy(dir);
    testing_support::write_file(dir / "portable.txt", "");
    testing_support::write_file(dir / "user", "not a folder");
    // No LANTERN_FIELD_FIRST_HOME is passed here, because an override skips the portable check
    // this test is after.
    auto r = run(bin.string(), {"--screenshot", (dir / "p").string()}, kHeadless);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Lanternfield: portable.txt is beside the launcher, so your settings and saves go in " +
                         (dir / "user").string() + ", but that folder cannot be written to."),
              std::string::npos)
        << r.err;
    // The launcher has to stop before the first page is pictured.
    EXPECT_FALSE(fs::exists(dir / "p0.png"));
}

TEST(Launcher, ScreenshotModeCreatesThePortableRootWithoutAsking) {
    fs::path dir = testing_support::temp_folder("portable-shot");
    fs::path bin = installed_copy(dir);
    testing_support::write_file(dir / "portable.txt", "");
    // The per-user data folder is moved into the test's own folder, which keeps the real one of
    // whoever runs the tests out of it.
    auto r = run(bin.string(), {"--screenshot", (dir / "p").string(), "--page", "x"},
                 env_with({"XDG_DATA_HOME=" + (dir / "xdg").string()}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_directory(dir / "user"));
    // The name used to probe for write access must be gone again once the root has been accepted.
    EXPECT_FALSE(fs::exists(dir / "user" / ".writable"));
}

}  // namespace
