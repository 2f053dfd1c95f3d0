// Window size and placement, Dear ImGui's configuration, fonts and style.
#include "app/session.h"

#include <algorithm>
#include <climits>

#include "app/window_icon.h"
#include "imgui.h"
#include "imgui_impl_sdl3.h"
#include "imgui_impl_sdlrenderer3.h"
#include "imgui_internal.h"
#include "platform/console.h"
#include "ui/text_field.h"
#include "ui/ui.h"

namespace {

// The renderer to ask for, or nullptr for SDL's choice. Without a display
// (SDL's offscreen driver) the OpenGL renderers run on Mesa's EGL pbuffers,
// where a presented frame is never waited for and the driver keeps about
// 5 KB of every one until something finishes the GL queue: a busy launcher
// grew by tens of megabytes a second there. The software renderer draws the
// same pictures in flat memory. A renderer named in SDL_RENDER_DRIVER is kept.
const char* renderer_for(const char* video_driver) {
    const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (named && *named) return nullptr;
    return video_driver && SDL_strcmp(video_driver, "offscreen") == 0 ? SDL_SOFTWARE_RENDERER : nullptr;
}

// The launcher's icon for the window and the task switcher: the one the
// program file carries, or else the same picture drawn at build time.
void set_icon(SDL_Window* window) {
    if (platform::use_program_icon(window)) return;
    std::unique_ptr<SDL_Surface, decltype(&SDL_DestroySurface)> icon(
        SDL_CreateSurfaceFrom(kWindowIconSize, kWindowIconSize, SDL_PIXELFORMAT_RGBA32,
                              const_cast<unsigned char*>(kWindowIconRgba), kWindowIconSize * 4),
        SDL_DestroySurface);
    // A video driver without window icons (the offscreen one) is no fault.
    if (icon) SDL_SetWindowIcon(window, icon.get());
}

}  // namespace

std::unique_ptr<Session> Session::open(int width, int height, std::string& error) {
    std::unique_ptr<Session> s(new Session);
    float scale = SDL_GetDisplayContentScale(SDL_GetPrimaryDisplay());
    if (!(scale > 0)) scale = 1.0f;
    // Capped while still a floating-point number: a huge --size would not fit an int.
    int cap_w = INT_MAX, cap_h = INT_MAX;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable)) {
        cap_w = usable.w;
        cap_h = usable.h;
    }
    auto pixels = [scale](int logical, int cap) {
        return static_cast<int>(std::min(static_cast<double>(logical) * scale, static_cast<double>(cap)));
    };
    const int w = pixels(width, cap_w), h = pixels(height, cap_h);
    const int min_w = pixels(600, cap_w), min_h = pixels(400, cap_h);
    s->window_ = SDL_CreateWindow("Lanternfield", w, h,
                                  SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    if (s->window_) s->renderer_ = SDL_CreateRenderer(s->window_, renderer_for(SDL_GetCurrentVideoDriver()));
    if (!s->window_ || !s->renderer_) {
        error = SDL_GetError();
        return nullptr;
    }
    set_icon(s->window_);
    SDL_SetWindowMinimumSize(s->window_, min_w, min_h);
    SDL_SetRenderVSync(s->renderer_, 1);
    SDL_SetWindowPosition(s->window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    s->imgui_ = true;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.ConfigNavEscapeClearFocusItem = false;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    g.ConfigNavWindowingWithGamepad = false;
    g.ConfigNavWindowingKeyNext = 0;
    g.ConfigNavWindowingKeyPrev = 0;

    ui::load_fonts();
    s->platform_ = ImGui_ImplSDL3_InitForSDLRenderer(s->window_, s->renderer_);
    if (s->platform_) ui::install_text_input();
    s->renderer_backend_ = ImGui_ImplSDLRenderer3_Init(s->renderer_);
    ImGui_ImplSDL3_SetGamepadMode(ImGui_ImplSDL3_GamepadMode_AutoAll);
    ui::apply_style(SDL_GetWindowDisplayScale(s->window_));
    return s;
}

Session::~Session() {
    if (renderer_backend_) ImGui_ImplSDLRenderer3_Shutdown();
    if (platform_) ImGui_ImplSDL3_Shutdown();
    if (imgui_) ImGui::DestroyContext();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
}
