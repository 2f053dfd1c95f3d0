// The program's entry: parse the command line, settle the folders, then print
// the preparation program's help, run the front-end set-up, play directly, or
// open the window and run the launcher.
#include "app/startup.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/folders.h"
#include "app/frontend.h"
#include "app/main_loop.h"
#include "app/splash.h"
#include "app/start_options.h"
#include "imgui.h"
#include "imgui_impl_sdl3.h"
#include "imgui_internal.h"
#include "imgui_impl_sdlrenderer3.h"
#include "platform/console.h"
#include "ui/ui.h"

namespace {

constexpr const char* kTitle = "Lanternfield";

void error_box(const char* text) {
    // Without video SDL cannot show a box; stderr still carries the message.
    if (!SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kTitle, text, nullptr))
        std::fprintf(stderr, "%s: %s\n", kTitle, text);
}

// What follows the last "ERROR " of the preparation program's output.
std::string frontend_error(const std::string& output) {
    const size_t at = output.rfind("ERROR ");
    if (at == std::string::npos || output.size() < 6) return output;
    return output.substr(at + 6);
}

struct WindowFree {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererFree {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};

// Dear ImGui's context and back ends, torn down in reverse order.
struct ImGuiSession {
    bool platform = false, renderer = false;
    ImGuiSession() {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
    }
    ~ImGuiSession() {
        if (renderer) ImGui_ImplSDLRenderer3_Shutdown();
        if (platform) ImGui_ImplSDL3_Shutdown();
        ImGui::DestroyContext();
    }
};

int run_window(const StartOptions& o) {
    // The main loop updates joysticks itself (see wait_event there).
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
        error_box(SDL_GetError());
        return 1;
    }
    float scale = SDL_GetDisplayContentScale(SDL_GetPrimaryDisplay());
    if (!(scale > 0)) scale = 1.0f;
    int w = int(o.width * scale), h = int(o.height * scale);
    int min_w = int(600 * scale), min_h = int(400 * scale);
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable)) {
        w = std::min(w, usable.w);
        min_w = std::min(min_w, usable.w);
        h = std::min(h, usable.h);
        min_h = std::min(min_h, usable.h);
    }
    std::unique_ptr<SDL_Window, WindowFree> window(
        SDL_CreateWindow(kTitle, w, h, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY));
    if (!window) {
        error_box(SDL_GetError());
        return 1;
    }
    std::unique_ptr<SDL_Renderer, RendererFree> renderer(SDL_CreateRenderer(window.get(), nullptr));
    if (!renderer) {
        error_box(SDL_GetError());
        return 1;
    }
    SDL_SetWindowMinimumSize(window.get(), min_w, min_h);
    SDL_SetRenderVSync(renderer.get(), 1);
    SDL_SetWindowPosition(window.get(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);

    ImGuiSession imgui;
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
    imgui.platform = ImGui_ImplSDL3_InitForSDLRenderer(window.get(), renderer.get());
    imgui.renderer = ImGui_ImplSDLRenderer3_Init(renderer.get());
    ImGui_ImplSDL3_SetGamepadMode(ImGui_ImplSDL3_GamepadMode_AutoAll);
    ui::apply_style(SDL_GetWindowDisplayScale(window.get()));

    if (!o.screenshot_mode()) show_loading(window.get(), renderer.get());
    {
        App app(window.get());
        if (!o.page.empty()) app.set_page(o.page);
        if (!o.screenshot_mode()) {
            const ui::Palette& p = ui::palette();
            platform::match_title_bar(window.get(), p.background, p.text, p.primary);
            SDL_ShowWindow(window.get());
            app.set_interactive();
        }
        run_main_loop(window.get(), renderer.get(), app, o);
    }
    return 0;
}

}  // namespace

int launcher_main(int argc, char** argv) {
    platform::borrow_parent_console();
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    const StartOptions o = parse_start_options(args);
    SDL_SetAppMetadata(kTitle, "0.4.0", "Brightquill.Lanternfield.launcher");

    if (!prepare_folders(!o.screenshot_mode())) {
        SDL_Quit();
        return 1;
    }

    if (o.info || o.help || !o.frontend.empty()) {
        const std::string mode = o.info ? "info" : o.help ? "help" : "frontend";
        std::string output;
        const int code = frontend_setup(mode, o.frontend, output);
        if (mode != "frontend") {
            std::fwrite(output.data(), 1, output.size(), stdout);
            std::fflush(stdout);
            SDL_Quit();
            return code < 0 ? 1 : code;
        }
        if (code > 0) {
            std::fwrite(output.data(), 1, output.size(), stderr);
            error_box(frontend_error(output).c_str());
            SDL_Quit();
            return code;
        }
    }

    if (o.direct) {
        const int code = play_directly(o.target, o.passthrough);
        SDL_Quit();
        return code;
    }

    const int code = run_window(o);
    SDL_Quit();
    return code;
}
