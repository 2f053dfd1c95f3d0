// The shortcut row: its button starts launcher::add_shortcuts on a worker,
// and the row shows the line it gave back until the next press.
#include "app/pages/shortcut_buttons.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "app/pages/rows.h"
#include "imgui.h"
#include "launcher/shortcuts.h"
#include "ui/widgets.h"

namespace pages {
namespace {

struct ShortcutState {
    // The press being carried out, if any.
    std::future<launcher::ShortcutOutcome> job;
    // What the last finished one said, and whether no frame has shown it yet.
    launcher::ShortcutOutcome last;
    bool unseen = false;
};

ShortcutState& state() {
    static std::shared_ptr<ShortcutState> s = std::make_shared<ShortcutState>();
    return *s;
}

// Picks up a finished press without waiting; true when one was.
bool collect(ShortcutState& s) {
    if (!s.job.valid() || s.job.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    s.last = s.job.get();
    return true;
}

}  // namespace

bool shortcut_buttons_busy() {
    ShortcutState& s = state();
    if (collect(s)) s.unseen = true;
    return s.job.valid();
}

void draw_shortcut_buttons(float width, const platform::ShortcutTarget& target) {
    ShortcutState& s = state();
    // A press picked up by the busy check is news to this frame as well.
    const bool news = collect(s) || s.unseen;
    s.unseen = false;
    const bool running = s.job.valid();
    if (running) ui::request_frames(2);
    const launcher::ShortcutTexts texts = launcher::shortcut_texts();
    ImGui::PushID("shortcuts");
    setting_row(texts.title, texts.detail, width, 150, 36, [&] {
        if (ui::button(texts.button, ui::Kind::secondary, 150, !running, 36)) {
            s.last = {};
            s.job = std::async(std::launch::async, [target] { return launcher::add_shortcuts(target); });
            ui::request_frames(2);
        }
    });
    if (!s.last.line.empty()) {
        const ui::Palette& p = ui::palette();
        const ImVec2 c = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(c.x + ui::px(18), c.y));
        ui::text(s.last.line.c_str(), ui::Font::regular, 12.5f, s.last.ok ? p.text_dim : p.danger,
                 width - ui::px(36));
        ui::gap(14);
        // The answer to a press shows even when the row sits at the page's foot.
        if (news) ImGui::SetScrollHereY(1.0f);
    }
    ImGui::PopID();
}

}  // namespace pages
