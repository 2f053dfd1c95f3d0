// The shared setup state: preparer runs and their follow-up, the probe, the
// HD-audio check, the start-up check and the disc dialog.
#include "game/setup_state.h"

#include <SDL3/SDL_dialog.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_timer.h>

#include <cstring>
#include <system_error>

#include "game/marble_setup.h"
#include "game/setup_files.h"
#include "launcher/launch_args.h"
#include "launcher/text_path.h"
#include "recomp/ini.h"
#include "ui/ui.h"

namespace fs = std::filesystem;

namespace game {
namespace {

std::shared_ptr<SetupState> state;

const fs::path& base_of(const launcher::PageContext& ctx) { return *ctx.base_folder; }
const fs::path& game_of(const launcher::PageContext& ctx) { return *ctx.game_folder; }

fs::path preparer_program(const launcher::PageContext& ctx) {
    return base_of(ctx) / (std::string("preparar-juego") + LANTERN_EXE_SUFFIX);
}

void copy_cut(char (&to)[2048], const std::string& from) {
    const size_t n = std::min(from.size(), sizeof to - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

void read_language(const launcher::PageContext& ctx, SetupState& s) {
    s.language = LanguageFromCode(ctx.launcher_ini->get("marble", "language"));
}

void follow_up(const launcher::PageContext& ctx, SetupState& s) {
    s.finished = true;
    s.failed = s.preparer->exit_code() != 0;
    ReadProgress(s.log_path, s.progress);
    const fs::path& base = base_of(ctx);
    if (s.failed) {
        s.message = !s.progress.empty()
                        ? s.progress
                        : "No se pudo preparar el juego. Abre la carpeta de registros en Opciones.";
    } else if (s.purpose == SetupPurpose::Refresh) {
        s.message = "Contenido preparado actualizado. Ya puedes jugar.";
        const std::string chosen = ctx.launcher_ini->get("game", "disc");
        if (ctx.use_file) {
            if (!chosen.empty()) ctx.use_file(chosen);
            else if (Exists(LanguageDisc(base, s.language))) ctx.use_file(Utf8(LanguageDisc(base, s.language)));
        }
    } else if (s.purpose == SetupPurpose::Audio) {
        s.next_audio_check = 0;
        const int n = AudioReady(ctx, s);
        s.failed = n == 0;
        s.message = n > 0 ? "Audio HD preparado. Actívalo desde Inicio." : "No se encontró el audio preparado.";
    } else {
        // The preparer may have rewritten both files.
        ctx.launcher_ini->load();
        ctx.settings->load();
        read_language(ctx, s);
        const bool hd = HdPack(ctx);
        if (hd) Save(ctx, {{"pc_hd_backgrounds", "0"}, {"pc_hd_portraits", "0"}, {"hd_preload", "1"}});
        if (hd && s.purpose == SetupPurpose::HdMod) Save(ctx, {{"presentation_mode", "1"}, {"presentation_chosen", "1"}});
        s.message = hd ? "Juego y mod HD preparados. Ya puedes jugar."
                       : "Juego preparado. Ya puedes jugar. Para el mod HD, añade tu edición de PC en Opciones.";
        if (Exists(LanguageDisc(base, s.language)) && ctx.use_file) ctx.use_file(Utf8(LanguageDisc(base, s.language)));
    }
    s.progress.clear();
}

}  // namespace

bool Preparing(const SetupState& s) { return s.preparer && s.preparer->running(); }

SetupState& Follow(const launcher::PageContext& ctx) {
    if (!state) {
        state = std::make_shared<SetupState>();
        read_language(ctx, *state);
        copy_cut(state->source, ctx.launcher_ini->get("marble", "setup_source"));
        copy_cut(state->audio_source, ctx.launcher_ini->get("marble", "audio_source"));
    }
    SetupState& s = *state;
    bool start = false;
    SetupPurpose purpose = SetupPurpose::Game;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.picked.empty()) {
            purpose = s.pick_purpose;
            if (s.picked.size() < 2048) {
                copy_cut(purpose == SetupPurpose::Audio ? s.audio_source : s.source, s.picked);
                start = true;
            }
            s.picked.clear();
        }
    }
    if (Preparing(s)) {
        const std::uint64_t now = SDL_GetTicks();
        if (now - s.last_progress_read > 400) {
            s.last_progress_read = now;
            ReadProgress(s.log_path, s.progress);
        }
        return s;
    }
    if (s.preparer && !s.finished) follow_up(ctx, s);
    if (start && !ctx.running) StartPrepare(ctx, s, purpose);
    return s;
}

void StartPrepare(const launcher::PageContext& ctx, SetupState& s, SetupPurpose purpose) {
    const fs::path& base = base_of(ctx);
    const fs::path& game = game_of(ctx);
    s.purpose = purpose;
    std::vector<std::string> args = {purpose == SetupPurpose::Refresh ? "refresh-prepared"
                                     : purpose == SetupPurpose::Audio ? "prepare-audio"
                                                                      : "prepare",
                                     "--home", Utf8(game), "--program", Utf8(base)};
    if (purpose != SetupPurpose::Refresh) {
        if (purpose == SetupPurpose::Audio) {
            if (s.audio_source[0] && Present(launcher::path_from_utf8(s.audio_source))) {
                ctx.launcher_ini->set("marble", "audio_source", s.audio_source);
                ctx.launcher_ini->save();
                args.insert(args.end(), {"--rom", s.audio_source});
            } else if (s.source[0] && Present(launcher::path_from_utf8(s.source))) {
                args.insert(args.end(), {"--rom", s.source});
            }
        } else {
            ctx.launcher_ini->set("marble", "setup_source", s.source);
            ctx.launcher_ini->save();
            args.insert(args.end(), {"--language", kLanguageCode[s.language >= 0 && s.language < 3 ? s.language : 0]});
            if (s.source[0]) args.insert(args.end(), {"--rom", s.source});
        }
        const fs::path folder = DiscsFolder(base);
        if (!folder.empty() && (purpose == SetupPurpose::Audio || HasGameFiles(folder)))
            args.insert(args.end(), {"--folder", Utf8(folder)});
    }
    s.finished = false;
    s.failed = false;
    s.message.clear();
    s.progress = "0 % · Iniciando…";
    std::error_code ec;
    fs::create_directories(game / "logs", ec);
    s.log_path = game / "logs" / (purpose == SetupPurpose::Audio ? "preparar-audio.log" : "preparar-juego.log");
    s.preparer = std::make_unique<GameProcess>();
    if (!s.preparer->start(preparer_program(ctx), args, base, s.message, s.log_path)) {
        s.preparer.reset();
        s.finished = true;
        s.failed = true;
        if (s.message.empty()) s.message = "No se pudo iniciar el ayudante de preparación.";
    }
}

void ProbePcEdition(const launcher::PageContext& ctx, SetupState& s) {
    const std::uint64_t now = SDL_GetTicks();
    if (s.probe) {
        if (s.probe->running()) {
            ui::request_frames(2);
            return;
        }
        s.pc_found = s.probe->exit_code() == 0;
        s.probe.reset();
        s.next_probe = now + 15000;
    }
    if (now < s.next_probe) return;
    std::vector<std::string> args = {"find-pc"};
    for (const char* source : {s.source, s.audio_source})
        if (source[0] && Present(launcher::path_from_utf8(source))) args.insert(args.end(), {"--rom", source});
    const fs::path folder = DiscsFolder(base_of(ctx));
    if (!folder.empty()) args.insert(args.end(), {"--folder", Utf8(folder)});
    s.next_probe = now + 15000;
    if (args.size() == 1) {
        s.pc_found = false;
        return;
    }
    s.probe = std::make_unique<GameProcess>();
    std::string discarded;
    if (s.probe->start(preparer_program(ctx), args, base_of(ctx), discarded, {})) ui::request_frames(2);
    else s.probe.reset();
}

int AudioReady(const launcher::PageContext& ctx, SetupState& s) {
    const std::uint64_t now = SDL_GetTicks();
    if (now < s.next_audio_check) return s.audio_count;
    s.next_audio_check = now + 2000;
    const fs::path pc = launcher::path_from_utf8(ctx.launcher_ini->get("marble", "pc_assets"));
    const fs::path root = launcher::PortableHdRoot(pc, base_of(ctx));
    s.audio_count = 0;
    for (const AudioDonor& donor : kAudioDonors) {
        if (ValidAudioDonor(game_of(ctx) / "audio-hd", donor) || ValidAudioDonor(root, donor)) ++s.audio_count;
        else if (!pc.empty() && ValidAudioDonor(pc / "pc", donor)) ++s.audio_count;
    }
    return s.audio_count;
}

bool HdPack(const launcher::PageContext& ctx) {
    return Exists(base_of(ctx) / "hd-resources" / "hd-pack.lfpk") || !ctx.launcher_ini->get("marble", "pc_assets").empty();
}

void Save(const launcher::PageContext& ctx, const Pairs& pairs) {
    for (const auto& [key, value] : pairs) ctx.settings->set("features", key, value);
    if (ctx.settings->get("features", "preset") != "custom") ctx.settings->set("features", "preset", "custom");
    ctx.settings->save();
}

void PickSource(const launcher::PageContext& ctx, SetupState& s, SetupPurpose purpose) {
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.dialog_open) return;
        s.dialog_open = true;
        s.pick_purpose = purpose;
    }
    // SDL reads the filters until the callback has run, so they live for good.
    static const SDL_DialogFileFilter kFilters[] = {{"Discos e imágenes", "cue;iso;bin;img;mdf;zip"}};
    SDL_ShowOpenFileDialog(Picked, new std::shared_ptr<SetupState>(state), ctx.window, kFilters, 1, nullptr, false);
}

