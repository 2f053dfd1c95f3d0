// Synthetic keyboard, mouse, text and gamepad input for --press scripts.
#pragma once
#include <SDL3/SDL.h>

struct Presser {
    SDL_Window* window = nullptr;
    SDL_Joystick* joystick = nullptr;
    float mouse_x = 0;
    float mouse_y = 0;

    // Attaches and opens the virtual "Test gamepad".
    void attach_gamepad();
    void type(char c);
    void mouse_to(float x, float y);
    void mouse_button(bool down);
    void set(char c, bool down);
};
