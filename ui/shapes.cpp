#include "ui/shapes.h"

#include <algorithm>
#include <cmath>

#include "imgui.h"
#include "imgui_internal.h"

namespace ui {
namespace {

// A quarter disc at centre from angle t0 to t0 + pi/2, with Dear ImGui's
// anti-aliased fringe on the arc only: its straight sides meet the
// rectangles beside it, where a fringe would show as a seam on a
// translucent fill.
void corner(ImDrawList* dl, ImVec2 c, float r, float t0, int n, unsigned colour, bool aa, float fringe) {
    const unsigned clear = colour & ~IM_COL32_A_MASK;
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    const int rim = n + 1;
    dl->PrimReserve(3 * n + (aa ? 6 * n : 0), 1 + rim * (aa ? 2 : 1));
    const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    dl->PrimWriteVtx(c, uv, colour);
    const float inner = aa ? r - fringe / 2 : r, outer = r + fringe / 2;
    for (int i = 0; i < rim; ++i) {
        const float t = t0 + IM_PI / 2 * static_cast<float>(i) / static_cast<float>(n);
        const ImVec2 d(std::cos(t), std::sin(t));
        dl->PrimWriteVtx(ImVec2(c.x + d.x * inner, c.y + d.y * inner), uv, colour);
        if (aa) dl->PrimWriteVtx(ImVec2(c.x + d.x * outer, c.y + d.y * outer), uv, clear);
    }
    const int step = aa ? 2 : 1;
    for (int i = 0; i < n; ++i) {
        const auto in0 = static_cast<ImDrawIdx>(base + 1 + i * step), in1 = static_cast<ImDrawIdx>(in0 + step);
        dl->PrimWriteIdx(base);
        dl->PrimWriteIdx(in0);
        dl->PrimWriteIdx(in1);
        if (!aa) continue;
        const auto out0 = static_cast<ImDrawIdx>(in0 + 1), out1 = static_cast<ImDrawIdx>(in1 + 1);
        dl->PrimWriteIdx(in0);
        dl->PrimWriteIdx(out0);
        dl->PrimWriteIdx(out1);
        dl->PrimWriteIdx(in0);
        dl->PrimWriteIdx(out1);
        dl->PrimWriteIdx(in1);
    }
}

}  // namespace

void fill_rounded(ImDrawList* dl, const ImVec2& a, const ImVec2& b, unsigned colour, float radius) {
    if ((colour & IM_COL32_A_MASK) == 0) return;
    // Dear ImGui's own limit, so the shape is the one AddRectFilled draws.
    const float r = std::min({radius, std::fabs(b.x - a.x) * 0.5f - 1.0f, std::fabs(b.y - a.y) * 0.5f - 1.0f});
    if (r < 0.5f) {
        dl->AddRectFilled(a, b, colour);
        return;
    }
    dl->AddRectFilled(ImVec2(a.x, a.y + r), ImVec2(b.x, b.y - r), colour);
    dl->AddRectFilled(ImVec2(a.x + r, a.y), ImVec2(b.x - r, a.y + r), colour);
    dl->AddRectFilled(ImVec2(a.x + r, b.y - r), ImVec2(b.x - r, b.y), colour);
    const int n = std::max(2, dl->_CalcCircleAutoSegmentCount(r) / 4);
    const bool aa = (dl->Flags & ImDrawListFlags_AntiAliasedFill) != 0;
    const float fringe = dl->_FringeScale;
    corner(dl, ImVec2(a.x + r, a.y + r), r, IM_PI, n, colour, aa, fringe);
    corner(dl, ImVec2(b.x - r, a.y + r), r, 1.5f * IM_PI, n, colour, aa, fringe);
    corner(dl, ImVec2(b.x - r, b.y - r), r, 0.0f, n, colour, aa, fringe);
    corner(dl, ImVec2(a.x + r, b.y - r), r, 0.5f * IM_PI, n, colour, aa, fringe);
}

}  // namespace ui
