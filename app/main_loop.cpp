// Main loop: wait, drain events, draw one frame, then count frames for the
// input script and the screenshot mode.
#include "app/main_loop.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/bench_marks.h"
#include "app/frame_hash.h"
#include "app/presser.h"
#include "app/screenshot.h"
#include "app/script.h"
#include "app/start_options.h"
#include "app/touch_scroll.h"
#include "imgui.h"
#include "imgui_impl_sdl3.h"
#include "imgui_impl_sdlrenderer3.h"
#include "platform/environment.h"
#include "platform/text_path.h"
#include "ui/ui.h"

namespace {

// Benchmarks set LANTERN_BENCH_STATS to a file that receives, at exit, one
// line per drawn frame: its wall-clock time in nanoseconds since the epoch and
// 1 when it was rasterized and presented, 0 when it matched the screen.
struct FrameLog {
    const std::optional<std::string> path = platform::environment_variable("LANTERN_BENCH_STATS");
    std::vector<std::pair<long long, bool>> frames;
    void drawn(bool presented) {
        if (path) frames.emplace_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch()).count(),
                                      presented);
    }
    ~FrameLog() {
        if (!path) return;
        std::ofstream out(launcher::path_from_utf8(*path), std::ios::trunc);
        for (auto [t, p] : frames) out << t << ' ' << (p ? 1 : 0) << '\n';
    }
};

// Joysticks are updated here rather than by SDL's event wait, which would
// otherwise wake every millisecond while any joystick is open (a handheld
// always has one). The wait goes in slices so gamepad input is seen: one a
// frame while the player is using a gamepad, and three frames long once it
// has been left alone a while, since every slice wakes the process.
constexpr Sint32 kPadSliceMs = 16;
constexpr Sint32 kPadRestingSliceMs = 50;
constexpr Uint64 kPadRestAfterMs = 3000;

// What a player does with a pad: sticks, triggers, buttons and hats.
bool is_pad_input(Uint32 type) {
    switch (type) {
        case SDL_EVENT_JOYSTICK_AXIS_MOTION:
        case SDL_EVENT_JOYSTICK_BALL_MOTION:
        case SDL_EVENT_JOYSTICK_HAT_MOTION:
        case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
        case SDL_EVENT_JOYSTICK_BUTTON_UP:
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        case SDL_EVENT_GAMEPAD_BUTTON_UP: return true;
        default: return false;
    }
}

bool wait_event(SDL_Event& e, Sint32 timeout_ms, Uint64 last_pad_input) {
    const Uint64 end = SDL_GetTicks() + Uint64(timeout_ms);
    for (;;) {
        SDL_UpdateJoysticks();
        const Uint64 now = SDL_GetTicks();
        if (now >= end) return SDL_PollEvent(&e);
        Sint32 slice = Sint32(end - now);
        if (SDL_HasJoystick())
            slice = std::min(slice, now - last_pad_input < kPadRestAfterMs ? kPadSliceMs : kPadRestingSliceMs);
        if (SDL_WaitEventTimeout(&e, slice)) return true;
    }
}

struct Loop {
    SDL_Window* window;
    SDL_Renderer* renderer;
    App& app;
    const StartOptions& options;
    TouchScroll touch;
    Presser presser;
    ScriptPlayer script;
    bool running = true;
    bool was_ready = true;  // the App was ready for keys in the last scripted frame
    int n = 0;
    int shot = 0;
    FrameLog frames;
    std::uint64_t shown_hash = 0;
    bool repaint = true;  // the screen's content is unknown (first frame, exposed, resized)
    bool gamepads_started = false;
    Uint64 last_pad_input = 0;  // SDL_GetTicks() of the last joystick or gamepad event

    Loop(SDL_Window* w, SDL_Renderer* r, App& a, const StartOptions& o)
        : window(w), renderer(r), app(a), options(o), script(o.press ? o.script : std::string()) {}

