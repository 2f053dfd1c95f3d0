// Bubbles, dots and flowers; and the texture cache that makes them cheap.
#include "app/backdrop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imgui_impl_sdlrenderer3.h"
#include "imgui_internal.h"
#include "ui/ui.h"

namespace {

// Dropping the low 8 bits leaves 24, which a float holds exactly, so the result stays in [0, 1)
// and cannot round up to 1: 0x80000000 becomes 8388608 / 16777216 = 0.5.
float u(std::uint32_t v) { return static_cast<float>(v >> 8) / 16777216.0f; }

}  // namespace

std::array<Bubble, 26> bubbles() {
    std::array<Bubble, 26> out{};
    // A fixed seed and wrapping 32-bit arithmetic give the same picture on every rebuild.
    std::uint32_t s = 0x5A4B1997u;
    for (Bubble& b : out) {
        // x, y, r0 and a0 are four consecutive steps of one generator. The second multiplier is
        // the first squared modulo 2^32, so each line jumps further ahead from the same s.
        b.x = u(s * 0x19660Du + 0x3C6EF35Fu);
        b.y = u(s * 0x17385CA9u + 0x47502932u);
        b.r0 = u(s * 0xAF490A95u + 0xD1CCF6E9u);
        // s moves four steps at once, and only after the three lines above have read its old
        // value; moving this up would change every bubble.
        s = s * 0x979E791u + 0xAAF95334u;
        b.a0 = u(s);
    }
    return out;
}

void bubbly_backdrop(ImDrawList* dl, ImVec2 a, ImVec2 b, unsigned colour) {
    const float w = b.x - a.x, h = b.y - a.y;
    // Returning before the clip push keeps the list's clip stack balanced for an empty area.
    if (w <= 0 || h <= 0) return;
    dl->PushClipRect(a, b, true);
    for (const Bubble& bubble : bubbles()) {
        const ImVec2 c(a.x + w * bubble.x, a.y + h * bubble.y);
        // Radii run from 10 to just under 54 before scaling; r0 = 0.5 gives 32. Bubbles near an
        // edge are cut by the clip rectangle.
        const float r = ui::px(bubble.r0 * 44 + 10);
        dl->AddCircleFilled(c, r, ui::fade(colour, bubble.a0 * 0.035f + 0.03f), 40);
        dl->AddCircle(c, r, ui::fade(0xFFFFFFFFu, 0.35f), 40, 1.0f);
        dl->AddCircleFilled(ImVec2(c.x - 0.38f * r, c.y - 0.42f * r), 0.13f * r, ui::fade(0xFFFFFFFFu, 0.55f), 12);
    }
    const float d = ui::px(7);
    const unsigned dot = ui::fade(colour, 0.045f);
    // A zero step would never advance the loops below.
    if (d > 0) {
        for (float y = a.y + d / 2; y < b.y; y += d) {
            // y starts half a step down, so the quotient lies midway between integers and small
            // rounding errors cannot change the row. With d = 7 the offsets 3.5, 10.5 and 17.5
            // give rows 0, 1 and 2; odd rows start 3.5 to the right.
            const int row = static_cast<int>((y - a.y) / d);
            for (float x = row % 2 == 0 ? a.x : a.x + d / 2; x < b.x; x += d)
                dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 1, y + 1), dot);
        }
    }
    dl->PopClipRect();
}

void marble_flower(ImDrawList* dl, ImVec2 c, float s, unsigned colour) {
    for (int i = 0; i < 5; ++i) {
        const float angle = i * 1.256637f;
        const ImVec2 d(std::cos(angle), std::sin(angle));
        const ImVec2 n(-std::sin(angle) * s * 0.48f, std::cos(angle) * s * 0.48f);
        const ImVec2 t(c.x + d.x * s * 1.4f, c.y + d.y * s * 1.4f);
        const ImVec2 q(c.x + d.x * s * 0.35f, c.y + d.y * s * 0.35f);
        dl->AddBezierCubic(c, ImVec2(q.x + n.x, q.y + n.y), ImVec2(t.x + n.x / 2, t.y + n.y / 2), t, colour, 1.0f);
        dl->AddBezierCubic(t, ImVec2(t.x - n.x / 2, t.y - n.y / 2), ImVec2(q.x - n.x, q.y - n.y), c, colour, 1.0f);
    }
    dl->AddCircleFilled(c, ui::px(3), colour);
}

namespace {

void plain_backdrop(ImDrawList* dl, ImVec2 v, ImVec2 size, float s) {
    const ui::Palette& p = ui::palette();
    dl->AddRectFilled(v, ImVec2(v.x + s, v.y + size.y), p.sidebar);
    dl->AddRectFilled(ImVec2(v.x + s - 1, v.y), ImVec2(v.x + s, v.y + size.y), p.line);
}

}  // namespace

void paint_backdrop(ImDrawList* dl, ImVec2 v, ImVec2 size, float s, float separator_end) {
    const ui::Palette& p = ui::palette();
    plain_backdrop(dl, v, size, s);
    // Stops one unit short of the sidebar's width so that bubbles and dots leave the edge line
    // uncovered.
    bubbly_backdrop(dl, v, ImVec2(v.x + s - 1, v.y + size.y), p.accent);
    // Both flowers are placed from the bottom edge, so they keep their distance from it when the
    // window's height changes.
    marble_flower(dl, ImVec2(v.x + ui::px(74), v.y + size.y - ui::px(120)), ui::px(48), ui::fade(p.primary, 0.12f));
    marble_flower(dl, ImVec2(v.x + ui::px(175), v.y + size.y - ui::px(220)), ui::px(25), ui::fade(p.accent, 0.20f));
    dl->AddLine(ImVec2(v.x + ui::px(24), v.y + ui::px(92)), ImVec2(v.x + separator_end, v.y + ui::px(92)),
                ui::fade(p.accent, 0.35f), 1.0f);
}

