// The shipped launcher binary beside the stand-in programs and a "roms" folder:
// the first start prepares the discs without asking and chooses the Spanish one.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/disc_images.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

TEST(SetupRoad, FirstStartPreparesTheRomsFolderAndChoosesTheSpanishDisc) {
    const fs::path dir = temp_folder("setup-road");
    for (const char* program : {LANTERN_BINARY, STANDIN_MARBLE, STANDIN_PREPARER})
        fs::copy_file(program, dir / fs::path(program).filename());
    write_file(dir / "VERSION", "1\n");
    write_cue_disc(dir / "roms" / "Marble Wars (Disc 1).cue", {});
    const Result r = run((dir / "lanternfield").string(), {"--screenshot", (dir / "p").string()},
                         {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy",
                          "ASAN_OPTIONS=detect_leaks=0:halt_on_error=1", "PREPARAR_STANDIN_STEP_MS=20",
                          "LANTERN_FIELD_FIRST_HOME=" + (dir / "home").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "p1.png"));
    const fs::path spanish = dir / "game" / "disc1-es" / "game.cue";
    EXPECT_TRUE(fs::is_regular_file(spanish));
    EXPECT_NE(slurp(dir / "home" / "launcher.ini").find("[game]\ndisc=" + spanish.string() + "\n"), std::string::npos)
        << slurp(dir / "home" / "launcher.ini");
    EXPECT_NE(slurp(dir / "home" / "logs" / "preparar-juego.log").find("PROGRESS 100"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(dir / "home" / "prepared-health.txt"));
}

}  // namespace
