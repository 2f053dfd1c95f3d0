// The road from disc images to Play through the real App, in-process on SDL's
// offscreen driver: this binary lies in a folder of its own beside copies of
// the stand-in programs, so that folder is the launcher's base folder and the
// tests lay discs, prepared content and VERSION into it. Frames are drawn one
// by one so a picture can be taken while the preparer runs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/screenshot.h"
#include "game/marble_setup.h"
#include "game/setup_files.h"
#include "game/setup_state.h"
#include "imgui.h"
#include "imgui_impl_sdl3.h"
#include "imgui_impl_sdlrenderer3.h"
#include "tests/support/app_harness.h"
#include "tests/support/disc_images.h"
#include "tests/support/drawn_texts.h"
#include "ui/ui.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Takes the parent of SDL's folder because that path ends in a separator: "/a/b/" becomes "/a/b",
// and the joins below then give the same paths the launcher stores. Without a base path the result
// is empty, so joins turn relative to the working folder.
fs::path base_folder() {
    const char* b = SDL_GetBasePath();
    return fs::path(b ? b : ".").parent_path();
}

// The parameter goes to the harness and into the picture names, so runs at different widths keep
// separate pictures.
struct Road : ::testing::TestWithParam<int> {
    fs::path base = base_folder();
    // Held by the fixture, not by SetUp, so the variable stays set until the test object is
    // destroyed.
    std::unique_ptr<ScopedEnv> step;

    void SetUp() override {
        // The tests share one real folder, so what an aborted run left behind is cleared before
        // the new layout is written.
        for (const char* leftover : {"game", "hd-resources", "roms", "discos", "VERSION", "hold"}) fs::remove_all(base / leftover);
        // With a version and no health list the prepared-content check fails, which is the
        // starting point the preparing tests need.
        write_file(base / "VERSION", "1.0\n");
        step = std::make_unique<ScopedEnv>("PREPARAR_STANDIN_STEP_MS", "40");
    }
    void TearDown() override {
        // Clears "hold" too: left behind, it would release the next held run before its picture is
        // taken.
        for (const char* leftover : {"game", "hd-resources", "roms", "discos", "hold"}) fs::remove_all(base / leftover);
    }

    std::string shot(const std::string& name) const {
        return std::string(LANTERN_SHOTS) + "/" + name + "-" + std::to_string(GetParam()) + ".png";
    }

