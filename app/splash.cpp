// One splash frame, drawn before the App exists: title text and a still bar.
#include "app/splash.h"

#include <SDL3/SDL.h>

#include "imgui.h"
#include "imgui_impl_sdl3.h"
#include "imgui_impl_sdlrenderer3.h"
#include "platform/console.h"
#include "ui/ui.h"

// Builds, draws and presents one complete Dear ImGui frame by hand, outside the main loop. The
// context, fonts, style and both backends must already be set up, because the layout measures text
// and scales its sizes through them.
void show_loading(SDL_Window* window, SDL_Renderer* renderer) {
    const ui::Palette& p = ui::palette();
    platform::match_title_bar(window, p.background, p.text, p.primary);
    SDL_ShowWindow(window);
    ImGui_ImplSDLRenderer3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();

    int w = 0, h = 0;
    SDL_GetCurrentRenderOutputSize(renderer, &w, &h);
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(float(w), float(h)), p.background);

    const char* label = "Cargando…";
    const float size = ui::px(22);
    ImFont* font = ImGui::GetFont();
    const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, label);
    dl->AddText(font, size, ImVec2((w - ts.x) / 2, (h - ts.y) / 2), p.primary, label);

    const float bw = ui::px(160), bh = ui::px(6), r = ui::px(3);
    // (h + ts.y) / 2 is the bottom edge of the centred label. With h = 660, a text height of 22
    // and a gap of 14, the bar starts at 341 + 14 = 355.
    const float x = (w - bw) / 2, y = (h + ts.y) / 2 + ui::px(14);
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + bw, y + bh), ui::fade(p.primary, 0.25f), r);
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + bw * 0.35f, y + bh), p.primary, r);

    ImGui::Render();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);
    SDL_RenderPresent(renderer);
    // Lets SDL take in what the window system has sent so far; the events stay queued for whoever
    // polls next.
    SDL_PumpEvents();
}
