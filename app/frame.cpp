// The frame: each slot's watch, keyboard and gamepad navigation, the root
// window with its backdrop, the sidebar and the current page; and the event
// hook for dropped files, gamepads and binding capture (the capture itself is
// the controllers page's).
#include <algorithm>
#include <cmath>
#include <system_error>

#include "app/app.h"
#include "app/backdrop.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "platform/files.h"
#include "platform/text_path.h"
#include "ui/shapes.h"
#include "ui/widgets.h"

namespace {

// The viewport is in real pixels, so it is divided by the UI scale before the test: 1400 pixels at
// scale 2 is 700 logical, which is compact.
bool compact() { return compact_layout(ImGui::GetMainViewport()->Size.x / ui::scale()); }
// Already scaled, unlike item_width() below, which stays in logical units and goes through
// ui::px() wherever pixels are needed.
float sidebar_width() { return ui::px(compact() ? 180 : 220); }
float item_width() { return compact() ? 140 : 180; }

// Relies on ImGui's gamepad keys being one contiguous enum range; stick directions count as keys
// too, so a tilted stick is "held".
bool any_gamepad_held() {
    for (int k = ImGuiKey_GamepadStart; k <= ImGuiKey_GamepadRStickDown; ++k)
        if (ImGui::IsKeyDown(static_cast<ImGuiKey>(k))) return true;
    return false;
}

}  // namespace

bool compact_layout(float logical_width) { return logical_width < 760.0f; }

// A non-empty ready_file means the launch is still unconfirmed. While the game runs without having
// reported ready, nothing happens and the next frame asks again.
void App::watch(Slot& s) {
    if (!s.ready_file.empty()) {
        const bool running = s.process.running();
        platform::FileRefusal why;
        if (running && recomp::LaunchReady(s.ready_file)) {
            platform::remove_file(launcher::path_from_utf8(s.ready_file), why);
            // Clearing the name ends the wait; otherwise a further quit event would be pushed on
            // every later frame.
            s.ready_file.clear();
            SDL_Event quit{};
            quit.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&quit);
        } else if (!running) {
            platform::remove_file(launcher::path_from_utf8(s.ready_file), why);
            s.ready_file.clear();
            const std::string crash = launcher::crash_message("El juego", s.process.exit_status());
            s.play_message = crash.empty() ? "El juego terminó antes de abrir correctamente (código " +
                                                 platform::exit_code_text(s.process.exit_status()) + "). " +
                                                 s.log_note
                                           : crash + " " + s.log_note;
        }
    }
    // was_running holds the previous frame's answer, so this block runs once, on the frame where
    // the end of the game is noticed.
    if (s.was_running && !s.process.running()) {
        s.settings.load();  // the game may have changed them
        note_unreadable_files();
        // Asks navigation() to show the focus again for a player holding a gamepad.
        gamepad_ = interactive_ && SDL_HasGamepad();
        s.was_running = false;
    }
    s.was_running = s.process.running();
}

void App::watch_games() {
    for (auto& s : slots_) watch(*s);
}