    // Draws one whole frame: waiting events first, then the UI, the picture and the present.
    static void draw(AppHarness& h, const std::string& picture = "") {
        SDL_Event e;
        while (SDL_PollEvent(&e)) ImGui_ImplSDL3_ProcessEvent(&e);
        // The UI is told 1/60 s however long the frame really took, so its own timing follows the
        // number of frames.
        ui::begin_frame(1.0f / 60);
        ImGui_ImplSDLRenderer3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        h.app->frame();
        ImGui::Render();
        SDL_Renderer* r = h.session->renderer();
        const ImGuiIO& io = ImGui::GetIO();
        SDL_SetRenderScale(r, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
        const ImVec4 bg = ImGui::ColorConvertU32ToFloat4(ui::palette().background);
        SDL_SetRenderDrawColorFloat(r, bg.x, bg.y, bg.z, 1.0f);
        SDL_RenderClear(r);
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), r);
        if (!picture.empty()) {
            // Taken before the present, since SDL doesn't promise the back buffer's contents
            // afterwards.
            EXPECT_TRUE(save_screenshot(r, picture));
        }
        SDL_RenderPresent(r);
    }
    // Tests the condition after drawing, so at least one frame runs. The sleeps alone add up to 15
    // s (1500 × 10 ms) before it gives up with false.
    static bool draw_until(AppHarness& h, const std::function<bool()>& done) {
        for (int i = 0; i < 1500; ++i) {
            draw(h);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Forty frames give the UI 40/60 s of its own time without sleeping.
    static void settle(AppHarness& h) {
        for (int i = 0; i < 40; ++i) draw(h);
    }
    // The page is set after the start because its index is asked of the running app.
    App& start(AppHarness& h) {
        App& app = h.start(false);
        app.page = app.page_index(App::Own::game);
        return app;
    }
};

TEST_P(Road, DiscsInARomsFolderArePreparedOnTheFirstStartAndPlayBecomesPossible) {
    write_cue_disc(base / "roms" / "Marble Wars (Disc 1).cue", {});
    write_cue_disc(base / "roms" / "Marble Wars (Disc 2).cue", {.disc = '2'}, "disc2.bin");
    // Set before the app starts, so that the preparer it launches inherits it.
    ScopedEnv hold("PREPARAR_STANDIN_HOLD", (base / "hold").string());
    AppHarness h("road-first-start", GetParam(), 660);
    App& app = start(h);
    EXPECT_EQ(app.slot(0).check_status, 2) << "nothing prepared yet";
    // Waits for the stage at which the preparer is held; the text is checked by its start because
    // the words after "40 % · " don't matter here.
    ASSERT_TRUE(draw_until(h, [] {
        auto s = game::SetupStateRef();
        return s && s->progress.rfind("40 % · ", 0) == 0;
    }));
    EXPECT_TRUE(app.busy());
    settle(h);
    draw(h, shot("home-preparing"));
    // Creating the file lets the held preparer go on; before this the wait for an idle app would
    // run out.
    write_file(base / "hold", "");
    ASSERT_TRUE(draw_until(h, [&] { return !app.busy(); }));
    settle(h);
    draw(h, shot("home-prepared"));

    const std::string spanish = game::Utf8(game::LanguageDisc(base, 0));
    EXPECT_EQ(app.slot(0).file, spanish);
    EXPECT_EQ(app.slot(0).check_status, 0);
    EXPECT_TRUE(app.slot(0).has_program());
    // The choice must reach the settings file as well as the slot in memory, or the next start
    // would lose it.
    EXPECT_NE(slurp(h.home / "launcher.ini").find("disc=" + spanish), std::string::npos);
    EXPECT_EQ(game::SetupStateRef()->message,
              "Juego preparado. Ya puedes jugar. Para el mod HD, añade tu edición de PC en Opciones.");
}

TEST_P(Road, AFailingRunShowsItsErrorUnderTheBubbles) {
    write_cue_disc(base / "roms" / "broken.cue", {});
    AppHarness h("road-failed", GetParam(), 660);
    App& app = start(h);
    draw(h);
    ASSERT_TRUE(draw_until(h, [&] { return !app.busy(); }));
    settle(h);
    draw(h, shot("home-failed"));
    EXPECT_TRUE(game::SetupStateRef()->failed);
    EXPECT_EQ(app.slot(0).check_status, 2);
}

TEST_P(Road, IdleHomeWithNothingPrepared) {
    AppHarness h("road-idle", GetParam(), 660);
    App& app = start(h);
    settle(h);
    // Made after settling, so the checks concern the finished picture and not the frames leading
    // to it.
    DrawnTexts drawn;
    draw(h, shot("home-idle"));
    // The way in, under the bubbles, with its button to the options page.
    EXPECT_TRUE(drawn.has(game::kFirstSteps, ui::palette().text_dim)) << drawn.all();
    EXPECT_TRUE(drawn.has("Ir a Opciones")) << drawn.all();
    EXPECT_FALSE(app.busy());
    EXPECT_EQ(game::SetupStateRef()->probe, nullptr) << "nothing to probe";
}

TEST_P(Road, OptionsPageWithTheFilesAndSavesCards) {
    write_cue_disc(game::LanguageDisc(base, 0), {});
    write_cue_disc(game::LanguageDisc(base, 1), {});
    fs::create_directories(base / "roms");
    AppHarness h("road-options", GetParam(), 660);
    const fs::path copy = h.home / "imports" / "partida-1.bin";
    // The header text is 16 bytes, so the padding brings the copy to exactly 32768.
    write_file(copy, "BackUpRam Format" + std::string(32768 - 16, '\0'));
    // Written before the start, so the app finds the imported copy in its settings.
    write_file(h.home / "launcher.ini", "[marble]\nbackup=" + copy.string() + "\n");
    App& app = start(h);
    app.page = app.page_index(App::Own::options);
    settle(h);
    DrawnTexts drawn;
    draw(h, shot("options-cards"));
    const ui::Palette& p = ui::palette();
    for (const char* shown : {"TUS ARCHIVOS", "Juego preparado", "Elegir…", "Revisar", "Audio HD",
                              "0 de 2 efectos preparados.", "Partidas y registros", "Abrir", "TUS PARTIDAS",
                              "Importar partida", "Volver a mi partida habitual"})
        EXPECT_TRUE(drawn.has(shown)) << shown << "\n" << drawn.all();
    EXPECT_TRUE(drawn.has("Tus dos discos de Saturn y, para el mod HD, tu edición de PC. Elige cualquiera: el resto "
                          "se busca al lado y en la carpeta «roms»."));
    // Matches the discs laid above: languages 0 and 1 exist, 2 does not.
    EXPECT_TRUE(drawn.has("Español ✓ · English ✓ · Japonés — · Mod HD —", p.text_dim));
    EXPECT_TRUE(drawn.has("Usando una copia importada", p.success));
    EXPECT_FALSE(drawn.has("Preparar el juego"));
}

TEST_P(Road, TheLanguageBubbleShowsTheStoredLanguagesFlag) {
    // An empty VERSION makes the prepared-content check pass, so the two discs need no health
    // list.
    write_file(base / "VERSION", "");
    write_cue_disc(game::LanguageDisc(base, 1), {});
    write_cue_disc(game::LanguageDisc(base, 2), {});
    AppHarness h("road-flags", GetParam(), 660);
    for (const char* code : {"en", "ja"}) {
        write_file(h.home / "launcher.ini", std::string("[marble]\nlanguage=") + code + "\n");
        start(h);
        settle(h);
        draw(h, shot(std::string("home-flag-") + code));
        // Checks the language index behind the bubble; the flag itself is seen in the picture.
        EXPECT_EQ(game::SetupStateRef()->language, code == std::string("en") ? 1 : 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, Road, ::testing::Values(980, 700));

}  // namespace
