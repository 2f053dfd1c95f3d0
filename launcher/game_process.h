// Outside programs started in the background and watched by a thread that
// records the exit code and wakes the UI when the program ends; and programs
// run to completion with their output collected.
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "platform/process.h"

class GameProcess {
public:
    struct State {
        std::atomic<bool> running{false};
        std::atomic<int> exit_code{0};
        std::atomic<int> exit_signal{0};  // POSIX: the signal that ended the last process, or 0
        std::mutex mutex;    // guards notify, the posting of the wake-up event, process and released
        bool notify = true;  // the owner still exists and wants the event
        platform::ProcessId process;  // of the last start
        bool released = true;         // the watcher has let go of it: it can no longer be ended
    };

    GameProcess() = default;
    // A game still running keeps running; its watcher ends later without posting anything.
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // UI thread. True when the process was created; otherwise message says why.
    bool start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& working_folder, std::string& message, const std::filesystem::path& log);

    // With a lock, the program holds it too for as long as it lives.
    bool start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& working_folder, std::string& message, const std::filesystem::path& log,
               const platform::FileLock* lock);

    // Ends the running program at once, with what it started when own_group
    // was set. Nothing happens when it already ended. UI thread.
    void stop();

    bool running() const { return state->running.load(); }
    int exit_code() const { return state->exit_code.load(); }
    platform::ExitStatus exit_status() const { return {state->exit_code.load(), state->exit_signal.load()}; }

    // The program's complete standard output; "" when it could not be run.
    static std::string output_of(const std::filesystem::path& program, const std::vector<std::string>& arguments);
    // The same within bounds of time and size; output holds what was
    // collected, which only counts when the result is finished. When the
    // program was not started, error (if given) receives the system's error number.
    static platform::Ending output_of(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                      const platform::Bounds& bounds, std::string& output, int* error = nullptr);

    std::thread watcher;
    bool above_normal = false;
    // The program leads a group of its own, so stop() reaches whatever it starts.
    bool own_group = false;
    // The program dies with the launcher, even when the launcher is killed.
    bool end_with_launcher = false;
    std::shared_ptr<State> state = std::make_shared<State>();
};

namespace launcher {

// What a player is told when a program could not be started: the error
// number, and in words the program's name and why, where that can be told.
std::string start_failure_message(const std::filesystem::path& program, int error);

// "<who> se cerró por un error (0xC0000005, acceso a memoria no válido)." for
// a program that crashed (who: "El juego", ...); "" for one that ended by itself.
std::string crash_message(const std::string& who, const platform::ExitStatus& status);

// A program run to completion.
struct ProgramRun {
    bool ran = false;            // false: it could not be run at all
    int error = 0;               // then: the system's error number
    platform::Ending ending = platform::Ending::not_started;
    platform::ExitStatus exit;   // how it ended, when it finished
};

// What an outside program run to completion may take: the front-end modes
// print a page of text and set a few values.
inline constexpr std::chrono::seconds kProgramTime{120};
inline constexpr std::size_t kProgramOutput = 1 << 20;

// Runs a program to completion within kProgramTime and kProgramOutput; one
// that outlives them is ended (ending says which). With output given, it
// receives stdout and stderr; it is untouched when the program could not be run.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::string* output = nullptr);

// The words for a run that was ended for outliving its bounds (who: "El
// programa de preparación", ...); "" for one that finished or never ran.
std::string bounds_message(const std::string& who, platform::Ending ending);

}  // namespace launcher
