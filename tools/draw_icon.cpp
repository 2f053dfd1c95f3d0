// Build-time helper: draws the launcher's icon (a lit marble on a rounded
// tile in the theme's colours) and writes it as a PNG.
// Usage: draw_icon OUT.png [SIZE]   (SIZE 16 to 1024, default 256)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: draw_icon OUT.png [SIZE]\n");
        return 2;
    }
    const int size = argc == 3 ? std::atoi(argv[2]) : 256;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "draw_icon: size must be 16 to 1024\n");
        return 2;
    }
    // 4 × 4 samples a pixel keep the edges smooth.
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
    if (!stbi_write_png(argv[1], size, size, 4, pixels.data(), size * 4)) {
        std::fprintf(stderr, "draw_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
