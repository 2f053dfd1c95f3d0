// Saves what the renderer has drawn as a PNG file.
#pragma once
#include <string>

struct SDL_Renderer;

// Reads the whole render target (after drawing, before presenting). False when
// the pixels cannot be read or the file cannot be written.
bool save_screenshot(SDL_Renderer* renderer, const std::string& path);
