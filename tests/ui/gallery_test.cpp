// Draws every widget into an offscreen SDL window and saves the picture in the
// build tree (widget-gallery.png with the focus ring, widget-gallery-press.png
// with a button held down) so the look can be checked by eye; asserts
// only that the frame drew and the file was written.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/screenshot.h"
#include "imgui.h"
#include "imgui_impl_sdl3.h"
#include "imgui_impl_sdlrenderer3.h"
#include "imgui_internal.h"
#include "ui/widgets.h"

namespace {

// Runs 40 frames with scripted mouse input. The press picture is taken at frame 29 and the focus
// picture at frame 39, so moving any step of the script can change what the pictures show.
TEST(Gallery, EveryWidgetDrawsAndThePictureIsSaved) {
    // Has to come before SDL_Init, which picks the video driver.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
    SDL_Window* window = SDL_CreateWindow("gallery", 720, 560, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, nullptr);
    ASSERT_NE(renderer, nullptr);
    ImGui::CreateContext();
    // Without this Dear ImGui would write an imgui.ini into the working folder.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Needs the context created above, and has to run before the first frame draws text.
    ui::load_fonts();
    ImGui_ImplSDL3_InitForSDLRenderer(window, renderer);
    ImGui_ImplSDLRenderer3_Init(renderer);
    ui::apply_style(1.0f);

    const std::vector<std::string> items = {"Suave", "Ninguno", "CRT"};
    // No entry has index -1, so the second dropdown shows how an empty choice looks.
    int selected = 0, bad = -1;
    char search[32] = "canica";
    ImGuiID focus = 0;
    const std::string out = (std::filesystem::current_path() / "widget-gallery.png").string();
    const std::string press_out = (std::filesystem::current_path() / "widget-gallery-press.png").string();
    for (int frame = 0; frame < 40; ++frame) {
        ImGuiIO& io = ImGui::GetIO();
        // The row starts at x 48; after a 200 px button and a 16 px space the secondary button
        // spans 264 to 384, so 320 is well inside it.
        if (frame == 20) io.AddMousePosEvent(320, 62);  // rest on the secondary button
        if (frame == 22) io.AddMouseButtonEvent(0, true);  // and hold it: the press shrink
        // Queued before frame 30 is built, which makes frame 29 the last one with the button down,
        // seven frames after the press.
        if (frame == 30) io.AddMouseButtonEvent(0, false);
        // Away from the buttons, so that no hover is left in the final picture.
        if (frame == 32) io.AddMousePosEvent(700, 540);
        // A fixed step, not the real clock, so ui's own animations are equally far along in each
        // run.
        ui::begin_frame(1.0f / 60);
        ImGui_ImplSDLRenderer3_NewFrame();
        // Sets the display size and passes on input, so it goes before ImGui::NewFrame and before
        // io.DisplaySize is read below.
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##gallery", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::SetCursorScreenPos(ImVec2(24, 24));
        ImGui::BeginGroup();
        layout::Card card = layout::Card::begin(ui::px(660));
        ImGui::SetCursorScreenPos(ImVec2(48, 24 + ui::px(18)));
        ui::button("Jugar###play", ui::Kind::primary, 200, true, 48);
        ImGui::SameLine(0, ui::px(16));
        ui::button("Secundario", ui::Kind::secondary, 120);
        ImGui::SameLine(0, ui::px(16));
        ui::button("Discreto", ui::Kind::quiet, 100);
        ImGui::SameLine(0, ui::px(16));
        ui::button("Apagado", ui::Kind::primary, 100, false);
        ui::gap(18);
        // Each new row keeps the y that the gap led to but puts x back at 48, which is 24 px
        // inside the card's left edge.
        ImGui::SetCursorScreenPos(ImVec2(48, ImGui::GetCursorScreenPos().y));
        ui::toggle("##on", true);
        ImGui::SameLine(0, ui::px(16));
        ui::toggle("##off", false);
        ImGui::SameLine(0, ui::px(24));
        // The second request comes four frames after the pointer moved away and leaves frames 37
        // to 39 for the ring to show before the last picture.
        if (frame < 2 || frame == 36) ui::focus_next_item();  // again after the mouse hid the cursor
        ui::button("Con foco", ui::Kind::secondary, 110);
        // GetItemID speaks of the last item drawn, so it is read before anything else is added.
        focus = ImGui::GetItemID();
        ui::gap(18);
        ImGui::SetCursorScreenPos(ImVec2(48, ImGui::GetCursorScreenPos().y));
        ui::dropdown("##filter", items, selected, 220);
        ImGui::SameLine(0, ui::px(16));
        ui::dropdown("##empty", items, bad, 140);
        ui::gap(14);
        ImGui::SetCursorScreenPos(ImVec2(48, ImGui::GetCursorScreenPos().y));
        ui::search_box("##search", search, sizeof search, "Buscar", 300);
        ui::gap(14);
        ImGui::SetCursorScreenPos(ImVec2(48, ImGui::GetCursorScreenPos().y));
        ui::list_item("Elemento elegido", true, 220);
        ImGui::SameLine(0, ui::px(16));
        ui::list_item("Otro elemento", false, 220);
        ui::gap(14);
        ImGui::SetCursorScreenPos(ImVec2(48, ImGui::GetCursorScreenPos().y));
        ImRect chip;
        ui::key_chip("##k1", "Return", false, 140, chip);
        ImGui::SameLine(0, ui::px(16));
        ui::key_chip("##k2", "Pulsa una tecla…", true, 160, chip);
        ui::gap(14);
        ImGui::SetCursorScreenPos(ImVec2(48, ImGui::GetCursorScreenPos().y));
        ui::nav_item("Inicio", true, 180, true);
        ImGui::SameLine(0, ui::px(16));
        // A name too long for its 180 px shows what the item does with text that does not fit.
        ui::nav_item("Una página con un nombre muy largo", false, 180, true);
        ui::gap(18);
        card.end();
        ImGui::EndGroup();
        ImGui::End();
        ImGui::Render();
        // The palette's background, 0xffe4f0f7, whose lowest byte is red.
        SDL_SetRenderDrawColor(renderer, 0xf7, 0xf0, 0xe4, 255);
        SDL_RenderClear(renderer);
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);
        // Both pictures are taken after the frame is rendered but before SDL_RenderPresent, since
        // SDL does not promise the back buffer's contents after a present.
        if (frame == 29) {
            ASSERT_TRUE(save_screenshot(renderer, press_out));
        }
        if (frame == 39) {
            ASSERT_TRUE(save_screenshot(renderer, out));
        }
        SDL_RenderPresent(renderer);
    }
    // Keyboard focus has to end on the requested button, even though the mouse pressed another one
    // in between.
    EXPECT_EQ(GImGui->NavId, focus);
    EXPECT_TRUE(std::filesystem::file_size(out) > 1000);

    // The backends keep their data in the Dear ImGui context, so they shut down before it is
    // destroyed; the renderer goes before its window, and SDL last.
    ImGui_ImplSDLRenderer3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
