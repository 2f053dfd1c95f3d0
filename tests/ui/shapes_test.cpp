// The rounded fill: the shape Dear ImGui's AddRectFilled draws, every pixel
// inside covered once (a translucent fill shows no seams), and triangles a
// software rasteriser walks at the cost of the area.
#include "ui/shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "imgui.h"
#include "imgui_internal.h"

namespace {

struct Shape {
    ImVec2 a, b;
    float radius;
};

struct Fill : ::testing::TestWithParam<Shape> {
    ImGuiContext* context = nullptr;
    // Inside a frame, where draw lists have the style's anti-aliasing and
    // circle tessellation.
    void SetUp() override {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.IniFilename = nullptr;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        ImGui::NewFrame();
    }
    void TearDown() override {
        ImGui::EndFrame();
        ImGui::DestroyContext(context);
    }
};

struct Box {
    float x0, y0, x1, y1;
    float area() const { return (x1 - x0) * (y1 - y0); }
    bool operator==(const Box&) const = default;
};

Box box_of(const ImDrawVert& v0, const ImDrawVert& v1, const ImDrawVert& v2) {
    return {std::min({v0.pos.x, v1.pos.x, v2.pos.x}), std::min({v0.pos.y, v1.pos.y, v2.pos.y}),
            std::max({v0.pos.x, v1.pos.x, v2.pos.x}), std::max({v0.pos.y, v1.pos.y, v2.pos.y})};
}

float twice_area(const ImDrawVert& v0, const ImDrawVert& v1, const ImDrawVert& v2) {
    return std::fabs((v1.pos.x - v0.pos.x) * (v2.pos.y - v0.pos.y) - (v1.pos.y - v0.pos.y) * (v2.pos.x - v0.pos.x));
}

// What SDL's software renderer walks for a list: each triangle's bounding
// box, but two triangles in a row that make an axis-aligned rectangle are
// filled as that rectangle.
float walked_area(const ImDrawList& list) {
    float walked = 0;
    const auto vtx = [&](int i) -> const ImDrawVert& { return list.VtxBuffer[list.IdxBuffer[i]]; };
    for (int i = 0; i < list.IdxBuffer.Size; i += 3) {
        const Box b = box_of(vtx(i), vtx(i + 1), vtx(i + 2));
        walked += b.area();
        if (i + 5 < list.IdxBuffer.Size && b == box_of(vtx(i + 3), vtx(i + 4), vtx(i + 5)) &&
            twice_area(vtx(i), vtx(i + 1), vtx(i + 2)) == b.area() &&
            twice_area(vtx(i + 3), vtx(i + 4), vtx(i + 5)) == b.area())
            i += 3;
    }
    return walked;
}

float cross(ImVec2 o, ImVec2 p, ImVec2 q) { return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x); }

// Degenerate triangles cover nothing.
bool inside(ImVec2 p, ImVec2 t0, ImVec2 t1, ImVec2 t2) {
    if (std::fabs(cross(t0, t1, t2)) < 1e-6f) return false;
    const float d0 = cross(t0, t1, p), d1 = cross(t1, t2, p), d2 = cross(t2, t0, p);
    const bool neg = d0 < 0 || d1 < 0 || d2 < 0, pos = d0 > 0 || d1 > 0 || d2 > 0;
    return !(neg && pos);
}

// Signed distance from p to the rounded rectangle's outline (negative inside).
float distance(ImVec2 p, const Shape& s, float r) {
    const ImVec2 c((s.a.x + s.b.x) / 2, (s.a.y + s.b.y) / 2);
    const float hx = (s.b.x - s.a.x) / 2 - r, hy = (s.b.y - s.a.y) / 2 - r;
    const float qx = std::fabs(p.x - c.x) - hx, qy = std::fabs(p.y - c.y) - hy;
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
}

TEST_P(Fill, CoversTheRoundedRectangleOnceAtTheCostOfItsArea) {
    const Shape s = GetParam();
    const unsigned colour = IM_COL32(200, 100, 50, 60);
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    ASSERT_TRUE(list.Flags & ImDrawListFlags_AntiAliasedFill);
    ui::fill_rounded(&list, s.a, s.b, colour, s.radius);
    ASSERT_EQ(list.IdxBuffer.Size % 3, 0);
    const float ours = walked_area(list);

    ImDrawList imgui(ImGui::GetDrawListSharedData());
    imgui._ResetForNewFrame();
    imgui.Flags = list.Flags;
    imgui.PushClipRectFullScreen();
    imgui.AddRectFilled(s.a, s.b, colour, s.radius);
    const float area = (s.b.x - s.a.x) * (s.b.y - s.a.y);
    // A card: 1.3 times its area against Dear ImGui's 6 times.
    EXPECT_LT(ours, 1.4f * area + 16) << "triangles a rasteriser walks far beyond the shape";
    EXPECT_LE(ours, walked_area(imgui));

    const float r = std::max(0.0f, std::min({s.radius, (s.b.x - s.a.x) * 0.5f - 1, (s.b.y - s.a.y) * 0.5f - 1}));

    for (float y = s.a.y - 3; y <= s.b.y + 3; y += 0.5f) {
        for (float x = s.a.x - 3; x <= s.b.x + 3; x += 0.5f) {
            // Off every edge and diagonal the shapes have, where two
            // triangles sharing an edge would both count.
            const ImVec2 p(x + 0.2371f, y + 0.3119f);
            const float d = distance(p, s, r);
            int solid = 0, fringe = 0;
            for (int i = 0; i < list.IdxBuffer.Size; i += 3) {
                const ImDrawVert* v[3] = {&list.VtxBuffer[list.IdxBuffer[i]], &list.VtxBuffer[list.IdxBuffer[i + 1]],
                                          &list.VtxBuffer[list.IdxBuffer[i + 2]]};
                if (!inside(p, v[0]->pos, v[1]->pos, v[2]->pos)) continue;
                const bool opaque = v[0]->col == colour && v[1]->col == colour && v[2]->col == colour;
                (opaque ? solid : fringe) += 1;
            }
            if (d < -1.0f) {
                ASSERT_EQ(solid, 1) << "at " << p.x << "," << p.y << " fringe " << fringe << " vtx " << list.VtxBuffer.Size;
                ASSERT_EQ(fringe, 0) << "at " << p.x << "," << p.y;
            } else if (d > 1.0f) {
                ASSERT_EQ(solid + fringe, 0) << "at " << p.x << "," << p.y << " solid " << solid << " vtx " << list.VtxBuffer.Size;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Fill,
                         ::testing::Values(Shape{{10, 10}, {210, 90}, 26},    // a card
                                           Shape{{5, 5}, {125, 41}, 18},      // a pill: radius past half the height
                                           Shape{{3.5f, 7.5f}, {60.5f, 30}, 8},  // off the pixel grid
                                           Shape{{0, 0}, {40, 40}, 0},        // no rounding
                                           Shape{{0, 0}, {3, 3}, 10}));       // too small to round

}  // namespace
