// Main loop: wait, drain events, draw one frame, then count frames for the
// input script and the screenshot mode.
#include "app/main_loop.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <string>

#include "app/app.h"
#include "app/presser.h"
#include "app/screenshot.h"
#include "app/script.h"
#include "app/start_options.h"
#include "app/touch_scroll.h"
#include "imgui.h"
#include "imgui_impl_sdl3.h"
#include "imgui_impl_sdlrenderer3.h"
#include "ui/ui.h"

namespace {

struct Loop {
    SDL_Window* window;
    SDL_Renderer* renderer;
    App& app;
    const StartOptions& options;
    TouchScroll touch;
    Presser presser;
    ScriptPlayer script;
    bool running = true;
    int n = 0;
    int shot = 0;

    void handle(SDL_Event& e) {
        // A mouse's or remote's Back button acts as Escape everywhere.
        if ((e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_KEY_UP) && e.key.scancode == SDL_SCANCODE_AC_BACK) {
            e.key.scancode = SDL_SCANCODE_ESCAPE;
            e.key.key = SDLK_ESCAPE;
        }
        if (!touch.consume(e) && !app.consume(e)) ImGui_ImplSDL3_ProcessEvent(&e);
        if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) running = false;
        if (e.type == SDL_EVENT_SYSTEM_THEME_CHANGED) ui::apply_style(ui::scale());
        ui::request_frames(3);
    }

    void play_script() {
        bool finished = false;
        ScriptAction a = script.step(n, app.ready_for_keys(), app.page_count(), finished);
        switch (a.kind) {
            case ScriptAction::type: presser.type(a.c); break;
            case ScriptAction::mouse_move: presser.mouse_to(a.x, a.y); break;
            case ScriptAction::mouse_down: presser.mouse_button(true); break;
            case ScriptAction::mouse_up: presser.mouse_button(false); break;
            case ScriptAction::page: app.page = a.page_index; break;
            case ScriptAction::press: presser.set(a.c, true); break;
            case ScriptAction::release: presser.set(a.c, false); break;
            case ScriptAction::none: break;
        }
        if (finished) n = -1;
    }

    // Step 9: frame counting for the script and the pictures.
    void count() {
        if (options.press_mode() && !script.empty()) {
            ++n;
            return;
        }
        if (options.press_mode() && !options.screenshot_mode()) return;
        if (!options.screenshot_mode()) return;
        const bool due = n > 43 && !app.busy();
        ++n;
        if (!due) return;
        if (options.press_mode()) {
            save_screenshot(renderer, options.screenshot + ".png");
            running = false;
            return;
        }
        save_screenshot(renderer, options.screenshot + std::to_string(shot) + ".png");
        ++shot;
        n = 0;
        if (shot == app.page_count()) running = false;
    }

    void run() {
        presser.window = window;
        touch.window = window;
        touch.app = &app;
        if (options.press_mode() && script.wants_gamepad()) presser.attach_gamepad();
        ImGuiIO& io = ImGui::GetIO();
        Uint64 last = SDL_GetTicksNS();
        while (running) {
            SDL_Event e;
            if (!options.screenshot_mode() && !ui::animating() && !app.busy()) {
                if (SDL_WaitEventTimeout(&e, 250)) handle(e);
            }
            while (SDL_PollEvent(&e)) handle(e);

            if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) {
                SDL_Delay(50);
                continue;
            }
            const ImGuiConfigFlags nav = ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
            if (app.navigation_paused()) io.ConfigFlags &= ~nav;
            else io.ConfigFlags |= nav;

            const Uint64 now = SDL_GetTicksNS();
            ui::begin_frame(float(double(now - last) / 1e9));
            ImGui_ImplSDLRenderer3_NewFrame();
            ImGui_ImplSDL3_NewFrame();
            ImGui::NewFrame();

            touch.coast();
            if (options.press_mode()) {
                play_script();
            } else if (options.screenshot_mode() && n == 0 && options.page.empty()) {
                app.page = shot;
            }

            app.frame();
            ImGui::Render();
            SDL_SetRenderScale(renderer, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
            const ImVec4 bg = ImGui::ColorConvertU32ToFloat4(ui::palette().background);
            SDL_SetRenderDrawColorFloat(renderer, bg.x, bg.y, bg.z, 1.0f);
            SDL_RenderClear(renderer);
            ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);

            count();
            SDL_RenderPresent(renderer);
            last = now;
        }
    }
};

}  // namespace

void run_main_loop(SDL_Window* window, SDL_Renderer* renderer, App& app, const StartOptions& options) {
    Loop loop{window, renderer, app, options, {}, {}, ScriptPlayer(options.press ? options.script : std::string()), };
    loop.run();
}
