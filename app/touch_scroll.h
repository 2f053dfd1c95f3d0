// Finger drags scroll the sidebar or the window under the finger, with inertia.
#pragma once
#include <SDL3/SDL.h>

class App;
struct ImGuiWindow;

struct TouchScroll {
    SDL_Window* window = nullptr;
    App* app = nullptr;
    SDL_FingerID finger = 0;
    bool down = false;
    bool scrolling = false;
    bool on_sidebar = false;
    float x = 0;
    float start_y = 0;
    float last_y = 0;
    float velocity = 0;
    ImGuiWindow* target = nullptr;

    // True when the event is used up and must reach nothing else.
    bool consume(const SDL_Event& event);
    // One step of coasting after the finger left; call once per drawn frame.
    void coast();

private:
    void scroll_by(float delta);
};
