// The frame fingerprint decides whether an idle frame is painted: any change
// to what would be drawn must change it, or the screen keeps a stale picture.
#include "app/frame_hash.h"

#include <gtest/gtest.h>

#include <set>

#include "imgui.h"
#include "imgui_internal.h"

namespace {

struct FrameHash : ::testing::Test {
    ImGuiContext* context = nullptr;
    void SetUp() override {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(640, 480);
        io.IniFilename = nullptr;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("window");
        ImGui::TextUnformatted("Marble Wars");
        ImGui::Button("Jugar");
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(20, 20), ImVec2(300, 120), IM_COL32(200, 100, 50, 60), 12);
        ImGui::End();
        ImGui::Render();
    }
    void TearDown() override { ImGui::DestroyContext(context); }
};

TEST_F(FrameHash, EveryBitOfWhatIsDrawnCounts) {
    ImDrawData& data = *ImGui::GetDrawData();
    ASSERT_GT(data.CmdListsCount, 0);
    const std::uint64_t shown = frame_hash(data);
    EXPECT_EQ(frame_hash(data), shown) << "the same frame, the same fingerprint";

    std::set<std::uint64_t> seen{shown};
    int flips = 0;
    for (ImDrawList* list : data.CmdLists) {
        // Each byte of the first and last vertices and indices, and bytes spread
        // through the rest: positions, texture coordinates and colours alike.
        for (auto [bytes, size] : {std::pair<unsigned char*, int>{reinterpret_cast<unsigned char*>(list->VtxBuffer.Data),
                                                                    list->VtxBuffer.size_in_bytes()},
                                   {reinterpret_cast<unsigned char*>(list->IdxBuffer.Data), list->IdxBuffer.size_in_bytes()}}) {
            for (int i = 0; i < size; i += (i < 48 || i >= size - 48) ? 1 : 37) {
                for (unsigned char bit : {0x01, 0x80}) {
                    bytes[i] ^= bit;
                    EXPECT_TRUE(seen.insert(frame_hash(data)).second) << "byte " << i << " of " << size;
                    bytes[i] ^= bit;
                    ++flips;
                }
            }
        }
        list->CmdBuffer[0].ClipRect.z -= 1;
        EXPECT_NE(frame_hash(data), shown) << "a clip rectangle";
        list->CmdBuffer[0].ClipRect.z += 1;
    }
    EXPECT_GT(flips, 200);
    EXPECT_EQ(frame_hash(data), shown);
}

}  // namespace
