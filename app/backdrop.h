// The still picture behind the sidebar: soft bubbles over a staggered dot
// grid, and five-petal flowers. Main thread.
#pragma once
#include <SDL3/SDL.h>

#include <array>

#include "imgui.h"

struct Bubble {
    float x, y;  // fractions of the area's width and height
    float r0;    // radius factor
    float a0;    // alpha factor
};

// The 26 bubbles, the same on every call.
std::array<Bubble, 26> bubbles();

void bubbly_backdrop(ImDrawList* list, ImVec2 top_left, ImVec2 bottom_right, unsigned colour);
void marble_flower(ImDrawList* list, ImVec2 centre, float size, unsigned colour);

// The backdrop drawn once into a texture and reused until the window's size,
// scale or layout changes: the dot grid alone is tens of thousands of
// rectangles on a 4K display, far too many to rebuild every frame. It covers
// the sidebar; the pages have the plain background colour.
struct BackdropCache {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    float scale = 0, sidebar = 0;
    ImVec2 framebuffer_scale{0, 0};  // pixels per window unit of the display it was drawn for
    bool valid = false;              // false once the renderer lost the texture's content
    unsigned drawn = 0;              // how many times the picture was drawn into the texture
    ~BackdropCache() {
        if (texture) SDL_DestroyTexture(texture);
    }
    // After a render-target reset the picture must be drawn again; after a
    // device reset the texture itself is gone and must be created again.
    void lost(bool device);
};

// Draws the backdrop for the viewport with the given sidebar width into list,
// from the cache when it can.
void draw_backdrop(BackdropCache& cache, SDL_Window* window, ImDrawList* list, float sidebar_width,
                   float separator_end);
// Draws it straight into a draw list (the cache's content).
void paint_backdrop(ImDrawList* list, ImVec2 pos, ImVec2 size, float sidebar_width, float separator_end);