// navigation() must come before the drawing: it sets focus_sidebar_ and enter_page_, which
// sidebar() and page_body() use up in the same frame. The sidebar goes before the page because
// page_body() reads the sidebar_focused_ it has just worked out.
void App::frame() {
    retry_held_saves();
    watch_games();
    navigation();

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // The loop clears the screen to the background colour before drawing; the
    // same colour over the whole window again would only cost a blended fill
    // of every pixel, which the software renderer pays on each frame.
    ImGui::SetNextWindowBgAlpha(0.0f);
    ImGui::Begin("##root", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    const float s = sidebar_width();
    draw_backdrop(*backdrop_, window_, ImGui::GetWindowDrawList(), s, ui::px(compact() ? 156 : 196));
    sidebar(vp->Size.y);
    ImGui::SetCursorScreenPos(ImVec2(vp->Pos.x + s, vp->Pos.y));
    page_body(vp->Size.x - s, vp->Size.y);
    ImGui::End();
    // Taken after drawing, so navigation() and the stick scrolling see last frame's answer. The
    // Escape that closes a popup therefore still counts as the popup's and does not also move the
    // focus to the sidebar.
    popup_open_ = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// False means x lies right of the sidebar and nothing was scrolled. The offset may leave its range
// here; sidebar() clamps it when it next draws.
bool App::scroll_sidebar(float x, float delta) {
    if (x - ImGui::GetMainViewport()->Pos.x >= sidebar_width()) return false;
    sidebar_scroll_ += delta;
    scrolled_for_ = page;
    return true;
}

void App::sidebar(float height) {
    const ImVec2 v = ImGui::GetMainViewport()->Pos;
    const ui::Palette& p = ui::palette();
    ImGuiContext& g = *GImGui;
    ImGui::SetCursorScreenPos(ImVec2(v.x + ui::px(24), v.y + ui::px(28)));
    ui::text("Lanternfield", ui::Font::semibold, 17, p.text);
    ImGui::SetCursorScreenPos(ImVec2(v.x + ui::px(24), v.y + ui::px(50)));
    ui::text(description_->brand ? description_->brand : "", ui::Font::regular, 12.5f, p.text_dim);
    ui::gap(4);
    ImGui::SetCursorScreenPos(ImVec2(v.x + ui::px(24), ImGui::GetCursorScreenPos().y));
    ui::text("Version " LANTERN_VERSION, ui::Font::regular, 11.5f, p.text_faint);

    const float top = std::max(ImGui::GetCursorScreenPos().y - v.y + ui::px(24), ui::px(100));
    const float pitch = ui::px(38), row_h = ui::px(36);
    const float bottom = height - ui::px(56), clip_top = top - ui::px(4);
    // How far the last row, plus a small margin, reaches below the visible area; zero or less when
    // all rows fit. At scale 1 with ten pages, top 100 and height 480: 4 + 36 + 9 * 38 + 100 =
    // 482, less bottom 424, gives 58.
    const float max_scroll = (ui::px(4) + row_h + (page_count() - 1) * pitch + top) - bottom;

    // Scrolling: the wheel over the sidebar, or keep the focused or current row in view.
    const ImGuiIO& io = ImGui::GetIO();
    const bool over = io.MousePos.x - v.x < sidebar_width() && ImGui::IsWindowHovered();
    if (over && max_scroll > 0 && io.MouseWheel != 0) {
        sidebar_scroll_ -= io.MouseWheel * pitch;
        scrolled_for_ = page;
    } else {
        const int row = sidebar_focused_ && ui::focus_shown() && focused_item_ >= 0 ? focused_item_ : page;
        // Acts only when the row has changed since the last adjustment, so a row the player has
        // wheeled out of view is not pulled straight back.
        if (row != scrolled_for_) {
            const float row_top = row * pitch + top;
            // The first line reveals a row hidden above, the second one hidden below. With the
            // figures above, row 9 starts at 442, so an offset of 0 becomes 442 + 36 - 424 = 54.
            sidebar_scroll_ = std::min(sidebar_scroll_, row_top - clip_top);
            sidebar_scroll_ = std::max(sidebar_scroll_, row_top + row_h - bottom);
        }
        scrolled_for_ = row;
    }
    sidebar_scroll_ = max_scroll > 0 ? std::clamp(sidebar_scroll_, 0.0f, max_scroll) : 0.0f;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::PushClipRect(ImVec2(v.x, v.y + clip_top), ImVec2(v.x + sidebar_width() - 1, v.y + bottom), true);
    // The animation runs on the unscrolled position and the offset is subtracted afterwards, so
    // the highlight stays with its row while the list scrolls.
    const float marker = ui::animate(ImGui::GetID("nav-indicator"), page * pitch + top, 18);
    ui::fill_rounded(dl, ImVec2(v.x + ui::px(20), v.y + marker - sidebar_scroll_),
                     ImVec2(v.x + ui::px(20) + ui::px(item_width()), v.y + marker - sidebar_scroll_ + row_h),
                     p.control_hover, ui::px(10));

    // Fixed for the whole loop because a click or a focus move changes page midway. With page
    // itself, clicking row 1 while on page 3 would leave no row selected in this pass.
    const int current_page = page;
    bool any_focused = false;
    for (int i = 0; i < page_count(); ++i) {
        ImGui::PushID(i);
        ImGui::SetCursorScreenPos(ImVec2(v.x + ui::px(20), v.y + i * pitch + top - sidebar_scroll_));
        const bool selected = i == current_page;
        if (ui::nav_item(pages_[static_cast<size_t>(i)].name.c_str(), selected, item_width(), selected || sidebar_focused_)) page = i;
        const ImGuiID id = ImGui::GetItemID();
        if (g.NavId == id && g.NavWindow == ImGui::GetCurrentWindow()) {
            focused_item_ = i;
            any_focused = true;
            // sidebar_focused_ and last_nav_id_ still hold last frame's values here. Focus that
            // has just arrived from the page thus does not switch pages; a move from one row to
            // another does.
            if (id != last_nav_id_ && sidebar_focused_ && ui::focus_shown()) page = i;  // moving the focus switches pages
        }
        if (selected && focus_sidebar_) {
            ui::focus_item();
            focus_sidebar_ = false;
        }
        ImGui::PopID();
    }
    ImGui::PopClipRect();

    // Whole pixels, at least one: scale 1.5 gives 1, scale 2 gives 2. The lines appear just at an
    // edge with more rows beyond it.
    const float t = std::max(1.0f, std::floor(ui::scale()));
    if (sidebar_scroll_ > 0)
        dl->AddRectFilled(ImVec2(v.x, v.y + clip_top), ImVec2(v.x + sidebar_width(), v.y + clip_top + t), p.line);
    if (sidebar_scroll_ < max_scroll)
        dl->AddRectFilled(ImVec2(v.x, v.y + bottom), ImVec2(v.x + sidebar_width(), v.y + bottom + t), p.line);

    sidebar_focused_ = any_focused;
    if (!any_focused) focused_item_ = -1;
    last_nav_id_ = g.NavId;

    ImGui::SetCursorScreenPos(ImVec2(v.x + ui::px(24), v.y + height - ui::px(36)));
    ui::text("Proyecto independiente", ui::Font::regular, 11.5f, p.text_faint, ui::px(item_width()));
}

void App::page_body(float width, float height) {
    page = std::clamp(page, 0, page_count() - 1);
    const bool narrow = compact();
    const float pad_x = ui::px(narrow ? 24 : 44), pad_y = ui::px(narrow ? 26 : 40);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pad_x, pad_y));
    // No background of its own: the screen is cleared to the background
    // colour and the backdrop stays left of the page.
    ImGui::BeginChild(static_cast<ImGuiID>(page + 100), ImVec2(width, height),
                      ImGuiChildFlags_AlwaysUseWindowPadding | ImGuiChildFlags_NavFlattened);
    // While the sidebar has the focus, Up and Down stay in the sidebar: a page
    // item level with the next row would otherwise score closer than the row
    // and take the focus. Right enters the page through the request below, and
    // Ctrl+F through the search box's own request.
    const bool sidebar_only = sidebar_focused_ && !enter_page_ && !search_requested();
    // The condition is kept in a variable so that the pop after the page is drawn matches this
    // push, even if drawing changes the state it came from.
    if (sidebar_only) ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    // The request has to be made before the page's items are drawn, since it applies to the next
    // one.
    if (enter_page_) {
        ImGui::SetScrollY(0);
        ui::focus_next_item();
        enter_page_ = false;
    }
    const ImGuiIO& io = ImGui::GetIO();
    // Down minus up, so positive scrolls down. Multiplying by the frame time keeps the speed
    // independent of frame rate: half tilt over 1/60 s moves about 9 pixels.
    const float d = ImGui::GetKeyData(ImGuiKey_GamepadRStickDown)->AnalogValue -
                    ImGui::GetKeyData(ImGuiKey_GamepadRStickUp)->AnalogValue;
    if (d != 0 && !popup_open_)
        ImGui::SetScrollY(std::clamp(ImGui::GetScrollY() + 1100 * d * io.DeltaTime, 0.0f, ImGui::GetScrollMaxY()));

    // At scale 1 a 1200-pixel window leaves 980 beside the sidebar and 892 inside the padding,
    // capped to 720; a 740-pixel one gets 560 - 48 = 512.
    const float content = std::min(width - 2 * pad_x, ui::px(720));
    current_ = 0;
    file_notes_section(content);
    pages_[static_cast<size_t>(page)].draw(*this, content);
    ui::gap(40);
    if (sidebar_only) ImGui::PopItemFlag();
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

void App::file_notes_section(float width) {
    if (file_notes_.empty()) return;
    for (const std::string& note : file_notes_) {
        ui::text(note.c_str(), ui::Font::regular, 14, ui::palette().danger, width);
        ui::gap(6);
    }
    ui::gap(12);
}

// Left and Right are settled over two frames: the press is noted in one, and the next looks at
// where ImGui has put the focus before acting.
void App::navigation() {
    ImGuiContext& g = *GImGui;
    if (any_gamepad_held()) {
        // Keeps frames coming while something is held, so that the release is noticed even when
        // nothing else happens.
        ui::request_frames(2);
    } else if (capture_index_ < 0 && wait_release_) {
        wait_release_ = false;
        ui::show_focus();
    }
    // Stays pending until ImGui has a focused item, as there is nothing to show before that.
    if (gamepad_ && g.NavId != 0) {
        ui::show_focus();
        gamepad_ = false;
        initial_focus_ = first_focus_ ? g.NavId : 0;
        first_focus_ = false;
    }
    // Arrow keys belong to the text field while it is being edited, so pending moves are dropped.
    if (ImGui::GetIO().WantTextInput) {
        left_from_ = 0;
        enter_page_ = enter_page_next_ = false;
        return;
    }
    bool to_sidebar = false;
    // If the focus is still on the item where Left was pressed, nothing lay to its left, and the
    // sidebar takes it. With two buttons side by side, Left on the right-hand one merely moves to
    // its neighbour.
    if (left_from_ != 0 && left_from_ == g.NavId) to_sidebar = !sidebar_focused_;
    left_from_ = 0;
    enter_page_ = enter_page_next_ && sidebar_focused_;
    enter_page_next_ = false;

    // The keys have another use in these states. Returning here also discards a move to the
    // sidebar found just above.
    if (capture_index_ >= 0 || wait_release_ || any_running() || popup_open_) {
        enter_page_ = false;
        return;
    }
    const bool repeat = true;
    if (sidebar_focused_ && ui::focus_shown() &&
        (ImGui::IsKeyPressed(ImGuiKey_RightArrow, repeat) || ImGui::IsKeyPressed(ImGuiKey_GamepadDpadRight, repeat) ||
         ImGui::IsKeyPressed(ImGuiKey_GamepadLStickRight, repeat))) {
        enter_page_next_ = true;
        ui::request_frames(3);
    }
    if (to_sidebar) focus_sidebar_ = true;
    if (ui::focus_shown() &&
        (ImGui::IsKeyPressed(ImGuiKey_LeftArrow, repeat) || ImGui::IsKeyPressed(ImGuiKey_GamepadDpadLeft, repeat) ||
         ImGui::IsKeyPressed(ImGuiKey_GamepadLStickLeft, repeat))) {
        left_from_ = g.NavId;
        ui::request_frames(3);
    }
    // Pressing both shoulders in one frame cancels out, and the clamp stops at the first and last
    // page instead of wrapping round.
    const int shoulder = (ImGui::IsKeyPressed(ImGuiKey_GamepadR1, false) ? 1 : 0) -
                         (ImGui::IsKeyPressed(ImGuiKey_GamepadL1, false) ? 1 : 0);
    if (shoulder != 0) {
        page = std::clamp(page + shoulder, 0, page_count() - 1);
        focus_sidebar_ = true;
    }
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false))
        focus_sidebar_ = true;
}

