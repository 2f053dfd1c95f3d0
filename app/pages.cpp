// The built-in pages. The game page carries the Play button; the options and
// controllers pages show their titles until their content arrives.
#include "app/app.h"
#include "imgui.h"
#include "ui/widgets.h"

void App::game_page(float width) {
    const ui::Palette& p = ui::palette();
    ui::text("Marble Wars", ui::Font::semibold, 28, p.text);
    if (description_->home_text) {
        ui::gap(8);
        ui::text(description_->home_text, ui::Font::regular, 15, p.text_dim, std::min(width, ui::px(620)));
    }
    ui::gap(18);
    play_button(0, width);
    ui::gap(16);
    if (description_->home) description_->home(context(width / ui::scale()));
}

void App::placeholder_page(const char* title, const char* text, float width) {
    const ui::Palette& p = ui::palette();
    ui::text(title ? title : "", ui::Font::semibold, 28, p.text);
    if (text) {
        ui::gap(8);
        ui::text(text, ui::Font::regular, 15, p.text_dim, std::min(width, ui::px(620)));
    }
}