    void handle(SDL_Event& e) {
        if (is_pad_input(e.type)) last_pad_input = SDL_GetTicks();
        // A mouse's or remote's Back button acts as Escape everywhere.
        if ((e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_KEY_UP) && e.key.scancode == SDL_SCANCODE_AC_BACK) {
            e.key.scancode = SDL_SCANCODE_ESCAPE;
            e.key.key = SDLK_ESCAPE;
        }
        if (!touch.consume(e) && !app.consume(e)) ImGui_ImplSDL3_ProcessEvent(&e);
        if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) running = false;
        if (e.type == SDL_EVENT_SYSTEM_THEME_CHANGED) ui::apply_style(ui::scale());
        if (e.type >= SDL_EVENT_WINDOW_FIRST && e.type <= SDL_EVENT_WINDOW_LAST) repaint = true;
        // The screen's content is gone, whatever the frame's hash says.
        if (e.type == SDL_EVENT_RENDER_TARGETS_RESET || e.type == SDL_EVENT_RENDER_DEVICE_RESET) repaint = true;
        ui::request_frames(3);
    }

    void play_script() {
        bool finished = false;
        const bool ready = app.ready_for_keys();
        // Readiness that comes back halfway through a character's eight frames
        // (a title capture or a game has ended) would release a key never
        // pressed and pass the character over, so the keys after a slow
        // capture would find nothing focused. A character not yet begun
        // starts on a phase 0 instead; before the first one (n = 10) nothing
        // can have been passed over.
        if (ready && !was_ready && n > 10 && !script.character_started()) n += (8 - (n + 6) % 8) % 8;
        was_ready = ready;
        ScriptAction a = script.step(n, ready, app.page_count(), finished);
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

    // Gamepads come up once the first frame is on screen: finding the devices
    // costs start-up time and nothing needs them before. The ones connected
    // then still count as present at start, and the script's virtual
    // gamepad is attached behind them.
    void start_gamepads() {
        gamepads_started = true;
        if (!SDL_WasInit(SDL_INIT_GAMEPAD)) {
            SDL_InitSubSystem(SDL_INIT_GAMEPAD);
            bench_mark("gamepads");
            app.gamepads_started();
        }
        if (options.press_mode() && script.wants_gamepad()) presser.attach_gamepad();
    }

    void run() {
        presser.window = window;
        touch.window = window;
        touch.app = &app;
        ImGuiIO& io = ImGui::GetIO();
        Uint64 last = SDL_GetTicksNS();
        while (running) {
            SDL_Event e;
            const Wait wait = wait_mode(options.screenshot_mode(), ui::animating(), app.working(), app.any_running());
            bool woken = true;
            if (wait == Wait::none) {
                SDL_UpdateJoysticks();
            } else {
                woken = wait_event(e, wait == Wait::game ? kGameWaitMs : kIdleWaitMs, last_pad_input);
                if (woken) handle(e);
            }
            while (SDL_PollEvent(&e)) {
                handle(e);
                woken = true;
            }
            // A started game alone keeps the loop awake and nothing came: the
            // screen has nothing new to show, only the ready file to look at.
            if (wait == Wait::game && !woken) {
                app.watch_games();
                continue;
            }

            if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) {
                SDL_Delay(50);
                continue;
            }
            const ImGuiConfigFlags nav = ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
            if (app.navigation_paused()) io.ConfigFlags &= ~nav;
            else io.ConfigFlags |= nav;

            const Uint64 now = SDL_GetTicksNS();
            // Pictures step the clock by a frame's worth each frame, so what an
            // animation shows in them does not hang on the machine's speed.
            const float frame_seconds = options.screenshot_mode() ? 1.0f / 60 : float(double(now - last) / 1e9);
            ui::begin_frame(frame_seconds);
            ImGui_ImplSDLRenderer3_NewFrame();
            ImGui_ImplSDL3_NewFrame();
            // A slow frame (the first one of a page uploads its new glyphs) must
            // not count as a key held long enough to repeat.
            io.DeltaTime = std::min(io.DeltaTime, 0.1f);
            // A script holds each key for a number of frames, not of seconds: with
            // slow frames (the software renderer without a display, a busy machine)
            // four of them outlast the key-repeat delay and one press acts twice.
            if (options.press_mode()) io.DeltaTime = std::min(io.DeltaTime, 1.0f / 60);
            if (options.screenshot_mode()) io.DeltaTime = frame_seconds;
            ImGui::NewFrame();

            touch.coast();
            if (options.press_mode()) {
                play_script();
            } else if (options.screenshot_mode() && n == 0 && options.page.empty()) {
                app.page = shot;
            }

            app.frame();
            ImGui::Render();
            ImDrawData* data = ImGui::GetDrawData();
            const std::uint64_t hash = frame_hash(*data);
            // Pictures read the render target, so screenshot mode always paints.
            const bool paint = repaint || hash != shown_hash || textures_pending(*data) || options.screenshot_mode();
            if (paint) {
                SDL_SetRenderScale(renderer, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
                const ImVec4 bg = ImGui::ColorConvertU32ToFloat4(ui::palette().background);
                SDL_SetRenderDrawColorFloat(renderer, bg.x, bg.y, bg.z, 1.0f);
                SDL_RenderClear(renderer);
                ImGui_ImplSDLRenderer3_RenderDrawData(data, renderer);
                shown_hash = hash;
                repaint = false;
            }
            count();
            if (paint) {
                SDL_RenderPresent(renderer);
            } else {
                // No vertical sync paces an unpainted frame: while something keeps the
                // loop awake (animation, a running game), keep to about 60 a second.
                const Uint64 spent = SDL_GetTicksNS() - now;
                if (spent < 16'000'000) SDL_DelayNS(16'000'000 - spent);
            }
            frames.drawn(paint);
            last = now;
            if (!gamepads_started) {
                bench_mark("first-frame");
                start_gamepads();
            }
        }
    }
};

}  // namespace

Wait wait_mode(bool pictures, bool moving, bool working, bool game_running) {
    if (pictures || moving || working) return Wait::none;
    return game_running ? Wait::game : Wait::idle;
}

void run_main_loop(SDL_Window* window, SDL_Renderer* renderer, App& app, const StartOptions& options) {
    Loop loop(window, renderer, app, options);
    loop.run();
}
