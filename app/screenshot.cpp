// Screenshot files for --screenshot and --press runs.
#include "app/screenshot.h"

#include <SDL3/SDL.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "platform/text_path.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {
struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_DestroySurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// stb's own file writer opens a narrow name, which Windows reads in the ANSI
// code page; the PNG is encoded into memory and written through the path instead.
void append_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}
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
    std::string png;
    if (!stbi_write_png_to_func(append_bytes, &png, rgba->w, rgba->h, 4, rgba->pixels, rgba->pitch)) return false;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    out.close();
    return !out.fail();
}