void Picked(void* userdata, const char* const* files, int) {
    auto* ref = static_cast<std::shared_ptr<SetupState>*>(userdata);
    {
        SetupState& s = **ref;
        std::lock_guard<std::mutex> lock(s.mutex);
        if (files && !s.closing && files[0]) s.picked = files[0];
        s.dialog_open = false;
    }
    delete ref;
}

void CheckPrepared(const launcher::PageContext& ctx, SetupState& s) {
    if (Preparing(s) || s.startup_ran || ctx.running) return;
    // A run started while the launcher is being closed (the window, or a
    // signal on its way to a quit event) would outlive it for nothing.
    SDL_PumpEvents();
    if (SDL_HasEvent(SDL_EVENT_QUIT) || SDL_HasEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED)) return;
    s.startup_ran = true;
    const fs::path& base = base_of(ctx);
    const fs::path& game = game_of(ctx);
    std::error_code ec;
    const bool something_prepared =
        Exists(LanguageDisc(base, 0)) || Exists(LanguageDisc(base, 1)) || Exists(LanguageDisc(base, 2)) ||
        Exists(game / "prepared-health.txt") || Exists(game / "prepared-release.txt") ||
        fs::is_directory(base / "game" / "disc1", ec) || fs::is_directory(base / "game" / "disc2", ec);
    if (something_prepared) {
        if (!PreparedContentOk(game, base)) StartPrepare(ctx, s, SetupPurpose::Refresh);
    } else if (HasGameFiles(DiscsFolder(base))) {
        StartPrepare(ctx, s, SetupPurpose::Game);
    }
}

std::shared_ptr<SetupState> SetupStateRef() { return state; }

bool MarbleSetupBusy() { return state && Preparing(*state); }

void ShutdownMarbleSetup() {
    if (!state) return;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->closing = true;
    }
    state->preparer.reset();
    state.reset();
}

}  // namespace game
