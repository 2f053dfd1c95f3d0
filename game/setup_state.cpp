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
#include "launcher/local_path.h"
#include "launcher/text_path.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "recomp/ini.h"
#include "ui/ui.h"

namespace fs = std::filesystem;

namespace game {
namespace {

std::shared_ptr<SetupState> state;

const fs::path& base_of(const launcher::PageContext& ctx) { return *ctx.base_folder; }
const fs::path& game_of(const launcher::PageContext& ctx) { return *ctx.game_folder; }

fs::path preparer_program(const launcher::PageContext& ctx) {
    return base_of(ctx) / launcher::path_from_utf8(std::string("preparar-juego") + LANTERN_EXE_SUFFIX);
}

void copy_cut(char (&to)[2048], const std::string& from) {
    const size_t n = std::min(from.size(), sizeof to - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

void read_language(const launcher::PageContext& ctx, SetupState& s) {
    s.language = LanguageFromCode(ctx.launcher_ini->get("marble", "language"));
}

constexpr const char* kFallback = "No se pudo preparar el juego. Abre la carpeta de registros en Opciones.";
// What the follow-up reads of the log beyond the last poll: a run's last
// lines are read whole unless a flood buried them.
constexpr std::size_t kFinalReadBytes = 4u * 1024 * 1024;

// Prepared discs that pass the check against VERSION: what Play needs.
bool prepared_ok(const launcher::PageContext& ctx) {
    const fs::path& base = base_of(ctx);
    const bool disc = Exists(LanguageDisc(base, 0)) || Exists(LanguageDisc(base, 1)) || Exists(LanguageDisc(base, 2));
    return disc && PreparedContentOk(game_of(ctx), base);
}

void read_log(SetupState& s, std::size_t budget) {
    s.reader.poll(s.log_path, budget);
    s.reader.apply(s.progress);
}

// exit_code is unknown (-1) for a followed run: then an ERROR line says it
// failed, and otherwise what it left behind decides.
void follow_up(const launcher::PageContext& ctx, SetupState& s, int exit_code) {
    s.finished = true;
    s.following = false;
    s.reader.poll(s.log_path, kFinalReadBytes);
    s.reader.finish();
    s.reader.apply(s.progress);
    s.failed = exit_code == -1 ? s.reader.saw_error() : exit_code != 0;
    const fs::path& base = base_of(ctx);
    if (s.cancelled) {
        s.failed = true;
        s.message = "Preparación cancelada.";
    } else if (s.failed) {
        // The placeholder "0 % · Iniciando…" is no outcome: only the log's own words are.
        s.message = s.reader.spoke() ? s.progress : kFallback;
    } else if (s.purpose == SetupPurpose::Refresh) {
        if (!prepared_ok(ctx)) {
            s.failed = true;
            s.message = kFallback;
        } else {
            s.message = "Contenido preparado actualizado. Ya puedes jugar.";
            const std::string chosen = ctx.launcher_ini->get("game", "disc");
            if (ctx.use_file) {
                if (!chosen.empty()) ctx.use_file(chosen);
                else if (Exists(LanguageDisc(base, s.language))) ctx.use_file(Utf8(LanguageDisc(base, s.language)));
            }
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
        if (!prepared_ok(ctx)) {
            // An exit code of 0 alone is no proof: the player must not be
            // told to play while Play stays disabled.
            s.failed = true;
            s.message = kFallback;
        } else {
            const bool hd = HdPack(ctx);
            if (hd) Save(ctx, {{"pc_hd_backgrounds", "0"}, {"pc_hd_portraits", "0"}, {"hd_preload", "1"}});
            if (hd && s.purpose == SetupPurpose::HdMod)
                Save(ctx, {{"presentation_mode", "1"}, {"presentation_chosen", "1"}});
            s.message = hd ? "Juego y mod HD preparados. Ya puedes jugar."
                           : "Juego preparado. Ya puedes jugar. Para el mod HD, añade tu edición de PC en Opciones.";
            if (Exists(LanguageDisc(base, s.language)) && ctx.use_file)
                ctx.use_file(Utf8(LanguageDisc(base, s.language)));
        }
    }
    s.progress.clear();
}

// Another preparation holds the folder's lock: follow the log it writes (the
// one written last of the two) instead of starting a second one.
void follow_other_run(const launcher::PageContext& ctx, SetupState& s) {
    const fs::path logs = game_of(ctx) / "logs";
    const auto game_log = platform::stamp_of(logs / "preparar-juego.log");
    const auto audio_log = platform::stamp_of(logs / "preparar-audio.log");
    const bool audio = audio_log && (!game_log || audio_log->modified_ns > game_log->modified_ns);
    s.purpose = audio ? SetupPurpose::Audio : SetupPurpose::Game;
    s.log_path = logs / (audio ? "preparar-audio.log" : "preparar-juego.log");
    s.following = true;
    s.finished = false;
    s.failed = false;
    s.cancelled = false;
    s.message.clear();
    s.progress = "0 % · Iniciando…";
    s.reader.restart();
    s.last_progress_read = 0;
}

// Whether a preparation holds the folder's lock right now.
bool other_run_holds_lock(const launcher::PageContext& ctx) {
    platform::FileLock probe;
    // Only looks: no lock file is made where no preparation ever ran.
    return platform::try_lock(PrepareLockPath(game_of(ctx)), probe, false) == platform::LockAttempt::busy;
}

}  // namespace

fs::path PrepareLockPath(const fs::path& game) { return game / "cache" / "prepare.lock"; }

bool OwnRunGoing(const SetupState& s) { return s.preparer && s.preparer->running(); }

bool Preparing(const SetupState& s) { return OwnRunGoing(s) || s.following; }

void CancelPrepare(SetupState& s) {
    if (!OwnRunGoing(s)) return;
    s.cancelled = true;
    s.preparer->stop();
}

SetupState& Follow(const launcher::PageContext& ctx) {
    if (!state) {
        state = std::make_shared<SetupState>();
        read_language(ctx, *state);
        // Stored sources are probed and handed to the preparer: only local ones.
        const std::string source = ctx.launcher_ini->get("marble", "setup_source");
        const std::string audio = ctx.launcher_ini->get("marble", "audio_source");
        copy_cut(state->source, launcher::accept_local(source, "setup_source") ? source : std::string());
        copy_cut(state->audio_source, launcher::accept_local(audio, "PC edition source") ? audio : std::string());
        if (other_run_holds_lock(ctx)) follow_other_run(ctx, *state);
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
        if (s.dialog_failed) {
            s.dialog_failed = false;
            s.message = s.pick_purpose == SetupPurpose::Game ? kNoChooserForDisc : kNoChooserForPc;
            s.failed = true;
        }
    }
    if (Preparing(s)) {
        const std::uint64_t now = SDL_GetTicks();
        if (now - s.last_progress_read > 400) {
            s.last_progress_read = now;
            read_log(s, kProgressChunkBytes);
            // A followed run has ended when its lock is free.
            if (s.following && !other_run_holds_lock(ctx)) follow_up(ctx, s, -1);
        }
        // No process of this launcher wakes the loop when a followed run ends.
        if (s.following) ui::request_frames(2);
        if (Preparing(s)) return s;
    }
    if (s.preparer && !s.finished) follow_up(ctx, s, s.preparer->exit_code());
    if (start && !ctx.running) StartPrepare(ctx, s, purpose);
    return s;
}

void StartPrepare(const launcher::PageContext& ctx, SetupState& s, SetupPurpose purpose) {
    const fs::path& base = base_of(ctx);
    const fs::path& game = game_of(ctx);
    std::error_code ec;
    fs::create_directories(game / "cache", ec);
    // Whichever launcher started it, one preparation per folder: the
    // preparer holds the folder's lock (an inherited copy) for exactly as
    // long as it, or anything it started, lives; the launcher lets go of its
    // own hold once the preparer has it. A start that finds the lock taken
    // follows that run instead. A lock that cannot be made at all (no
    // rights, something odd at its path) does not stop the start.
    platform::FileLock lock;
    if (platform::try_lock(PrepareLockPath(game), lock) == platform::LockAttempt::busy) {
        follow_other_run(ctx, s);
        return;
    }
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
    s.cancelled = false;
    s.following = false;
    s.message.clear();
    s.progress = "0 % · Iniciando…";
    s.reader.restart();
    fs::create_directories(game / "logs", ec);
    s.log_path = game / "logs" / (purpose == SetupPurpose::Audio ? "preparar-audio.log" : "preparar-juego.log");
    s.preparer = std::make_unique<GameProcess>();
    // Its own group, so cancelling (and closing the launcher) also ends
    // whatever it started. It holds the folder's lock for as long as it lives.
    s.preparer->own_group = true;
    if (!s.preparer->start(preparer_program(ctx), args, base, s.message, s.log_path, &lock)) {
        s.preparer.reset();
        s.finished = true;
        s.failed = true;
        if (s.message.empty()) s.message = "No se pudo iniciar el ayudante de preparación.";
    }
}

bool ProbeRunning(SetupState& s) {
    if (!s.probe) return false;
    if (s.probe->running()) return true;
    s.pc_found = s.probe->exit_code() == 0;
    s.probe.reset();
    s.next_probe = SDL_GetTicks() + 15000;
    return false;
}

void ProbePcEdition(const launcher::PageContext& ctx, SetupState& s) {
    if (ProbeRunning(s)) {
        ui::request_frames(2);
        return;
    }
    const std::uint64_t now = SDL_GetTicks();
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
    const fs::path pc = launcher::path_from_utf8(launcher::local_setting(*ctx.launcher_ini, "marble", "pc_assets"));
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
        if (!files && !s.closing) s.dialog_failed = true;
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
    // Nothing this launcher started outlives it: a preparation ends with the
    // launcher that started it (the next start prepares again as needed). Only
    // a launcher killed outright leaves its preparer running; the folder's
    // lock then makes the next start follow it rather than start another.
    if (state->preparer) state->preparer->stop();
    if (state->probe) state->probe->stop();
    state->preparer.reset();
    state->probe.reset();
    state.reset();
}

}  // namespace game
