// What the shortcut row says, for either style of shortcut.
#include "launcher/shortcuts.h"

#include "platform/text_path.h"

namespace launcher {

// Words the shortcut row and the outcome of using it. Both functions ask
// platform::shortcut_style() and split on menu_entry, with one wording for the application menu
// and another for links. add_shortcuts lets platform::make_shortcuts do the work, then turns its
// report into one line for full success, partial success or nothing made.
ShortcutTexts shortcut_texts() {
    if (platform::shortcut_style() == platform::ShortcutStyle::menu_entry)
        return {"Menú de aplicaciones",
                "Lanternfield en el menú de tu escritorio, con la acción «Play without the launcher» para jugar sin "
                "abrirlo. Si mueves la carpeta, vuelve a pulsarlo.",
                "Añadir al menú"};
    return {"Accesos directos",
            "Marble Wars en el Escritorio y en el menú Inicio: empiezan la partida sin abrir el launcher. Si mueves "
            "la carpeta, vuelve a crearlos.",
            "Crear"};
}

ShortcutOutcome add_shortcuts(const platform::ShortcutTarget& target) {
    const platform::ShortcutReport report = platform::make_shortcuts(target);
    const bool menu = platform::shortcut_style() == platform::ShortcutStyle::menu_entry;
    ShortcutOutcome out;
    out.ok = report.ok;
    if (report.ok && menu) {
        // front() relies on a successful report in this style listing at least one path.
        out.line = "Lanternfield está en el menú de aplicaciones: " + utf8(report.made.front()) + ".";
    } else if (report.ok) {
        out.line = "Accesos directos creados en el Escritorio y en el menú Inicio («Marble Wars»).";
    } else if (!report.made.empty()) {
        // Some were made before the failure, so the line names the first of them along with the
        // reason.
        out.line = "Se creó " + utf8(report.made.front()) + ", pero no el resto: " + report.why + ".";
    } else {
        out.line = std::string(menu ? "No se añadió al menú: " : "No se crearon los accesos directos: ") +
                   report.why + ".";
    }
    return out;
}

}  // namespace launcher
