// The launcher's window, renderer and Dear ImGui with the toolkit, set up as
// start-up needs them and torn down in reverse order. Main thread.
#pragma once
#include <SDL3/SDL.h>

#include <memory>
#include <string>

class Session {
public:
    // SDL video must be initialised. Null with the reason in error when the
    // window or renderer cannot be created.
    static std::unique_ptr<Session> open(int width, int height, std::string& error);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SDL_Window* window() const { return window_; }
    SDL_Renderer* renderer() const { return renderer_; }

private:
    Session() = default;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    bool imgui_ = false, platform_ = false, renderer_backend_ = false;
};