// True means the event is used up. Binding capture gets the first look, so a press meant for a
// binding does nothing else here.
bool App::consume(const SDL_Event& e) {
    if (capture_index_ >= 0 && capture(e)) return true;
    if (e.type == SDL_EVENT_RENDER_TARGETS_RESET || e.type == SDL_EVENT_RENDER_DEVICE_RESET) {
        const bool device = e.type == SDL_EVENT_RENDER_DEVICE_RESET;
        backdrop_->lost(device);
        // A target reset loses only the contents of render targets; a device reset loses the
        // textures as well, so the title's must go too.
        if (device) title_texture_lost();
        return false;
    }
    // SDL also reports gamepads already connected at start-up as added. The two-second limit takes
    // those in, while one plugged in later does not bring up the focus.
    if (e.type == SDL_EVENT_GAMEPAD_ADDED && interactive_ && SDL_GetTicks() < 2000) gamepad_ = true;
    if (e.type == SDL_EVENT_WINDOW_FOCUS_GAINED) reload_changed_files();
    if (e.type == SDL_EVENT_DROP_FILE && e.drop.data) {
        // Without options the file is ignored, yet the drop still counts as handled.
        if (description_->has_options) {
            use_game_file(0, e.drop.data);
            page = page_index(Own::game);
        }
        return true;
    }
    return false;
}
