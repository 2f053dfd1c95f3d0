// The event-driven main loop: sleeps in SDL's event wait when nothing moves.
#pragma once

struct SDL_Window;
struct SDL_Renderer;
struct StartOptions;
class App;

void run_main_loop(SDL_Window* window, SDL_Renderer* renderer, App& app, const StartOptions& options);

// How the loop waits for an event before it goes on: not at all, for a
// short while, or for the idle wake-up.
enum class Wait { none, game, idle };
inline constexpr int kGameWaitMs = 150;
inline constexpr int kIdleWaitMs = 250;

// The loop never waits while it takes pictures, while something moves or
// while background work needs frames. When only a started game keeps it
// awake it waits briefly, so that the game's ready file is still seen within
// a quarter of a second (the game's end comes as an event); an input script
// waits too, as it acts only once no game runs.
Wait wait_mode(bool pictures, bool moving, bool working, bool game_running);
