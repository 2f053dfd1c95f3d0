// The shortcuts card. Each row starts its work on a thread of its own and
// shows what came of it once it is done; a press while work runs is not taken.
#include "app/pages/shortcuts_card.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/folders.h"
#include "app/pages/rows.h"
#include "app/pages/shortcut_buttons.h"
#include "app/steam_entry.h"
#include "app/targets.h"
#include "platform/process.h"
#include "platform/text_path.h"
#include "imgui.h"
#include "ui/widgets.h"

namespace pages {
namespace {

struct CardState {
    // Steam: the run under way and what the last one came to.
    std::future<SteamOutcome> steam_job;
    bool steam_adding = false;
    std::optional<SteamOutcome> steam_last;
};

CardState& state() {
    static std::shared_ptr<CardState> s = std::make_shared<CardState>();
    return *s;
}

template <class Work>
std::future<SteamOutcome> start(Work work) {
    try {
        return std::async(std::launch::async, work);
    } catch (...) {
        // No thread to be had: the work is bounded, so it is done here.
        std::promise<SteamOutcome> done;
        done.set_value(work());
        return done.get_future();
    }
}

void lines(float width, const SteamOutcome& o) {
    const ui::Palette& p = ui::palette();
    const float x = ImGui::GetCursorScreenPos().x;
    ui::text(o.summary.c_str(), ui::Font::regular, 13, o.ok ? p.success : p.danger, width);
    for (const std::string& line : o.accounts) {
        ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y + ui::px(2)));
        ui::text(line.c_str(), ui::Font::regular, 12.5f, p.text_dim, width);
    }
}

}  // namespace

void steam_row(float width) {
    CardState& s = state();
    bool news = false;
    if (s.steam_job.valid() && s.steam_job.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        s.steam_last = s.steam_job.get();
        news = true;
    }
    const bool running = s.steam_job.valid();
    if (running) ui::request_frames(2);

    const ui::Palette& p = ui::palette();
    setting_row("Steam",
                "Marble Wars en tu biblioteca de Steam, también en el modo Juego del Steam Deck: se abre sin el "
                "launcher (--play), con imágenes del título de tu disco. Cierra Steam antes.",
                width, 0, 0, nullptr);
    const ImVec2 c = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(c.x + ui::px(18), c.y - ui::px(2)));
    if (ui::button("Añadir a Steam", ui::Kind::primary, 0, !running, 36)) {
        s.steam_adding = true;
        s.steam_job = start([] { return add_to_steam(steam_job_for_this_launcher()); });
    }
    ImGui::SameLine(0, ui::px(10));
    if (ui::button("Quitar de Steam", ui::Kind::secondary, 0, !running, 36)) {
        s.steam_adding = false;
        s.steam_job = start([] { return remove_from_steam(steam_job_for_this_launcher()); });
    }
    const float text_width = width - ui::px(36);
    ImGui::SetCursorScreenPos(ImVec2(c.x + ui::px(18), ImGui::GetCursorScreenPos().y + ui::px(10)));
    if (s.steam_job.valid()) {
        ui::text(s.steam_adding ? "Añadiendo a Steam…" : "Quitando de Steam…", ui::Font::regular, 13, p.text_dim,
                 text_width);
    } else if (s.steam_last) {
        lines(text_width, *s.steam_last);
        // The answer to a press shows even when the card sits at the page's foot.
        if (news) ImGui::SetScrollHereY(1.0f);
    }
    ImGui::SetCursorScreenPos(ImVec2(c.x, ImGui::GetCursorScreenPos().y + ui::px(12)));
    ImGui::Dummy(ImVec2(width, 0));
}

void shortcuts_card(float width) {
    ui::gap(24);
    section("ACCESOS DIRECTOS");
    layout::Card card = layout::Card::begin(width);
    // The system's own shortcuts (menu entry, or Desktop and Start-menu links).
    const std::filesystem::path folder = launcher_folder();
    draw_shortcut_buttons(width, {folder, platform::program_in(folder, "lanternfield")});
    separator(width);
    steam_row(width);
    card.end();
}

bool shortcuts_busy() { return shortcut_buttons_busy() || state().steam_job.valid(); }

void shortcuts_shutdown() {
    CardState& s = state();
    if (s.steam_job.valid()) s.steam_job.wait();
}

}  // namespace pages
