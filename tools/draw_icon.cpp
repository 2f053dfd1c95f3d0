// Build-time helper: draws the launcher's icon (a lit marble on a rounded
// tile in the theme's colours). Each size is drawn afresh rather than scaled,
// so the small ones stay sharp.
// Usage: draw_icon OUT.png [SIZE]   a PNG (SIZE 16 to 1024, default 256)
//        draw_icon OUT.ico          a Windows icon at Explorer's sizes
//        draw_icon OUT.h [SIZE]     straight RGBA bytes for the window icon (default 64)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace {

struct Colour {
    float r, g, b, a;
};

Colour hex(unsigned rgb) {
    return {float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f, 1.0f};
}

Colour mix(Colour x, Colour y, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// "over" compositing of a straight-alpha colour onto another.
Colour over(Colour top, Colour below) {
    const float a = top.a + below.a * (1.0f - top.a);
    if (a <= 0.0f) return {0, 0, 0, 0};
    auto ch = [&](float t, float b) { return (t * top.a + b * below.a * (1.0f - top.a)) / a; };
    return {ch(top.r, below.r), ch(top.g, below.g), ch(top.b, below.b), a};
}

// One sample of the picture at (x, y) in the unit square, y pointing down.
Colour sample(float x, float y) {
    const Colour wine = hex(0x7f2d49), deep = hex(0x472531), cream = hex(0xf7f0e4), amber = hex(0xd6a04c),
                 rust = hex(0xa0632c);
    Colour c{0, 0, 0, 0};

    // Rounded tile, corner radius 0.2.
    const float r = 0.2f, m = 0.04f;
    const float qx = std::max(std::abs(x - 0.5f) - (0.5f - m - r), 0.0f);
    const float qy = std::max(std::abs(y - 0.5f) - (0.5f - m - r), 0.0f);
    if (std::hypot(qx, qy) <= r) c = mix(wine, deep, y);

    // Warm light from the upper left, as a lantern would throw it.
    const float glow = std::exp(-((x - 0.3f) * (x - 0.3f) + (y - 0.28f) * (y - 0.28f)) / 0.05f);
    if (c.a > 0) c = mix(c, amber, 0.35f * glow);

    // The marble: a shaded sphere with a swirl and a highlight.
    const float cx = 0.52f, cy = 0.55f, radius = 0.3f;
    const float dx = (x - cx) / radius, dy = (y - cy) / radius, d2 = dx * dx + dy * dy;
    if (d2 <= 1.0f) {
        const float dz = std::sqrt(1.0f - d2);
        const float lx = -0.55f, ly = -0.6f, lz = 0.58f;
        const float lambert = std::max(dx * lx + dy * ly + dz * lz, 0.0f);
        const float swirl = 0.5f + 0.5f * std::sin(7.0f * std::atan2(dy, dx) + 9.0f * std::sqrt(d2));
        Colour body = mix(rust, amber, swirl * 0.8f);
        body = mix(mix(deep, body, 0.35f + 0.65f * lambert), cream, std::pow(lambert, 24.0f));
        c = over(body, c);
    }
    return c;
}

// size x size straight-alpha RGBA, rows top to bottom.
std::vector<unsigned char> draw(int size) {
    // 4 x 4 samples a pixel keep the edges smooth.
    constexpr int kGrid = 4;
    std::vector<unsigned char> pixels(std::size_t(size) * std::size_t(size) * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kGrid; ++sy) {
                for (int sx = 0; sx < kGrid; ++sx) {
                    const Colour s = sample((float(px) + (float(sx) + 0.5f) / kGrid) / float(size),
                                            (float(py) + (float(sy) + 0.5f) / kGrid) / float(size));
                    r += s.r * s.a;
                    g += s.g * s.a;
                    b += s.b * s.a;
                    a += s.a;
                }
            }
            unsigned char* out = &pixels[(std::size_t(py) * std::size_t(size) + std::size_t(px)) * 4];
            auto byte = [](float v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
            out[0] = byte(a > 0 ? r / a : 0);
            out[1] = byte(a > 0 ? g / a : 0);
            out[2] = byte(a > 0 ? b / a : 0);
            out[3] = byte(a / (kGrid * kGrid));
        }
    }
    return pixels;
}

void put16(std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void append_png(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
}

// One icon image: the large size as PNG, as Windows Vista and later read it;
// the small ones as 32-bit bitmaps (bottom-up BGRA with an all-clear AND
// mask), which every reader of icons understands.
std::string icon_image(int size) {
    const std::vector<unsigned char> rgba = draw(size);
    std::string out;
    if (size >= 256) {
        stbi_write_png_to_func(append_png, &out, size, size, 4, rgba.data(), size * 4);
        return out;
    }
    put32(out, 40);
    put32(out, std::uint32_t(size));
    put32(out, std::uint32_t(size * 2));  // colour rows and mask rows
    put16(out, 1);
    put16(out, 32);
    for (int i = 0; i < 6; ++i) put32(out, 0);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) {
            const unsigned char* p = &rgba[(std::size_t(y) * std::size_t(size) + std::size_t(x)) * 4];
            out += char(p[2]);
            out += char(p[1]);
            out += char(p[0]);
            out += char(p[3]);
        }
    const int mask_row = (size + 31) / 32 * 4;
    out.append(std::size_t(mask_row) * std::size_t(size), '\0');
    return out;
}

bool write_ico(const char* path) {
    const int sizes[] = {16, 24, 32, 48, 256};
    std::vector<std::string> images;
    for (int size : sizes) images.push_back(icon_image(size));
    std::string out;
    put16(out, 0);
    put16(out, 1);  // icon
    put16(out, unsigned(images.size()));
    std::uint32_t offset = 6 + 16 * std::uint32_t(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out += char(sizes[i] >= 256 ? 0 : sizes[i]);  // 0 means 256
        out += char(sizes[i] >= 256 ? 0 : sizes[i]);
        out += char(0);  // no palette
        out += char(0);
        put16(out, 1);   // planes
        put16(out, 32);  // bits per pixel
        put32(out, std::uint32_t(images[i].size()));
        put32(out, offset);
        offset += std::uint32_t(images[i].size());
    }
    for (const auto& image : images) out += image;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out;
    return bool(file);
}

bool write_header(const char* path, int size) {
    const std::vector<unsigned char> rgba = draw(size);
    std::string out = "// Generated by draw_icon; do not edit.\n#pragma once\n\n";
    out += "inline constexpr int kWindowIconSize = " + std::to_string(size) + ";\n";
    out += "// kWindowIconSize squared pixels, RGBA bytes, rows top to bottom.\n";
    out += "alignas(4) inline constexpr unsigned char kWindowIconRgba[] = {";
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        if (i % 24 == 0) out += "\n";
        out += std::to_string(rgba[i]) + ",";
    }
    out += "\n};\n";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out;
    return bool(file);
}

bool ends_with(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: draw_icon OUT.png|OUT.ico|OUT.h [SIZE]\n");
        return 2;
    }
    const std::string out = argv[1];
    const bool header = ends_with(out, ".h");
    const int size = argc == 3 ? std::atoi(argv[2]) : header ? 64 : 256;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "draw_icon: size must be 16 to 1024\n");
        return 2;
    }
    bool written;
    if (ends_with(out, ".ico")) {
        written = write_ico(argv[1]);
    } else if (header) {
        written = write_header(argv[1], size);
    } else {
        const std::vector<unsigned char> pixels = draw(size);
        written = stbi_write_png(argv[1], size, size, 4, pixels.data(), size * 4) != 0;
    }
    if (!written) {
        std::fprintf(stderr, "draw_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
