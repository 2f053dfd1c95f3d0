// Steam's library pictures, painted pixel by pixel: the launcher's cream and
// rose background with its soft bubbles, the title picture in a card (its
// pixels kept sharp), the game's name in Inter SemiBold.
#include "app/steam_art.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/files.h"
#include "ui/blob.h"
#include "ui/ui.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include "imstb_truetype.h"

namespace {

// As the game page's title card allows: a screen of the game, no more.
constexpr int kMaxTitleSide = 4096;
// Also far below INT_MAX, so a size within this limit survives the cast to int in
// LoadTitlePicture.
constexpr std::size_t kMaxTitleBytes = 64u * 1024 * 1024;
constexpr const char* kName = "MARBLE WARS";
// The text chunk that marks the launcher's own pictures, right after the header.
const std::string kMark = std::string("Software") + '\0' + "Lanternfield";
constexpr std::size_t kHeaderEnd = 8 + 25;  // signature, then IHDR with its length, type and CRC

// The CRC that PNG chunks use, worked out bit by bit without a table, which is enough for the one
// short chunk it is run on.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

// PNG stores its integers highest byte first: 21 goes out as 00 00 00 15 in hexadecimal.
void big_endian(std::string& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The length counts the 21 bytes of kMark alone, while the CRC covers the type and the data but
// not the length. With those fields the chunk takes 4 + 4 + 21 + 4 = 33 bytes.
std::string text_chunk() {
    std::string chunk;
    big_endian(chunk, static_cast<std::uint32_t>(kMark.size()));
    const std::string body = "tEXt" + kMark;
    chunk += body;
    big_endian(chunk, crc32(body));
    return chunk;
}

// Straight, not premultiplied: Canvas::over does the multiplying by alpha.
struct Colour {
    float r = 0, g = 0, b = 0, a = 0;
};

// A palette colour (red in the lowest byte).
Colour from(unsigned c, float alpha = 1.0f) {
    // The colour's own top byte still counts: alpha scales it and does not replace it.
    return {float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f,
            float((c >> 24) & 0xFF) / 255.0f * alpha};
}

Colour mix(Colour x, Colour y, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// Premultiplied floats, so "over" is one line.
struct Canvas {
    int w, h;
    // Four floats a pixel, row by row, starting fully transparent; logo() relies on that for its
    // empty background.
    std::vector<float> px;
    Canvas(int width, int height) : w(width), h(height), px(std::size_t(width) * std::size_t(height) * 4, 0.0f) {}

    // Pixels outside the canvas are dropped, and coverage is clamped here, so shapes may pass raw
    // edge distances below 0 or above 1. White at alpha 0.25 over opaque black gives 0.25 + 0 *
    // 0.75 = 0.25 in colour and 0.25 + 1 * 0.75 = 1 in alpha.
    void over(int x, int y, Colour c, float coverage) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        const float a = c.a * std::clamp(coverage, 0.0f, 1.0f);
        if (a <= 0) return;
        float* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
        p[0] = c.r * a + p[0] * (1 - a);
        p[1] = c.g * a + p[1] * (1 - a);
        p[2] = c.b * a + p[2] * (1 - a);
        p[3] = a + p[3] * (1 - a);
    }

    std::string png() const {
        std::vector<unsigned char> bytes(px.size());
        for (std::size_t i = 0; i < px.size(); i += 4) {
            const float a = px[i + 3];
            auto byte = [](float v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
            // PNG wants straight alpha, so the colour is divided back out: 0.45 at alpha 0.9
            // becomes 0.5, stored as 128. An empty pixel has nothing to divide by and is written
            // as black.
            for (int k = 0; k < 3; ++k) bytes[i + k] = byte(a > 0 ? px[i + k] / a : 0);
            bytes[i + 3] = byte(a);
        }
        std::string out;
        stbi_write_png_to_func(
            [](void* context, void* data, int size) {
                static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
            },
            &out, w, h, 4, bytes.data(), w * 4);
        // The encoder writes the signature and IHDR first, so this offset falls between two
        // chunks, and as each chunk's CRC covers only itself, the others stay valid. An encoding
        // that failed is empty and stays so, without the mark.
        if (out.size() > kHeaderEnd) out.insert(kHeaderEnd, text_chunk());
        return out;
    }
};

// Coverage of a rounded rectangle at a pixel's centre, smoothed over one pixel.
float rounded_coverage(float x, float y, float x0, float y0, float x1, float y1, float r) {
    // qx and qy say how far the point lies outside the rectangle shrunk by r on each side. For a
    // side at x = 100 with r = 10, halfway up, x = 99.5 gives 9.5 and full coverage, 100 gives one
    // half, and 100.5 gives none.
    const float qx = std::max(std::abs(x - (x0 + x1) / 2) - ((x1 - x0) / 2 - r), 0.0f);
    const float qy = std::max(std::abs(y - (y0 + y1) / 2) - ((y1 - y0) / 2 - r), 0.0f);
    return std::clamp(0.5f - (std::hypot(qx, qy) - r), 0.0f, 1.0f);
}

void rounded(Canvas& c, float x0, float y0, float x1, float y1, float r, Colour colour) {
    // The loop reaches past the rectangle so that its smoothed edge is not cut off, and is clipped
    // to the canvas.
    for (int y = std::max(0, int(y0) - 1); y < std::min(c.h, int(y1) + 2); ++y)
        for (int x = std::max(0, int(x0) - 1); x < std::min(c.w, int(x1) + 2); ++x)
            c.over(x, y, colour, rounded_coverage(x + 0.5f, y + 0.5f, x0, y0, x1, y1, r));
}

void disc(Canvas& c, float cx, float cy, float r, Colour colour) {
    for (int y = std::max(0, int(cy - r) - 1); y < std::min(c.h, int(cy + r) + 2); ++y)
        for (int x = std::max(0, int(cx - r) - 1); x < std::min(c.w, int(cx + r) + 2); ++x)
            c.over(x, y, colour, r - std::hypot(x + 0.5f - cx, y + 0.5f - cy) + 0.5f);
}

// The launcher's background: cream into rose, with bubbles placed the same
// on every run.
void background(Canvas& c) {
    const ui::Palette& p = ui::palette();
    const Colour top = from(p.background), bottom = from(p.sidebar);
    for (int y = 0; y < c.h; ++y) {
        // The divisor is kept at 1 or more so that a canvas one row high does not divide by zero.
        const Colour row = mix(top, bottom, float(y) / float(std::max(1, c.h - 1)));
        for (int x = 0; x < c.w; ++x) c.over(x, y, row, 1);
    }
    // The seed is fixed and the arithmetic wraps at 32 bits, which makes the sequence repeatable.
    // The top 24 bits fit a float exactly, so next() can return 0 but stays below 1.
    std::uint32_t s = 0x5A4B1997u;
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / 16777216.0f;
    };
    const float unit = float(std::min(c.w, c.h));
    for (int i = 0; i < 14; ++i) {
        // Each bubble takes four numbers in a fixed order: x, y, radius, then opacity below. One
        // more or one fewer call moves every later bubble.
        const float x = next() * c.w, y = next() * c.h, r = unit * (0.05f + 0.09f * next());
        disc(c, x, y, r, from(p.accent, 0.07f + 0.05f * next()));
        // A small highlight up and to the left. Its far side is about 0.57r + 0.13r = 0.70r from
        // the centre, so it stays inside the bubble.
        disc(c, x - 0.38f * r, y - 0.42f * r, 0.13f * r, Colour{1, 1, 1, 0.45f});
    }
}

// The launcher's marble: a lit sphere with an amber swirl.
void marble(Canvas& c, float cx, float cy, float radius) {
    const ui::Palette& p = ui::palette();
    const Colour deep = from(p.text), rust = from(p.accent), cream = from(p.background);
    const Colour gold = from(p.accent_soft | 0xFF000000u);  // the soft accent without its transparency
    for (int y = std::max(0, int(cy - radius) - 1); y < std::min(c.h, int(cy + radius) + 2); ++y)
        for (int x = std::max(0, int(cx - radius) - 1); x < std::min(c.w, int(cx + radius) + 2); ++x) {
            const float dx = (x + 0.5f - cx) / radius, dy = (y + 0.5f - cy) / radius, d2 = dx * dx + dy * dy;
            // Distance inside the rim in pixels, plus a half: the rim itself gets half coverage,
            // which smooths the outline.
            const float edge = radius * (1 - std::sqrt(d2)) + 0.5f;
            if (edge <= 0) continue;
            const float dz = std::sqrt(std::max(0.0f, 1 - d2));
            // The light comes from the upper left and towards the viewer, y growing downwards. Its
            // direction has a length of about 1, so this peaks near 1.
            const float lambert = std::max(dx * -0.55f + dy * -0.6f + dz * 0.58f, 0.0f);
            // The angle's factor must stay a whole number, or a seam would show on the left, where
            // atan2 jumps from pi to -pi.
            const float swirl = 0.5f + 0.5f * std::sin(7 * std::atan2(dy, dx) + 9 * std::sqrt(d2));
            Colour body = mix(rust, gold, swirl * 0.8f);
            // Shade keeps 35 % of the body colour. The high power confines the cream glint to a
            // small spot: 0.9 gives only about 0.08.
            body = mix(mix(deep, body, 0.35f + 0.65f * lambert), cream, std::pow(lambert, 24.0f));
            body.a = 1;
            c.over(x, y, body, edge);
        }
}

// The title picture into a rectangle, each of its pixels a sharp block with
// one smoothed edge where the scale is not whole.
void picture(Canvas& c, const RgbaPicture& pic, float x0, float y0, float x1, float y1, float r) {
    // Canvas pixels per picture pixel, on each axis.
    const float sx = (x1 - x0) / float(pic.w), sy = (y1 - y0) / float(pic.h);
    auto texel = [&](int x, int y) {
        // The blend below also asks for neighbours one past the border; clamping repeats the edge
        // pixel there.
        x = std::clamp(x, 0, pic.w - 1);
        y = std::clamp(y, 0, pic.h - 1);
        const unsigned char* t = &pic.rgba[(std::size_t(y) * std::size_t(pic.w) + std::size_t(x)) * 4];
        return Colour{t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f};
    };
    // Sets i to the texel whose centre lies at or before u and returns the share of the next one.
    // The change is squeezed into one canvas pixel around the border between them: at scale 4, f =
    // 0.375 gives 0, 0.5 gives one half and 0.625 gives 1.
    auto sharp = [](float u, float scale, int& i) {
        i = int(std::floor(u - 0.5f));
        const float f = u - 0.5f - float(i);
        return std::clamp((f - 0.5f) * scale + 0.5f, 0.0f, 1.0f);
    };
    for (int y = std::max(0, int(y0)); y < std::min(c.h, int(std::ceil(y1))); ++y)
        for (int x = std::max(0, int(x0)); x < std::min(c.w, int(std::ceil(x1))); ++x) {
            int i = 0, j = 0;
            const float fx = sharp((x + 0.5f - x0) / sx, sx, i), fy = sharp((y + 0.5f - y0) / sy, sy, j);
            const Colour top = mix(texel(i, j), texel(i + 1, j), fx), bottom = mix(texel(i, j + 1), texel(i + 1, j + 1), fx);
            c.over(x, y, mix(top, bottom, fy), rounded_coverage(x + 0.5f, y + 0.5f, x0, y0, x1, y1, r));
        }
}

// The picture in a card of the launcher's surface colour, as the game page shows it.
void title_card(Canvas& c, const RgbaPicture& pic, float cx, float cy, float max_w, float max_h) {
    // The smaller ratio keeps the proportions: a 256 x 224 picture in 520 x 520 is scaled by
    // 2.03125 to 520 x 455.
    const float s = std::min(max_w / float(pic.w), max_h / float(pic.h));
    const float w = pic.w * s, h = pic.h * s, pad = std::round(std::min(c.w, c.h) * 0.025f);
    // A whole-pixel corner lets the picture's blocks line up with the canvas pixels when the scale
    // is whole.
    const float x0 = std::round(cx - w / 2), y0 = std::round(cy - h / 2);
    const ui::Palette& p = ui::palette();
    // Drawn back to front: a faint shadow moved down by 0.6 of the padding, then the card, then
    // the picture.
    rounded(c, x0 - pad, y0 - pad + pad * 0.6f, x0 + w + pad, y0 + h + pad + pad * 0.6f, pad * 2, from(0x12342656u));
    rounded(c, x0 - pad, y0 - pad, x0 + w + pad, y0 + h + pad, pad * 2, from(p.surface));
    picture(c, pic, x0, y0, x0 + w, y0 + h, pad * 1.3f);
}

struct Font {
    // stb_truetype keeps a pointer to the font bytes and does not copy them, so the blob has to
    // outlive this object.
    stbtt_fontinfo info{};
    bool ok = false;
    Font() {
        const Blob b = blob("font_semibold");
        ok = b.data && stbtt_InitFont(&info, b.data, stbtt_GetFontOffsetForIndex(b.data, 0));
    }
};

// Inter SemiBold, the face of the launcher's headings, read once.
const Font& semibold() {
    static const Font font;
    return font;
}

// Must add up advances and kerning just as text() does, or centred text would drift. Each char is
// taken as one code point, hence ASCII only.
float text_width(const Font& f, const char* s, float size) {
    const float scale = stbtt_ScaleForPixelHeight(&f.info, size);
    float w = 0;
    for (const char* p = s; *p; ++p) {
        int advance = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&f.info, *p, &advance, &lsb);
        w += advance * scale;
        if (p[1]) w += stbtt_GetCodepointKernAdvance(&f.info, *p, p[1]) * scale;
    }
    return w;
}

// ASCII text centred on cx with its baseline at y.
void text(Canvas& c, const char* s, float size, float cx, float baseline, Colour colour) {
    const Font& font = semibold();
    // Without the font the pictures are still made, only without the name.
    if (!font.ok) return;
    const float scale = stbtt_ScaleForPixelHeight(&font.info, size);
    float x = cx - text_width(font, s, size) / 2;
    for (const char* p = s; *p; ++p) {
        int advance = 0, lsb = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointHMetrics(&font.info, *p, &advance, &lsb);
        // The fraction of x goes into the glyph's shape and only its whole part into the position
        // below, so letters keep their exact spacing. The box is relative to the baseline, with y0
        // negative above it.
        stbtt_GetCodepointBitmapBoxSubpixel(&font.info, *p, scale, scale, x - std::floor(x), 0, &x0, &y0, &x1, &y1);
        const int gw = x1 - x0, gh = y1 - y0;
        // A space has an empty box: nothing is drawn, but the advance still applies.
        if (gw > 0 && gh > 0) {
            std::vector<unsigned char> glyph(std::size_t(gw) * std::size_t(gh));
            stbtt_MakeCodepointBitmapSubpixel(&font.info, glyph.data(), gw, gh, gw, scale, scale, x - std::floor(x), 0, *p);
            for (int gy = 0; gy < gh; ++gy)
                for (int gx = 0; gx < gw; ++gx)
                    c.over(int(std::floor(x)) + x0 + gx, int(baseline) + y0 + gy, colour,
                           glyph[std::size_t(gy) * std::size_t(gw) + std::size_t(gx)] / 255.0f);
        }
        x += advance * scale;
        if (p[1]) x += stbtt_GetCodepointKernAdvance(&font.info, *p, p[1]) * scale;
    }
}

// The largest size at which the text fits the width, up to size.
float fitting(const char* s, float size, float width) {
    const Font& font = semibold();
    if (!font.ok) return size;
    const float w = text_width(font, s, size);
    // Width grows in proportion to size, so one division is enough: 650 wide at size 76, with 520
    // allowed, gives 60.8.
    return w > width ? size * width / w : size;
}

std::string portrait(const RgbaPicture* title) {
    Canvas c(600, 900);
    background(c);
    const Colour primary = from(ui::palette().primary);
    // The card's picture ends at y = 640 at the lowest, and its padding and shadow at 664, which
    // leaves the name's baseline at 760 clear.
    if (title) title_card(c, *title, 300, 380, 520, 520);
    else marble(c, 300, 370, 190);
    text(c, kName, fitting(kName, 76, 520), 300, 760, primary);
    return c.png();
}

std::string capsule(const RgbaPicture* title) {
    Canvas c(920, 430);
    background(c);
    const Colour primary = from(ui::palette().primary);
    // With a title picture the name is not written. Without one the marble spans x 70 to 350 and
    // the name at most 380 to 900, so they do not meet.
    if (title) {
        title_card(c, *title, 460, 215, 820, 350);
    } else {
        marble(c, 210, 215, 140);
        text(c, kName, fitting(kName, 80, 520), 640, 245, primary);
    }
    return c.png();
}

std::string hero(const RgbaPicture* title) {
    Canvas c(1920, 620);
    background(c);
    if (title) title_card(c, *title, 1380, 310, 900, 500);
    else marble(c, 1440, 310, 230);
    return c.png();
}

std::string logo() {
    Canvas c(1280, 360);
    const Colour shadow = from(ui::palette().background, 0.9f), primary = from(ui::palette().primary);
    const float size = fitting(kName, 190, 1200);
    // A pale rim keeps the name readable over dark art.
    for (int dy = -4; dy <= 4; dy += 2)
        for (int dx = -4; dx <= 4; dx += 2) text(c, kName, size, 640 + float(dx), 250 + float(dy), shadow);
    // Last, so that it covers the 25 offset copies that make up the rim.
    text(c, kName, size, 640, 250, primary);
    return c.png();
}

}  // namespace

