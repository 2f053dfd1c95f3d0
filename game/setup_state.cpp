// The shared setup state: preparer runs and their follow-up, the probe, the
// HD-audio check, the start-up check and the disc dialog.
#include "game/setup_state.h"

#include <SDL3/SDL_dialog.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "game/marble_setup.h"
#include "game/setup_files.h"
#include "launcher/game_process.h"
#include "launcher/launch_args.h"
#include "platform/background_threads.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/local_path.h"
#include "platform/process.h"
#include "platform/text_path.h"
#include "recomp/ini.h"
#include "ui/ui.h"

namespace fs = std::filesystem;

namespace game {
namespace {

std::shared_ptr<SetupState> state;

const fs::path& base_of(const launcher::PageContext& ctx) { return *ctx.base_folder; }
const fs::path& game_of(const launcher::PageContext& ctx) { return *ctx.game_folder; }

fs::path preparer_program(const launcher::PageContext& ctx) {
    return platform::program_in(base_of(ctx), "preparar-juego");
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

// A whole prepared set that passes the check against VERSION: disc 1 of a
// language the player can pick and the disc 2 beside it. Less than that is
// never announced as ready to play.
bool prepared_ok(const launcher::PageContext& ctx) {
    const fs::path& base = base_of(ctx);
    const bool disc = Exists(LanguageDisc(base, 0)) || Exists(LanguageDisc(base, 1)) || Exists(LanguageDisc(base, 2));
    return disc && Exists(base / "game" / "disc2" / "game.cue") && PreparedContentOk(game_of(ctx), base);
}

bool makes_the_set(SetupPurpose purpose) { return purpose == SetupPurpose::Game || purpose == SetupPurpose::HdMod; }

void read_log(SetupState& s, std::size_t budget) {
    s.reader.poll(s.log_path, budget);
    s.reader.apply(s.progress);
}

// Whether a file can be made in folder: a probe of a name of its own, made
// fresh and removed at once.
bool can_write_in(const fs::path& folder) {
    const fs::path probe =
        folder / launcher::path_from_utf8(".lanternfield-probe-" + std::to_string(SDL_GetPerformanceCounter()));
    const std::intptr_t native = platform::create_fresh_file(probe);
    if (native == -1) return false;
    platform::close_native(native);
    platform::FileRefusal why;
    platform::remove_file(probe, why);
    return true;
}

// What a failed run is told as: its own last ERROR line, read from the end of
// its log however much came before; else a folder it could not write, named;
// else how it ended and where its log is. Its progress is no outcome.
std::string failure_text(const launcher::PageContext& ctx, const SetupState& s) {
    if (std::optional<std::string> words = LastErrorLine(s.log_path)) return *words;
    if (s.reader.saw_error()) {
        std::string words;
        s.reader.apply(words);
        return words;
    }
    if (!can_write_in(base_of(ctx)))
        return "No se pudo preparar el juego: no se puede escribir en la carpeta del launcher (" + Utf8(base_of(ctx)) +
               "), donde van los discos preparados.";
    if (!can_write_in(game_of(ctx)))
        return "No se pudo preparar el juego: no se puede escribir en la carpeta del juego (" + Utf8(game_of(ctx)) + ").";
    if (!s.preparer) return kFallback;
    const std::string crash = launcher::crash_message("La preparación", s.preparer->exit_status());
    const std::string ending =
        crash.empty() ? "No se pudo preparar el juego (código " + std::to_string(s.preparer->exit_code()) + ")." : crash;
    if (s.log_path.empty()) return ending + " No hay registro: no se pudo crear la carpeta «logs».";
    return ending + " Consulta logs/" + Utf8(s.log_path.filename()) + " en la carpeta de registros (Opciones).";
}

// What a run followed to its end leaves to announce: the set, or the audio.
bool followed_run_made_it(const launcher::PageContext& ctx, SetupState& s) {
    if (s.purpose != SetupPurpose::Audio) return prepared_ok(ctx);
    s.next_audio_check = 0;
    return AudioReady(ctx, s) > 0;
}

// The run is over: its last lines are read and nothing is followed any more.
void end_run(SetupState& s) {
    s.finished = true;
    s.following = false;
    s.stop_error.clear();
    s.reader.poll(s.log_path, kFinalReadBytes);
    s.reader.finish();
    s.reader.apply(s.progress);
}

// A run of this launcher ends with its exit code. A followed one is another's:
// it is judged only by what it wrote while followed (an ERROR line).
bool run_failed(const SetupState& s, bool followed, bool wrote, int exit_code) {
    if (!followed) return exit_code != 0;
    return wrote && (s.reader.saw_error() || LastErrorLine(s.log_path));
}

// The player's disc, examined again, or else the prepared one of the chosen
// language: the launcher plays what was just made.
void hand_over_disc(const launcher::PageContext& ctx, const SetupState& s, bool chosen_first) {
    if (!ctx.use_file) return;
    const std::string chosen = chosen_first ? ctx.launcher_ini->get("game", "disc") : std::string();
    const fs::path prepared = LanguageDisc(base_of(ctx), s.language);
    if (!chosen.empty()) ctx.use_file(chosen);
    else if (Exists(prepared)) ctx.use_file(Utf8(prepared));
}

// The feature keys a prepared HD pack asks for: its pictures preloaded, the
// PC edition's own ones off; and, for the HD mod, its presentation chosen.
void write_hd_feature_keys(const launcher::PageContext& ctx, SetupPurpose purpose) {
    Save(ctx, {{"pc_hd_backgrounds", "0"}, {"pc_hd_portraits", "0"}, {"hd_preload", "1"}});
    if (purpose == SetupPurpose::HdMod) Save(ctx, {{"presentation_mode", "1"}, {"presentation_chosen", "1"}});
}

void announce_refresh(const launcher::PageContext& ctx, SetupState& s) {
    if (!prepared_ok(ctx)) {
        s.failed = true;
        s.message = kFallback;
        return;
    }
    s.message = "Contenido preparado actualizado. Ya puedes jugar.";
    hand_over_disc(ctx, s, true);
}

void announce_audio(const launcher::PageContext& ctx, SetupState& s) {
    s.next_audio_check = 0;
    const int n = AudioReady(ctx, s);
    s.failed = n == 0;
    s.message = n > 0 ? "Audio HD preparado. Actívalo desde Inicio." : "No se encontró el audio preparado.";
}

void announce_prepared(const launcher::PageContext& ctx, SetupState& s) {
    // The preparer may have rewritten both files.
    ctx.launcher_ini->load();
    ctx.settings->load();
    read_language(ctx, s);
    if (!prepared_ok(ctx)) {
        // An exit code of 0 alone is no proof: the player must not be
        // told to play while Play stays disabled.
        s.failed = true;
        s.message = kFallback;
        return;
    }
    platform::FileRefusal why;
    platform::remove_file(UnfinishedMarkPath(game_of(ctx)), why);
    const bool hd = HdPack(ctx);
    if (hd) write_hd_feature_keys(ctx, s.purpose);
    s.message = hd ? "Juego y mod HD preparados. Ya puedes jugar."
                   : "Juego preparado. Ya puedes jugar. Para el mod HD, añade tu edición de PC en Opciones.";
    hand_over_disc(ctx, s, false);
}

// An ended run: judged, then told. A followed one that wrote nothing, or
// left nothing whole, is no failure of ours, and the start-up check looks
// again now that the folder is free.
void follow_up(const launcher::PageContext& ctx, SetupState& s, int exit_code) {
    const bool followed = s.following;
    end_run(s);
    const bool wrote = followed && platform::stamp_of(s.log_path) != s.followed_from;
    s.failed = run_failed(s, followed, wrote, exit_code);
    if (s.cancelled) {
        s.failed = true;
        s.message = "Preparación cancelada.";
    } else if (s.failed) {
        s.message = failure_text(ctx, s);
    } else if (followed && !(wrote && followed_run_made_it(ctx, s))) {
        s.message.clear();
        s.startup_ran = false;
    } else if (s.purpose == SetupPurpose::Refresh) {
        announce_refresh(ctx, s);
    } else if (s.purpose == SetupPurpose::Audio) {
        announce_audio(ctx, s);
    } else {
        announce_prepared(ctx, s);
    }
    s.progress.clear();
}

// When, in SDL ticks, a followed log last changed: its age is counted from
// its modification time, so a lock left behind long ago shows as stalled at
// the first look instead of after a wait. No log: now.
std::int64_t changed_at(const std::optional<platform::FileStamp>& stamp, std::uint64_t now) {
    if (!stamp) return std::int64_t(now);
    const std::int64_t wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
    const std::int64_t ms = (wall - stamp->modified_ns) / 1000000;
    return std::int64_t(now) - std::clamp<std::int64_t>(ms, 0, std::int64_t(kStalledAfterMs));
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
    s.stalled = false;
    s.holders.clear();
    s.stop_error.clear();
    s.followed_stamp = platform::stamp_of(s.log_path);
    s.followed_from = s.followed_stamp;
    s.followed_change = changed_at(s.followed_stamp, SDL_GetTicks());
}

// Starts a look for the lock's holders unless one is under way.
void look_for_holders(const launcher::PageContext& ctx, SetupState& s) {
    if (s.holder_look) return;
    auto look = std::make_shared<SetupState::HolderLook>();
    s.holder_look = look;
    std::thread([look, lock = PrepareLockPath(game_of(ctx)), counted = platform::BackgroundThread()] {
        std::vector<std::int64_t> found = platform::lock_holders(lock);
        std::lock_guard<std::mutex> guard(look->mutex);
        look->holders = std::move(found);
        look->done = true;
    }).detach();
}

// A finished look's answer, for a run that is still stalled.
void take_holders(SetupState& s) {
    const std::shared_ptr<SetupState::HolderLook> look = s.holder_look;
    if (!look) return;
    std::lock_guard<std::mutex> guard(look->mutex);
    if (!look->done) return;
    if (s.stalled) s.holders = std::move(look->holders);
    s.holder_look.reset();
}

// A followed run's log that changed goes on. One unchanged for long has
// stalled, and the lock's holders are looked for once.
void watch_followed_log(const launcher::PageContext& ctx, SetupState& s, std::uint64_t now) {
    const auto stamp = platform::stamp_of(s.log_path);
    if (stamp != s.followed_stamp) {
        s.followed_stamp = stamp;
        s.followed_change = changed_at(stamp, now);
    }
    const bool stalled = std::int64_t(now) - s.followed_change >= std::int64_t(kStalledAfterMs);
    if (stalled && !s.stalled) look_for_holders(ctx, s);
    if (!stalled) {
        s.holders.clear();
        s.stop_error.clear();
    }
    s.stalled = stalled;
    take_holders(s);
}

// Whether a preparation holds the folder's lock right now.
bool other_run_holds_lock(const launcher::PageContext& ctx) {
    platform::FileLock probe;
    // Only looks: no lock file is made where no preparation ever ran.
    return platform::try_lock(PrepareLockPath(game_of(ctx)), probe, false) == platform::LockAttempt::busy;
}

// The state, made on first use from launcher.ini. Stored sources are probed
// and handed to the preparer: only local ones.
SetupState& made(const launcher::PageContext& ctx) {
    if (state) return *state;
    state = std::make_shared<SetupState>();
    read_language(ctx, *state);
    const std::string source = ctx.launcher_ini->get("marble", "setup_source");
    const std::string audio = ctx.launcher_ini->get("marble", "audio_source");
    copy_cut(state->source, launcher::accept_local(source, "setup_source") ? source : std::string());
    copy_cut(state->audio_source, launcher::accept_local(audio, "PC edition source") ? audio : std::string());
    if (other_run_holds_lock(ctx)) follow_other_run(ctx, *state);
    return *state;
}

// What the dialog left: a chosen path becomes the source of its purpose and
// asks for a run of it (a path too long is dropped); a dialog that could not
// open is said.
std::optional<SetupPurpose> take_pick(SetupState& s) {
    std::optional<SetupPurpose> wanted;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.picked.empty()) {
        if (s.picked.size() < 2048) {
            copy_cut(s.pick_purpose == SetupPurpose::Audio ? s.audio_source : s.source, s.picked);
            wanted = s.pick_purpose;
        }
        s.picked.clear();
    }
    if (s.dialog_failed) {
        s.dialog_failed = false;
        s.message = s.pick_purpose == SetupPurpose::Game ? kNoChooserForDisc : kNoChooserForPc;
        s.failed = true;
    }
    return wanted;
}

// A run going on, this launcher's or a followed one: its log is read at
// most every 400 ms. A followed run has ended when its lock is free.
void watch_run(const launcher::PageContext& ctx, SetupState& s) {
    // A followed run is looked at whenever the loop wakes by itself (at
    // least every few hundred milliseconds): it asks for no frames, so
    // following costs what an idle window costs.
    const std::uint64_t now = SDL_GetTicks();
    if (s.last_progress_read != 0 && now - s.last_progress_read <= 400) return;
    s.last_progress_read = now;
    read_log(s, kProgressChunkBytes);
    if (!s.following) return;
    if (!other_run_holds_lock(ctx)) follow_up(ctx, s, -1);
    else watch_followed_log(ctx, s, now);
}

// Whichever launcher started it, one preparation per folder: the preparer
// holds the folder's lock (an inherited copy) for exactly as long as it, or
// anything it started, lives; the launcher lets go of its own hold once the
// preparer has it. False when another run holds it. A lock that cannot be
// made at all (no rights, something odd at its path) does not stop the
// start; nor does a "cache" that is a link elsewhere, which gets no lock
// through it.
bool take_folder_lock(const launcher::PageContext& ctx, platform::FileLock& lock) {
    if (!platform::make_own_folders(game_of(ctx), "cache")) return true;
    return platform::try_lock(PrepareLockPath(game_of(ctx)), lock) != platform::LockAttempt::busy;
}

bool present(const char* source) { return source[0] && Present(launcher::path_from_utf8(source)); }

// The sources a run is started with are the player's choice from now on.
void store_sources(const launcher::PageContext& ctx, const SetupState& s, SetupPurpose purpose) {
    if (purpose == SetupPurpose::Refresh) return;
    if (purpose == SetupPurpose::Audio) {
        if (!present(s.audio_source)) return;
        ctx.launcher_ini->set("marble", "audio_source", s.audio_source);
    } else {
        ctx.launcher_ini->set("marble", "setup_source", s.source);
    }
    SaveChoice(*ctx.launcher_ini);
}

// The preparer's command line: the verb, the two folders, then what it
// prepares from.
std::vector<std::string> preparer_arguments(const launcher::PageContext& ctx, const SetupState& s,
                                            SetupPurpose purpose) {
    const fs::path& base = base_of(ctx);
    std::vector<std::string> args = {purpose == SetupPurpose::Refresh ? "refresh-prepared"
                                     : purpose == SetupPurpose::Audio ? "prepare-audio"
                                                                      : "prepare",
                                     "--home", Utf8(game_of(ctx)), "--program", Utf8(base)};
    if (purpose == SetupPurpose::Refresh) return args;
    if (purpose == SetupPurpose::Audio) {
        if (present(s.audio_source)) args.insert(args.end(), {"--rom", s.audio_source});
        else if (present(s.source)) args.insert(args.end(), {"--rom", s.source});
    } else {
        args.insert(args.end(), {"--language", kLanguageCode[s.language >= 0 && s.language < 3 ? s.language : 0]});
        if (s.source[0]) args.insert(args.end(), {"--rom", s.source});
    }
    const fs::path folder = DiscsFolder(base);
    if (!folder.empty() && (purpose == SetupPurpose::Audio || HasGameFiles(folder)))
        args.insert(args.end(), {"--folder", Utf8(folder)});
    return args;
}

// A new run, not yet started: nothing of the last one is said any more.
void begin_run(SetupState& s, SetupPurpose purpose) {
    s.purpose = purpose;
    s.finished = false;
    s.failed = false;
    s.cancelled = false;
    s.following = false;
    s.message.clear();
    s.progress = "0 % · Iniciando…";
    s.reader.restart();
}

// The run's log in "logs", made the player's own. A "logs" that is a link
// elsewhere gets no log: nothing is written through it.
fs::path run_log(const launcher::PageContext& ctx, SetupPurpose purpose) {
    if (!platform::make_own_folders(game_of(ctx), "logs")) return {};
    return game_of(ctx) / "logs" / (purpose == SetupPurpose::Audio ? "preparar-audio.log" : "preparar-juego.log");
}

// Starts the preparer in a group of its own, so cancelling (and closing the
// launcher) also ends whatever it started; it holds the folder's lock for as
// long as it lives. A start that fails is a followed-up failure at once.
bool start_preparer(const launcher::PageContext& ctx, SetupState& s, const std::vector<std::string>& args,
                    const platform::FileLock& lock) {
    s.preparer = std::make_unique<GameProcess>();
    s.preparer->own_group = true;
    if (s.preparer->start(preparer_program(ctx), args, base_of(ctx), s.message, s.log_path, &lock)) return true;
    s.preparer.reset();
    s.finished = true;
    s.failed = true;
    if (s.message.empty()) s.message = "No se pudo iniciar el ayudante de preparación.";
    return false;
}

// Until the run is followed up as whole, the set may be half made: should it
// be cancelled, fail or be cut short with the launcher, the next start
// prepares again instead of listing what is there.
void mark_unfinished(const launcher::PageContext& ctx) {
    platform::save_player_file(game_of(ctx), UnfinishedMarkPath({}), "");
}

}  // namespace

fs::path PrepareLockPath(const fs::path& game) { return game / "cache" / "prepare.lock"; }

fs::path UnfinishedMarkPath(const fs::path& game) { return game / "cache" / "prepare-unfinished"; }

bool OwnRunGoing(const SetupState& s) { return s.preparer && s.preparer->running(); }

bool Preparing(const SetupState& s) { return OwnRunGoing(s) || (s.following && !s.stalled); }

void EndStalledRun(SetupState& s) {
    if (!s.following || !s.stalled || s.holders.empty()) return;
    s.last_progress_read = 0;  // a freed lock is seen at the next look
    if (!platform::end_lock_holders(s.holders)) {
        // Nothing here may claim a cancel that did not happen: the run is followed on.
        s.stop_error = kNotStopped;
        return;
    }
    s.holders.clear();
    s.stop_error.clear();
    s.cancelled = true;
}

void LookAgain(const launcher::PageContext& ctx, SetupState& s) {
    if (!s.following || !s.stalled) return;
    look_for_holders(ctx, s);
    s.last_progress_read = 0;
}

void CancelPrepare(SetupState& s) {
    if (!OwnRunGoing(s)) return;
    s.cancelled = true;
    s.preparer->stop();
}

SetupState& Follow(const launcher::PageContext& ctx) {
    SetupState& s = made(ctx);
    const std::optional<SetupPurpose> wanted = take_pick(s);
    if (OwnRunGoing(s) || s.following) {
        watch_run(ctx, s);
        // Nothing starts while a run goes on: a path taken only replaced the stored one.
        if (Preparing(s)) return s;
    }
    if (s.preparer && !s.finished && !s.following) follow_up(ctx, s, s.preparer->exit_code());
    if (wanted && !ctx.running) StartPrepare(ctx, s, *wanted);
    return s;
}

// A followed run instead when another holds the folder; otherwise lock,
// sources, command line, log, start, and the mark of a set being made.
void StartPrepare(const launcher::PageContext& ctx, SetupState& s, SetupPurpose purpose) {
    platform::FileLock lock;
    if (!take_folder_lock(ctx, lock)) {
        follow_other_run(ctx, s);
        return;
    }
    store_sources(ctx, s, purpose);
    const std::vector<std::string> args = preparer_arguments(ctx, s, purpose);
    begin_run(s, purpose);
    s.log_path = run_log(ctx, purpose);
    if (!start_preparer(ctx, s, args, lock)) return;
    if (makes_the_set(purpose)) mark_unfinished(ctx);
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

bool Save(const launcher::PageContext& ctx, const Pairs& pairs) {
    for (const auto& [key, value] : pairs) ctx.settings->set("features", key, value);
    if (ctx.settings->get("features", "preset") != "custom") ctx.settings->set("features", "preset", "custom");
    return SaveChoice(*ctx.settings);
}

bool SaveChoice(recomp::Ini& ini) {
    const bool ok = ini.save();
    // What the pages show is what the file holds; the choice comes back with the next one.
    if (!ok) ini.hold_back();
    if (state) state->save_error = ok ? std::string() : launcher::save_failed_text(ini.path(), ini.save_refusal());
    return ok;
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

bool SomethingPrepared(const launcher::PageContext& ctx) {
    const fs::path& base = base_of(ctx);
    const fs::path& game = game_of(ctx);
    std::error_code ec;
    return Exists(LanguageDisc(base, 0)) || Exists(LanguageDisc(base, 1)) || Exists(LanguageDisc(base, 2)) ||
           Exists(game / "prepared-health.txt") || Exists(game / "prepared-release.txt") ||
           fs::is_directory(base / "game" / "disc1", ec) || fs::is_directory(base / "game" / "disc2", ec);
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
    if (Exists(UnfinishedMarkPath(game))) {
        // Made again from what the last run had, when that is still there.
        if ((s.source[0] && Present(launcher::path_from_utf8(s.source))) || HasGameFiles(DiscsFolder(base)))
            StartPrepare(ctx, s, SetupPurpose::Game);
    } else if (SomethingPrepared(ctx)) {
        if (!PreparedContentOk(game, base)) StartPrepare(ctx, s, SetupPurpose::Refresh);
    } else if (HasGameFiles(DiscsFolder(base))) {
        StartPrepare(ctx, s, SetupPurpose::Game);
    }
}

std::shared_ptr<SetupState> SetupStateRef() { return state; }

// Only a run of this launcher keeps the loop drawing; a followed one is
// looked at when the loop wakes by itself.
bool MarbleSetupBusy() { return state && OwnRunGoing(*state); }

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
