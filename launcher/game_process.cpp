// GameProcess: start, watcher thread, wake-up event; and run-to-completion helpers.
#include "launcher/game_process.h"

#include <SDL3/SDL_events.h>

#include "platform/text_path.h"

// Runs outside programs in two ways: in the background under a watcher thread, or to completion
// with the output collected. A background start records the process in a shared State, and the
// watcher waits for the end, stores the exit code and signal, clears running and posts an SDL
// event. The watcher holds its own reference to State, so destroying the GameProcess only
// withdraws the wish for an event and detaches the thread. The State mutex orders stop() and the
// destructor against the watcher. The remaining functions turn errors, crashes and exceeded bounds
// into sentences for the player.
GameProcess::~GameProcess() {
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->notify = false;
    }
    if (watcher.joinable()) watcher.detach();
}

bool GameProcess::start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                        const std::filesystem::path& working_folder, std::string& message,
                        const std::filesystem::path& log) {
    return start(program, arguments, working_folder, message, log, nullptr);
}

bool GameProcess::start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                        const std::filesystem::path& working_folder, std::string& message,
                        const std::filesystem::path& log, const platform::FileLock* lock) {
    if (state->running.load()) {
        message = "The game is already running.";
        return false;
    }
    // running is already false here, so the old watcher has at most its event left to post and the
    // join is short. Assigning a new thread over a joinable one would terminate the launcher.
    if (watcher.joinable()) watcher.join();
    platform::StartOptions options;
    options.above_normal = above_normal;
    options.own_group = own_group;
    options.end_with_launcher = end_with_launcher;
    if (lock && lock->held()) options.inherit = lock->native();
    const platform::Started started = platform::start_process(program, arguments, working_folder, log, options);
    // A failed start leaves State as it was, so exit_code() still gives the previous run's value.
    if (!started.ok) {
        message = launcher::start_failure_message(program, started.error);
        return false;
    }
    {
        // Process and released are set before the watcher exists; set later, they could overwrite
        // the released = true of a program that ended at once.
        std::lock_guard<std::mutex> lock_state(state->mutex);
        state->process = started.process;
        state->released = false;
    }
    state->running = true;
    // Captures the shared pointer and the process by value, never this, because the GameProcess
    // may be gone before the program ends.
    watcher = std::thread([shared = state, process = started.process] {
        // Ended but not yet released, so stop() on the UI thread can never
        // reach a number that went to another process meanwhile.
        platform::wait_process_end(process);
        platform::ExitStatus ended;
        {
            // The long wait above runs without the mutex so that stop() can take it; only the
            // release of the process is locked.
            std::lock_guard<std::mutex> lock(shared->mutex);
            ended = platform::wait_process(process);
            shared->released = true;
        }
        shared->exit_code = ended.code;
        shared->exit_signal = ended.signal;
        shared->running = false;  // after the code, so a reader seeing false sees the new code
        std::lock_guard<std::mutex> lock(shared->mutex);
        // Checked and posted under one lock: once the destructor has cleared notify, no event
        // follows. The event carries only its type, so the receiver has to look at running()
        // itself.
        if (shared->notify) {
            SDL_Event e{};
            e.type = SDL_EVENT_USER;
            SDL_PushEvent(&e);
        }
    });
    return true;
}

void GameProcess::stop() {
    std::lock_guard<std::mutex> lock(state->mutex);
    // released starts out true, so a call before the first start does nothing. running() turns
    // false only once the watcher has noticed the end.
    if (!state->released) platform::end_process(state->process);
}

std::string GameProcess::output_of(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::string out;
    platform::run_to_completion(program, arguments, platform::Capture::standard_output, out);
    return out;
}

platform::Ending GameProcess::output_of(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                       const platform::Bounds& bounds, std::string& output, int* error) {
    const platform::RunResult r =
        platform::run_bounded(program, arguments, platform::Capture::standard_output, bounds, output);
    // Written whatever the ending, so the caller has to check for not_started before reading it as
    // a failure.
    if (error) *error = r.error;
    return r.ending;
}

namespace launcher {

std::string start_failure_message(const std::filesystem::path& program, int error) {
    std::string message = "The game could not be started (error " + std::to_string(error) + ")";
    const std::string name = launcher::utf8(program.filename());
    // Each known problem returns its own ending for the sentence; for example error 2 with a
    // missing "tool" gives "The game could not be started (error 2): tool is missing." Anything
    // else falls out to the bare number.
    switch (platform::start_problem(program, error)) {
        case platform::StartProblem::missing: return message + ": " + name + " is missing.";
        case platform::StartProblem::not_executable: return message + ": " + name + " is not executable.";
        case platform::StartProblem::not_a_program: return message + ": " + name + " is not a program.";
        case platform::StartProblem::interpreter_missing:
            return message + ": " + name + " needs an interpreter that is missing.";
        case platform::StartProblem::folder_too_long:
            return message + ": the player folder's path is longer than Windows allows (258 characters).";
        case platform::StartProblem::path_too_long:
            return message + ": " + name + " lies in a folder whose path is too long for Windows to start it from.";
        case platform::StartProblem::other: break;
    }
    return message + ".";
}

std::string crash_message(const std::string& who, const platform::ExitStatus& status) {
    const std::string crash = platform::crash_text(status);
    if (crash.empty()) return "";
    return who + " se cerró por un error (" + crash + ").";
}

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::string* output) {
    // Collected locally first, so the caller's string stays untouched when nothing was started.
    std::string collected;
    platform::Bounds bounds;
    bounds.time = kProgramTime;
    bounds.output = kProgramOutput;
    const platform::RunResult r =
        platform::run_bounded(program, arguments, platform::Capture::output_and_errors, bounds, collected);
    ProgramRun run;
    // Also true for a run ended for its time or output, so ran alone doesn't mean the program
    // finished; ending tells.
    run.ran = r.ending != platform::Ending::not_started;
    run.error = r.error;
    run.ending = r.ending;
    run.exit = r.status();
    if (run.ran && output) *output = std::move(collected);
    return run;
}

std::string bounds_message(const std::string& who, platform::Ending ending) {
    switch (ending) {
        case platform::Ending::too_slow:
            return who + " no terminó en " + std::to_string(kProgramTime.count()) + " s y se detuvo.";
        case platform::Ending::too_much:
            // The shift gives whole MiB: 1 << 20 bytes reads as 1, while a bound under 1 MiB would
            // read as 0.
            return who + " escribió más de " + std::to_string(kProgramOutput >> 20) + " MiB y se detuvo.";
        default: return "";
    }
}

}  // namespace launcher
