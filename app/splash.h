// The still "Cargando…" picture shown while the App is being built.
#pragma once

struct SDL_Window;
struct SDL_Renderer;

void show_loading(SDL_Window* window, SDL_Renderer* renderer);
