// The sidebar's pages, in order: the description's own pages first, then the
// launcher's three. Adding a page adds its file and one entry here.
#include "app/pages/page_table.h"

#include <algorithm>

#include "app/app.h"
#include "app/pages/shortcuts_card.h"
#include "ui/widgets.h"

namespace {

// A description's page that draws nothing of its own shows its name.
void placeholder_page(const char* title, const char* text, float width) {
    const ui::Palette& p = ui::palette();
    ui::text(title ? title : "", ui::Font::semibold, 28, p.text);
    if (text) {
        ui::gap(8);
        ui::text(text, ui::Font::regular, 15, p.text_dim, std::min(width, ui::px(620)));
    }
}

}  // namespace

std::vector<App::Page> App::page_table() const {
    std::vector<Page> table;
    for (const launcher::CustomPage& extra : description_->pages) {
        Page page;
        page.name = extra.name ? extra.name : "";
        page.draw = [extra](App& app, float width) {
            if (extra.draw) extra.draw(app.context(width / ui::scale()));
            else placeholder_page(extra.name, "Conecta tu cuenta para ver tus logros.", width);
        };
        page.busy = extra.busy;
        table.push_back(std::move(page));
    }

    Page game;
    game.own = Own::game;
    game.name = "Inicio";
    game.draw = [](App& app, float width) { app.game_page(width); };
    game.busy = pages::game_page_busy;
    game.note = pages::game_page_note;
    game.reset = pages::reset_game_page;
    table.push_back(std::move(game));

    Page options;
    options.own = Own::options;
    options.name = description_->options_title ? description_->options_title : "Options";
    options.draw = [](App& app, float width) { app.features_page(width); };
    options.busy = pages::shortcuts_busy;
    options.busy_holds_keys = false;  // a script may watch a shortcut being made
    options.note = pages::options_page_note;
    options.reset = pages::reset_options_page;
    table.push_back(std::move(options));

    Page controllers;
    controllers.own = Own::controllers;
    controllers.name = "Mandos";
    controllers.draw = [](App& app, float width) { app.controllers_page(width); };
    controllers.note = pages::controllers_page_note;
    controllers.reset = pages::reset_controllers_page;
    table.push_back(std::move(controllers));
    return table;
}
