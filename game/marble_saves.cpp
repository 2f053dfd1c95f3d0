// The save import section: the import program's runs, their judgement, and
// the choice of the copy the game plays with (launcher.ini [marble] backup).
#include "game/marble_saves.h"

#include <SDL3/SDL_dialog.h>
#include <SDL3/SDL_timer.h>

#include <cmath>
#include <cstring>
#include <system_error>

#include "game/setup_files.h"
#include "imgui.h"
#include "platform/file_tail.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text_path.h"
#include "recomp/ini.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace fs = std::filesystem;
using ui::px;

namespace game {
namespace {

// Each frame, DrawMarbleSaves takes over what the file dialog left under the mutex, judges an
// import that has ended, starts one for a new choice, and draws the card, the message and the
// buttons that write launcher.ini. picked only leaves a path or a failure in the shared state; the
// next frame acts on it. An open dialog holds its own reference to this state, so the state
// outlives ShutdownMarbleSaves until the callback has run.
std::shared_ptr<ImportState> state;

// Why "imports" could not be made a folder of the player's own: something
// else (a file, a link) holds the name, or the game folder refuses it.
std::string imports_refusal(const fs::path& imports) {
    std::error_code ec;
    // Looks at the name itself, not at what a link points to. The link test comes first because a
    // link also counts as existing.
    const fs::file_status st = fs::symlink_status(imports, ec);
    if (fs::is_symlink(st)) return "es un enlace, y nada se escribe a través de él";
    if (fs::exists(st)) return "ya existe y no es una carpeta";
    return "no se puede escribir en la carpeta del juego";
}

void start_import(const launcher::PageContext& ctx, ImportState& s) {
    const fs::path imports = *ctx.game_folder / "imports";
    // The copy and its log are written in there: never through a link.
    const bool own = platform::make_own_folders(*ctx.game_folder, "imports");
    // Nanoseconds since SDL started, so imports of one session get names of their own;
    // partida-5000.bin logs to partida-5000.log.
    s.output = imports / launcher::path_from_utf8("partida-" + std::to_string(SDL_GetTicksNS()) + ".bin");
    s.log_path = fs::path(s.output).replace_extension("log");
    // The last run's outcome is cleared before the folder's refusal is acted on, so a refusal
    // never shows beside an older success.
    s.finished = s.imported = s.failed = false;
    s.message.clear();
    s.importer = std::make_unique<GameProcess>();
    // A short run of the launcher's own: it ends with the launcher.
    s.importer->own_group = true;
    s.importer->end_with_launcher = true;
    const std::vector<std::string> args = ImportArguments(s.source, s.output);
    if (!own) {
        s.finished = s.failed = true;
        s.message = "No se puede crear la carpeta de importación: " + imports_refusal(imports);
        return;
    }
    const fs::path program = platform::program_in(*ctx.base_folder, "import-saves");
    // A run that did not start counts as finished; otherwise the next frame would pass it to
    // follow_up, which would replace the message.
    if (!s.importer->start(program, args, *ctx.game_folder, s.message, s.log_path)) s.finished = s.failed = true;
}

// Judges an ended run once, as finished is set first. Exit code 0 is not enough: the copy must
// exist and hold exactly 32768 bytes.
void follow_up(ImportState& s) {
    s.finished = true;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(s.output, ec);
    if (s.importer->exit_code() == 0 && !ec && size == kBackupRamSize) {
        s.imported = true;
        s.failed = false;
        s.message = "Partida importada. Puedes usar esta copia en el próximo inicio.";
        return;
    }
    s.imported = false;
    s.failed = true;
    s.message = "No se pudo importar este archivo.";
    // Never more of the log than the message can hold, however long its lines.
    std::string log;
    platform::read_tail(s.log_path, 0, kFailureTextBytes, log);
    AppendLines(s.message, log, kFailureTextBytes);
}

void card(const launcher::PageContext& ctx, ImportState& s, bool running, bool dialog_open) {
    const ui::Palette& p = ui::palette();
    const float w = ctx.width * ui::scale();
    layout::Card c = layout::Card::begin(w);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    // Text width left beside the button: the card less 18 of padding on each side, the button's
    // 120 and a gap of 24. At scale 1, a card 500 wide leaves 320 and the button sits beside; 400
    // leaves 220, under 230, so it goes below.
    const float a = w - px(36) - px(120) - px(24);
    const bool beside = a >= px(230);
    const float wrap = beside ? a : w - px(36);
    ImGui::SetCursorScreenPos(ImVec2(o.x + px(18), o.y + px(14)));
    ImGui::BeginGroup();
    ui::text(running ? "Importando…" : "Importar partida", ui::Font::regular, 14, p.text, wrap);
    ui::gap(3);
    ui::text("De otro emulador: BUP, SAROO, Mednafen/Beetle, SSF o Yabause/Kronos. Se crea una copia; tu archivo no "
             "cambia.",
             ui::Font::regular, 12.5f, p.text_dim, wrap);
    ImGui::EndGroup();
    // Measured after the text is drawn, so the card's height follows however many lines it wrapped
    // to.
    float bottom = ImGui::GetItemRectMax().y + px(14);
    if (beside) {
        ImGui::SetCursorScreenPos(ImVec2(o.x + w - px(18) - px(120), o.y + std::round((bottom - o.y - px(36)) / 2)));
    } else {
        ImGui::SetCursorScreenPos(ImVec2(o.x + px(18), bottom - px(2)));
        bottom += px(36) + px(12);
    }
    if (ui::button("Elegir…", ui::Kind::secondary, 120, !running && !dialog_open && !ctx.running, 36)) {
        {
            // The lock ends before the dialog is shown, because picked takes the same mutex and
            // may run on another thread.
            std::lock_guard<std::mutex> lock(s.mutex);
            s.dialog_open = true;
        }
        // SDL reads the filters until the callback has run, so they live for good.
        static const SDL_DialogFileFilter kFilters[] = {{kImportFilters[0].name, kImportFilters[0].pattern},
                                                        {kImportFilters[1].name, kImportFilters[1].pattern}};
        // The heap-held pointer belongs to the callback from here on; picked deletes it.
        SDL_ShowOpenFileDialog(picked, new std::shared_ptr<ImportState>(state), ctx.window, kFilters, 2, nullptr,
                               false);
    }
    ImGui::SetCursorScreenPos(ImVec2(o.x, bottom));
    ImGui::Dummy(ImVec2(w, 0));
    c.end();
}

// Stores which copy the game plays with. A choice that cannot be saved is
// taken back: Play and --play read launcher.ini, so the page must keep
// showing what the file says, with the failure under the card.
void choose_backup(const launcher::PageContext& ctx, ImportState& s, const std::string& value) {
    const std::string before = ctx.launcher_ini->get("marble", "backup");
    if (ctx.launcher_ini->set("marble", "backup", value) && ctx.launcher_ini->save()) {
        // Only this function's own failure is cleared, so an import's message stays.
        if (s.failed && s.message == kBackupNotSaved) {
            s.message.clear();
            s.failed = false;
        }
        return;
    }
    // Puts the old value back in memory only; the file was not saved.
    ctx.launcher_ini->set("marble", "backup", before);
    s.message = kBackupNotSaved;
    s.failed = true;
}

}  // namespace

bool SsfSingleName(const std::string& chosen) {
    std::string name = Utf8(launcher::path_from_utf8(chosen).filename());
    if (name.size() < 9) return false;
    // Only ASCII letters are raised, leaving the other UTF-8 bytes as they are: "marble___01.bin"
    // matches, "marble_01.bin" does not.
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return name.compare(0, 9, "MARBLE___") == 0;
}

std::vector<std::string> ImportArguments(const std::string& chosen, const fs::path& output) {
    std::vector<std::string> args = {chosen, "--output", Utf8(output)};
    if (SsfSingleName(chosen)) args.insert(args.end(), {"--format", "ssf-single"});
    return args;
}

std::shared_ptr<ImportState> ImportStateRef() {
    if (!state) state = std::make_shared<ImportState>();
    return state;
}

void picked(void* userdata, const char* const* files, int) {
    auto* ref = static_cast<std::shared_ptr<ImportState>*>(userdata);
    {
        ImportState& s = **ref;
        std::lock_guard<std::mutex> lock(s.mutex);
        // A list whose first entry is null means the user cancelled: nothing is stored and only
        // dialog_open changes.
        if (files && !s.closing && files[0]) s.picked_path = files[0];
        if (!files && !s.closing) s.dialog_failed = true;
        s.dialog_open = false;
    }
    // Must follow the unlock: after a shutdown this may be the last reference, and the mutex goes
    // with the state.
    delete ref;
}

void DrawMarbleSaves(const launcher::PageContext& ctx) {
    ImportState& s = *ImportStateRef();
    bool chosen = false, dialog_open, dialog_failed;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.picked_path.empty()) {
            const size_t n = std::min(s.picked_path.size(), sizeof s.source - 1);
            std::memcpy(s.source, s.picked_path.data(), n);
            s.source[n] = '\0';
            // Emptied so that one choice starts at most one import.
            s.picked_path.clear();
            chosen = true;
        }
        dialog_open = s.dialog_open;
        dialog_failed = s.dialog_failed;
        s.dialog_failed = false;
    }
    if (dialog_failed) {
        s.message = kNoFileChooser;
        s.failed = true;
    }
    const bool running = s.importer && s.importer->running();
    // Comes before start_import, which replaces the importer and paths this judgement reads.
    if (s.importer && !running && !s.finished) follow_up(s);

    const ui::Palette& p = ui::palette();
    const float w = ctx.width * ui::scale();
    ImGui::PushID("marble-saves");
    ui::gap(24);
    ui::text("TUS PARTIDAS", ui::Font::semibold, 12.5f, p.text_dim);
    ui::gap(10);
    if (chosen && !running && !ctx.running) start_import(ctx, s);
    card(ctx, s, running, dialog_open);

    if (!s.message.empty()) {
        ui::gap(10);
        ui::text(s.message.c_str(), ui::Font::regular, 12.5f, s.failed ? p.danger : p.success, w);
    }
    // The copy is looked for again each frame, so the button goes away if the file does.
    if (s.imported && Exists(s.output)) {
        ui::gap(12);
        if (ui::button("Usar esta partida", ui::Kind::primary, 180, !ctx.running, 36))
            choose_backup(ctx, s, Utf8(s.output));
    }
    // An empty value stands for the usual save, which is what the button below stores.
    if (!ctx.launcher_ini->get("marble", "backup").empty()) {
        ui::gap(10);
        ui::text("Usando una copia importada", ui::Font::semibold, 12.5f, p.success);
        ui::gap(8);
        if (ui::button("Volver a mi partida habitual", ui::Kind::secondary, 230, !ctx.running, 36))
            choose_backup(ctx, s, "");
    }
    ImGui::PopID();
}

void ShutdownMarbleSaves() {
    if (!state) return;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Set before anything is let go, so a dialog answered later finds it and leaves no path
        // behind.
        state->closing = true;
    }
    if (state->importer) state->importer->stop();
    state->importer.reset();
    state.reset();
}

}  // namespace game
