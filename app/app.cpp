// App construction, predicates and the frame: root window, sidebar and page.
#include "app/app.h"

#include <SDL3/SDL.h>

#include <algorithm>

#include "imgui.h"
#include "launcher/description.h"
#include "ui/ui.h"

namespace {

bool compact() { return ImGui::GetMainViewport()->Size.x / ui::scale() < 760.0f; }

}  // namespace

App::App(SDL_Window* window) : window_(window), description_(&launcher::describe()) {
    if (description_->own_home && description_->has_options) page = extra_pages();
}

App::~App() = default;

bool App::busy() const { return false; }
bool App::any_running() const { return false; }
bool App::ready_for_keys() const { return !any_running(); }
bool App::navigation_paused() const { return any_running(); }
int App::extra_pages() const { return static_cast<int>(description_->pages.size()); }
int App::page_count() const { return extra_pages() + 3; }

App::Own App::own_page(int index) const {
    if (index < extra_pages()) return Own::extra;
    switch (index - extra_pages()) {
        case 0: return Own::game;
        case 1: return Own::options;
        default: return Own::controllers;
    }
}

const char* App::page_label(int index) const {
    switch (own_page(index)) {
        case Own::extra: return description_->pages[static_cast<size_t>(index)].name;
        case Own::game: return "Inicio";
        case Own::options: return description_->options_title;
        case Own::controllers: return "Mandos";
    }
    return "";
}

float App::sidebar_width() const { return ui::px(compact() ? 180 : 220); }

bool App::consume(const SDL_Event& event) {
    if (event.type == SDL_EVENT_GAMEPAD_ADDED && interactive_ && SDL_GetTicks() < 2000) gamepad_ = true;
    return false;
}

bool App::scroll_sidebar(float x, float delta) {
    if (x >= sidebar_width()) return false;
    sidebar_scroll_ = std::max(0.0f, sidebar_scroll_ + delta);
    return true;
}

void App::set_page(const std::string&) {
    // Page names are slot keys; the one slot has an empty key, so no name selects anything.
}

void App::set_interactive() {
    interactive_ = true;
    gamepad_ = SDL_HasGamepad();
}

void App::frame() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::Begin("##root", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    const ui::Palette& p = ui::palette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float s = sidebar_width();
    dl->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + s, vp->Pos.y + vp->Size.y), p.sidebar);
    dl->AddRectFilled(ImVec2(vp->Pos.x + s - 1, vp->Pos.y), ImVec2(vp->Pos.x + s, vp->Pos.y + vp->Size.y), p.line);
    sidebar(vp->Size.y);
    ImGui::SetCursorScreenPos(ImVec2(vp->Pos.x + s, vp->Pos.y));
    page_body(vp->Size.x - s, vp->Size.y);
    ImGui::End();
}

void App::sidebar(float height) {
    const ImVec2 v = ImGui::GetMainViewport()->Pos;
    const ui::Palette& p = ui::palette();
    ImGui::SetCursorScreenPos(ImVec2(v.x + ui::px(24), v.y + ui::px(28)));
    ui::text("Lanternfield", ui::Font::semibold, 17, p.text);
    ImGui::SetCursorScreenPos(ImVec2(v.x + ui::px(24), v.y + ui::px(50)));
    ui::text(description_->brand ? description_->brand : "", ui::Font::regular, 12.5f, p.text_dim);
    ui::gap(4);
    ImGui::SetCursorScreenPos(ImVec2(v.x + ui::px(24), ImGui::GetCursorScreenPos().y));
    ui::text("Version 0.4.0", ui::Font::regular, 11.5f, p.text_faint);
    const float top = std::max(ImGui::GetCursorScreenPos().y - v.y + ui::px(24), ui::px(100));
    const float item = ui::px(compact() ? 140 : 180);
    for (int i = 0; i < page_count(); ++i) {
        ImGui::PushID(i);
        ImGui::SetCursorScreenPos(ImVec2(v.x + ui::px(20), v.y + i * ui::px(38) + top - sidebar_scroll_));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (i == page)
            ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + item, at.y + ui::px(36)), p.control_hover, ui::px(10));
        if (ImGui::InvisibleButton("##row", ImVec2(item, ui::px(36)))) page = i;
        ImGui::SetCursorScreenPos(ImVec2(at.x + ui::px(14), at.y + ui::px(10)));
        ui::text(page_label(i), i == page ? ui::Font::semibold : ui::Font::regular, 14, i == page ? p.text : p.text_dim);
        ImGui::PopID();
    }
    ImGui::SetCursorScreenPos(ImVec2(v.x + ui::px(24), v.y + height - ui::px(36)));
    ui::text("Proyecto independiente", ui::Font::regular, 11.5f, p.text_faint, item);
}

void App::page_body(float width, float height) {
    page = std::clamp(page, 0, page_count() - 1);
    const bool narrow = compact();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui::px(narrow ? 24 : 44), ui::px(narrow ? 26 : 40)));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::palette().background);
    ImGui::BeginChild(ImGui::GetID(page + 100), ImVec2(width, height), ImGuiChildFlags_AlwaysUseWindowPadding | ImGuiChildFlags_NavFlattened,
                      ImGuiWindowFlags_None);
    ui::text(page_label(page), ui::Font::semibold, 26, ui::palette().text);
    ui::gap(40);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}
