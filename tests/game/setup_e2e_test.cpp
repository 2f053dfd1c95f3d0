// The shipped launcher binary beside the stand-in programs and a "roms" folder:
// the first start prepares the discs without asking and chooses the Spanish one;
// FIFOs in place of the files it reads at start-up do not hold it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tests/support/disc_images.h"
#include "tests/support/fifo.h"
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

// A FIFO with no writer in place of a file the launcher reads at start-up
// (VERSION, the base folder's title picture, the player's prepared list) is
// refused without waiting, so the first frame comes; a list that cannot be
// read is refreshed, and the run puts a real one in its place.
TEST(SetupRoad, FifosInPlaceOfItsFilesDoNotHoldTheFirstFrame) {
    struct Case {
        const char* what;
        std::vector<std::string> fifos;  // below the base folder; "home/..." is the player folder
        bool refreshed;
    };
    const std::vector<Case> cases = {
        {"VERSION and the title picture", {"VERSION", "art/title.png"}, false},
        {"the prepared list", {"home/prepared-health.txt"}, true},
    };
    for (const Case& c : cases) {
        const fs::path dir = temp_folder("setup-fifos");
        for (const char* program : {LANTERN_BINARY, STANDIN_MARBLE, STANDIN_PREPARER})
            fs::copy_file(program, dir / fs::path(program).filename());
        write_file(dir / "VERSION", "1\n");
        write_cue_disc(dir / "game" / "disc1-es" / "game.cue", {});
        std::vector<std::unique_ptr<FifoGuard>> fifos;
        for (const std::string& f : c.fifos) fifos.push_back(std::make_unique<FifoGuard>(dir / f));
        // A launcher that waits in open() is ended by the guards after 10 s, or by timeout(1).
        const Result r = run("timeout", {"-k", "5", "90", (dir / "lanternfield").string(), "--screenshot",
                                         (dir / "p").string()},
                             {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy",
                              "ASAN_OPTIONS=detect_leaks=0:halt_on_error=1", "PREPARAR_STANDIN_STEP_MS=20",
                              "LANTERN_FIELD_FIRST_HOME=" + (dir / "home").string()});
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.err;
        EXPECT_TRUE(fs::exists(dir / "p0.png")) << c.what;
        for (size_t i = 0; i < fifos.size(); ++i)
            EXPECT_FALSE(fifos[i]->waited()) << c.what << ": " << c.fifos[i] << " was waited on";
        EXPECT_EQ(fs::exists(dir / "home" / "logs" / "preparar-juego.log"), c.refreshed) << c.what;
        if (c.refreshed) {
            EXPECT_TRUE(fs::is_regular_file(dir / "home" / "prepared-health.txt")) << c.what;
        }
    }
}

}  // namespace
