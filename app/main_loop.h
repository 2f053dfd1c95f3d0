// The event-driven main loop: sleeps in SDL's event wait when nothing moves.
#pragma once

struct SDL_Window;
struct SDL_Renderer;
struct StartOptions;
class App;

void run_main_loop(SDL_Window* window, SDL_Renderer* renderer, App& app, const StartOptions& options);
