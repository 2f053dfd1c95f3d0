// The one setup state shared by the home page and the files card: preparer
// runs (start, progress, follow-up), the PC-edition probe, the HD-audio check,
// the start-up check of prepared content and the disc dialog. Main thread,
// except Picked, which SDL may call on a thread of its own.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/setup_files.h"
#include "launcher/game_process.h"
#include "platform/files.h"
#include "ui/page.h"

namespace game {

enum class SetupPurpose : std::int32_t { Game = 0, HdMod = 1, Audio = 2, Refresh = 3 };

// Everything both pages share, by concern. One per process: made by the
// first Follow, let go by ShutdownMarbleSetup (tests start afresh with it).
struct SetupState {
    // The disc dialog: the only part SDL's callback thread touches.
    std::mutex mutex;            // guards dialog_open, dialog_failed, closing, picked and pick_purpose
    bool dialog_open = false;    // a dialog of these pages is open; no second one
    bool dialog_failed = false;  // the dialog could not open; Follow says so
    bool closing = false;        // shut down: a late dialog result is dropped
    std::string picked;          // chosen in the dialog, not yet taken over by Follow
    SetupPurpose pick_purpose = SetupPurpose::Game;

    // The player's sources and language, as launcher.ini holds them.
    char source[2048] = {};
    char audio_source[2048] = {};
    std::int32_t language = 0;  // 0 Spanish, 1 English, 2 Japanese

    // This launcher's preparer run and its log.
    std::unique_ptr<GameProcess> preparer;
    SetupPurpose purpose = SetupPurpose::Game;
    bool finished = true;  // the last run has been followed up
    bool failed = false;
    bool cancelled = false;  // the player ended the run
    std::filesystem::path log_path;
    ProgressReader reader;  // reads the run's log on from where it stopped, within bounds
    std::uint64_t last_progress_read = 0;

    // What the pages say: the run's progress and outcome, and a failed save
    // of a player's choice (said until the next save succeeds; nothing is
    // retried meanwhile).
    std::string message;
    std::string progress;
    std::string save_error;

    // A preparation that another launcher started (or one left running when
    // a launcher was killed): followed through its log, nothing started
    // beside it. One whose log has not changed for kStalledAfterMs has
    // stalled: whatever holds the folder no longer prepares (a hung
    // preparer, something it left running); the pages say so, with a way to
    // end the holders or to look again, and nothing waits for it meanwhile.
    bool following = false;
    bool stalled = false;
    std::optional<platform::FileStamp> followed_stamp;  // of the followed log at the last look
    std::optional<platform::FileStamp> followed_from;   // of the followed log when following began
    std::int64_t followed_change = 0;  // SDL ticks, ms, when it last changed (before the start, when long ago)
    std::vector<std::int64_t> holders;  // processes found holding the folder's lock, once stalled
    // The system may take its time to name the holders, so they are looked
    // for on a thread of their own; the answer is taken over at a later look
    // at the log. One look at a time.
    struct HolderLook {
        std::mutex mutex;
        bool done = false;
        std::vector<std::int64_t> holders;
    };
    std::shared_ptr<HolderLook> holder_look;
    // "Detenerla" could not end a holder (a service, another user's
    // program): the pages say so while the run is followed on.
    std::string stop_error;

    // The PC-edition probe.
    std::unique_ptr<GameProcess> probe;
    std::uint64_t next_probe = 0;  // SDL ticks, ms
    bool pc_found = false;

    // The HD-audio donors, counted afresh at most every 2 s.
    std::int32_t audio_count = 0;
    std::uint64_t next_audio_check = 0;

