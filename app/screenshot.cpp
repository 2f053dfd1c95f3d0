// Screenshot files for --screenshot and --press runs.
#include "app/screenshot.h"

#include <SDL3/SDL.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "launcher/text_path.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {
struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_DestroySurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;
}  // namespace

bool save_screenshot(SDL_Renderer* renderer, const std::string& path) {
    // A picture asked for in a folder that does not exist yet gets that folder.
    const std::filesystem::path file = launcher::path_from_utf8(path);
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    Surface read(SDL_RenderReadPixels(renderer, nullptr));
    if (!read) return false;
    Surface rgba(SDL_ConvertSurface(read.get(), SDL_PIXELFORMAT_RGBA32));
    if (!rgba) return false;
    return stbi_write_png(path.c_str(), rgba->w, rgba->h, 4, rgba->pixels, rgba->pitch) != 0;
}
