// Dear ImGui frames without a window or a renderer, for tests of what widgets
// and pages draw and do: a context with the launcher's fonts and style, and
// one frame drawn in a window that fills the display.
#pragma once
#include <functional>

#include "imgui.h"
#include "ui/ui.h"

namespace testing_support {

// A context of the given display size with the launcher's fonts and style,
// and no settings file.
inline void open_headless_context(ImVec2 display, ImGuiConfigFlags flags = 0) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display;
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.ConfigFlags |= flags;
    ui::load_fonts();
    ui::apply_style(1.0f);
}

// One frame of 1/60 s with body drawn at (10, 10) in the undecorated window
// named window, which fills the display.
inline void headless_frame(const char* window, const std::function<void()>& body) {
    ui::begin_frame(1.0f / 60);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin(window, nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    body();
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::End();
    ImGui::Render();
    // No renderer: textures are marked uploaded so the atlas keeps working.
    for (ImTextureData* t : ImGui::GetPlatformIO().Textures)
        if (t->Status == ImTextureStatus_WantCreate) {
            t->SetTexID(static_cast<ImTextureID>(1));
            t->SetStatus(ImTextureStatus_OK);
        } else if (t->Status != ImTextureStatus_OK && t->Status != ImTextureStatus_Destroyed) {
            t->SetStatus(ImTextureStatus_OK);
        }
}

}  // namespace testing_support