std::optional<RgbaPicture> LoadTitlePicture(const std::filesystem::path& file) {
    std::string bytes;
    if (platform::read_regular_file(file, kMaxTitleBytes, bytes) != platform::ReadStatus::ok || bytes.empty())
        return std::nullopt;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    // The header alone is checked first, so a picture with oversized sides is refused before
    // memory for its pixels is taken.
    if (!stbi_info_from_memory(data, size, &w, &h, &channels) || w <= 0 || h <= 0 || w > kMaxTitleSide ||
        h > kMaxTitleSide)
        return std::nullopt;
    int dw = 0, dh = 0;
    // The 4 asks for RGBA whatever the file holds; channels only reports the file's own count.
    stbi_uc* pixels = stbi_load_from_memory(data, size, &dw, &dh, &channels, 4);
    if (!pixels) return std::nullopt;
    RgbaPicture p;
    // The limits were checked on the header's size, so a decoded size that differs is not
    // accepted: rgba stays empty, the pixels are freed all the same, and the result is null.
    if (dw == w && dh == h) {
        p.w = w;
        p.h = h;
        p.rgba.assign(pixels, pixels + std::size_t(w) * std::size_t(h) * 4);
    }
    stbi_image_free(pixels);
    if (p.rgba.empty()) return std::nullopt;
    return p;
}

// The first 33 + 12 + 21 = 66 bytes of a file are enough. The chunk's length, type and text are
// compared, its CRC is not, and a mark anywhere but right after IHDR does not count.
bool MadeByLauncher(const std::string& head) {
    return head.size() >= kHeaderEnd + 12 + kMark.size() && head.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 &&
           head.compare(kHeaderEnd, 8 + kMark.size(), text_chunk(), 0, 8 + kMark.size()) == 0;
}

// The sizes repeat those of each painter's Canvas and must change with them. A null title gives
// the marble in the first three; the logo is the same either way.
std::vector<SteamPicture> MakeSteamArt(const RgbaPicture* title) {
    return {{"p.png", 600, 900, portrait(title)},
            {".png", 920, 430, capsule(title)},
            {"_hero.png", 1920, 620, hero(title)},
            {"_logo.png", 1280, 360, logo()}};
}