namespace {

// An atlas managed by the backend has _TexData and counts only once its upload is complete;
// otherwise the bare texture ID decides.
bool font_texture_ready() {
    const ImTextureRef ref = ImGui::GetIO().Fonts->TexRef;
    return ref._TexData ? ref._TexData->Status == ImTextureStatus_OK && ref._TexData->TexID != ImTextureID_Invalid
                        : ref._TexID != ImTextureID_Invalid;
}

// Renders the backdrop into the cache's texture; false when that cannot be done.
bool rebuild(BackdropCache& cache, SDL_Renderer* renderer, ImVec2 pos, ImVec2 size, float sidebar, float separator) {
    const ImGuiIO& io = ImGui::GetIO();
    const int w = static_cast<int>(size.x * io.DisplayFramebufferScale.x);
    const int h = static_cast<int>(size.y * io.DisplayFramebufferScale.y);
    if (w <= 0 || h <= 0 || !font_texture_ready()) return false;
    // A texture of the right pixel size is reused. If creation fails, the cache holds null rather
    // than the destroyed pointer.
    if (!cache.texture || cache.texture->w != w || cache.texture->h != h) {
        if (cache.texture) SDL_DestroyTexture(cache.texture);
        cache.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!cache.texture) return false;
        SDL_SetTextureScaleMode(cache.texture, SDL_SCALEMODE_NEAREST);
    }
    // A separate list lets the picture be rendered at once, in the middle of building the frame's
    // own list. It needs its own clip rectangle and the font texture, because solid shapes sample
    // the atlas's white pixel.
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushClipRect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    list.PushTexture(io.Fonts->TexRef);
    paint_backdrop(&list, pos, size, sidebar, separator);

    ImDrawData data;
    data.Valid = true;
    data.CmdLists.push_back(&list);
    data.CmdListsCount = 1;
    data.TotalVtxCount = list.VtxBuffer.Size;
    data.TotalIdxCount = list.IdxBuffer.Size;
    // Maps pos to the texture's top-left corner, wherever the viewport lies.
    data.DisplayPos = pos;
    data.DisplaySize = size;
    data.FramebufferScale = io.DisplayFramebufferScale;
    data.Textures = nullptr;  // the font texture is the main frame's business

    // The previous target is put back after drawing, so the rest of the frame does not land in the
    // cache.
    SDL_Texture* previous = SDL_GetRenderTarget(renderer);
    if (!SDL_SetRenderTarget(renderer, cache.texture)) return false;
    const ImVec4 bg = ImGui::ColorConvertU32ToFloat4(ui::palette().background);
    SDL_SetRenderDrawColorFloat(renderer, bg.x, bg.y, bg.z, 1.0f);
    SDL_RenderClear(renderer);
    ImGui_ImplSDLRenderer3_RenderDrawData(&data, renderer);
    SDL_SetRenderTarget(renderer, previous);
    ++cache.drawn;
    return true;
}

}  // namespace

void BackdropCache::lost(bool device) {
    valid = false;
    // After a mere content loss the texture is kept and refilled by the next rebuild; a null one
    // makes rebuild create another.
    if (device && texture) {
        SDL_DestroyTexture(texture);
        texture = nullptr;
    }
}

void draw_backdrop(BackdropCache& cache, SDL_Window* window, ImDrawList* dl, float sidebar, float separator) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    SDL_Renderer* renderer = window ? SDL_GetRenderer(window) : nullptr;
    const ImVec2 fb = ImGui::GetIO().DisplayFramebufferScale;
    const bool stale = !cache.texture || !cache.valid || cache.width != static_cast<int>(vp->Size.x) ||
                       cache.height != static_cast<int>(vp->Size.y) || cache.scale != ui::scale() ||
                       cache.sidebar != sidebar || cache.framebuffer_scale.x != fb.x ||
                       cache.framebuffer_scale.y != fb.y;
    // The pages cover everything right of the sidebar with their own
    // background, so the picture is the sidebar's strip alone.
    const ImVec2 strip(std::min(sidebar, vp->Size.x), vp->Size.y);
    // The key is recorded only after a successful rebuild, so a failed one leaves the cache stale
    // and is tried again on the next call.
    if (stale && renderer && rebuild(cache, renderer, vp->Pos, strip, sidebar, separator)) {
        cache.width = static_cast<int>(vp->Size.x);
        cache.height = static_cast<int>(vp->Size.y);
        cache.scale = ui::scale();
        cache.sidebar = sidebar;
        cache.framebuffer_scale = fb;
        cache.valid = true;
    } else if (stale && renderer && !font_texture_ready()) {
        // The first frame comes before the font texture the picture is drawn
        // with. Painted straight into it, the picture would cost that frame as
        // much as everything else on it together: it shows the plain colours,
        // and the picture follows with the next frame, through the cache.
        plain_backdrop(dl, vp->Pos, strip, sidebar);
        ui::request_frames(2);
        return;
    } else if (stale) {
        // Reached without a renderer, or when the rebuild failed although the font was ready: the
        // full picture goes into the frame's list, at full cost.
        paint_backdrop(dl, vp->Pos, strip, sidebar, separator);
        return;
    }
    // The list stores only the texture's handle, so the texture must stay alive until this frame
    // has been rendered.
    dl->AddImage(ImTextureRef(static_cast<ImTextureID>(reinterpret_cast<std::intptr_t>(cache.texture))), vp->Pos,
                 ImVec2(vp->Pos.x + strip.x, vp->Pos.y + strip.y));
}