    // The start-up check of prepared content, once per launcher run.
    bool startup_ran = false;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Once per frame of either page: creates the state, takes over a dialog's
// choice, reads progress every 400 ms, follows an ended run up.
SetupState& Follow(const launcher::PageContext& ctx);
void StartPrepare(const launcher::PageContext& ctx, SetupState& state, SetupPurpose purpose);
// Asks the preparer, at most every 15 s, whether a PC edition can be found.
void ProbePcEdition(const launcher::PageContext& ctx, SetupState& state);
// Whether a probe runs now. A probe found ended is followed up here (its
// answer kept, the next one due in 15 s), whoever notices it first: a probe
// object alone says nothing about a run.
bool ProbeRunning(SetupState& state);
// Valid HD-audio donors (0 to 2), looked at afresh at most every 2 s.
int AudioReady(const launcher::PageContext& ctx, SetupState& state);
bool HdPack(const launcher::PageContext& ctx);
// settings.ini [features] key = value for each pair, preset "custom", saved
// through SaveChoice.
bool Save(const launcher::PageContext& ctx, const Pairs& pairs);
// Saves a file a player's choice went into and keeps the outcome in the
// state (when there is one) for the pages to show. False when it failed.
bool SaveChoice(recomp::Ini& ini);
// The disc or PC-edition dialog; its choice starts a run of the purpose.
void PickSource(const launcher::PageContext& ctx, SetupState& state, SetupPurpose purpose);
// SDL's dialog callback; userdata is a heap-held shared pointer to the state.
// No file list at all means the dialog could not open (no chooser on the system).
void Picked(void* userdata, const char* const* files, int filter);
// Any trace of prepared content: a prepared disc or its folder, or the
// preparer's lists.
bool SomethingPrepared(const launcher::PageContext& ctx);
// Once per launcher run: refreshes stale prepared content, or prepares discs
// found in a "roms" or "discos" folder beside the launcher.
void CheckPrepared(const launcher::PageContext& ctx, SetupState& state);
// How long a followed run's log may stay unchanged before the run counts as stalled.
inline constexpr std::uint64_t kStalledAfterMs = 30000;

// A preparation runs: this launcher's, or another one that is being followed
// and has not stalled.
bool Preparing(const SetupState& state);
// A followed run has stalled: ends the processes found holding the folder
// (the run then counts as cancelled), or looks again for them.
void EndStalledRun(SetupState& state);
void LookAgain(const launcher::PageContext& ctx, SetupState& state);
// This launcher's own preparer runs (it can be cancelled).
bool OwnRunGoing(const SetupState& state);
// Ends this launcher's running preparer and whatever it started.
void CancelPrepare(SetupState& state);
// game/"cache"/"prepare.lock": held while a preparation runs on the folder.
std::filesystem::path PrepareLockPath(const std::filesystem::path& game);
// game/"cache"/"prepare-unfinished": a run that makes the prepared set has
// started and not yet been followed up as whole; the next start prepares again.
std::filesystem::path UnfinishedMarkPath(const std::filesystem::path& game);

// What the home page says to a player with nothing prepared and nothing going on.
inline constexpr const char* kFirstSteps =
    "Para empezar, elige la imagen de tu primer disco de Saturn en Opciones, o ponla en la carpeta «roms».";

// What the pages say about a followed run that stalled.
inline constexpr const char* kStalledRun =
    "Otra preparación ocupa la carpeta del juego y no avanza.";
// What they say when it could not be stopped.
inline constexpr const char* kNotStopped =
    "No se pudo detener la otra preparación (el sistema no lo permite). Se sigue su avance.";

// What the pages say when no file chooser could be shown, by what was being chosen.
inline constexpr const char* kNoChooserForDisc =
    "No se pudo abrir el selector de archivos. También puedes arrastrar la imagen del disco a la ventana.";
inline constexpr const char* kNoChooserForPc =
    "No se pudo abrir el selector de archivos. También puedes dejar tu edición de PC en la carpeta «roms» junto "
    "al launcher.";

// The state's shared pointer (empty before the first Follow or after
// shutdown); a dialog holds a copy of it as its user data.
std::shared_ptr<SetupState> SetupStateRef();

}  // namespace game
