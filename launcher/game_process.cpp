// GameProcess: start, watcher thread, wake-up event; and run-to-completion helpers.
#include "launcher/game_process.h"

#include <SDL3/SDL_events.h>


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
    if (watcher.joinable()) watcher.join();
    platform::StartOptions options;
    options.above_normal = above_normal;
    options.own_group = own_group;
    options.end_with_launcher = end_with_launcher;
    if (lock && lock->held()) options.inherit = lock->native();
    const platform::Started started = platform::start_process(program, arguments, working_folder, log, options);
    if (!started.ok) {
        message = launcher::start_failure_message(started.error);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock_state(state->mutex);
        state->process = started.process;
        state->released = false;
    }
    state->running = true;
    watcher = std::thread([shared = state, process = started.process] {
        // Ended but not yet released, so stop() on the UI thread can never
        // reach a number that went to another process meanwhile.
        platform::wait_process_end(process);
        int code;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            code = platform::wait_process(process);
            shared->released = true;
        }
        shared->exit_code = code;
        shared->running = false;  // after the code, so a reader seeing false sees the new code
        std::lock_guard<std::mutex> lock(shared->mutex);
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
    if (!state->released) platform::end_process(state->process);
}

std::string GameProcess::output_of(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::string out;
    platform::run_to_completion(program, arguments, platform::Capture::standard_output, out);
    return out;
}

platform::Ending GameProcess::output_of(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                       const platform::Bounds& bounds, std::string& output) {
    return platform::run_bounded(program, arguments, platform::Capture::standard_output, bounds, output).ending;
}

namespace launcher {

std::string start_failure_message(int error) {
    return "The game could not be started (error " + std::to_string(error) + ").";
}

int run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments, std::string* output) {
    std::string collected;
    const int code = platform::run_to_completion(program, arguments, platform::Capture::output_and_errors, collected);
    if (code != -1 && output) *output = std::move(collected);
    return code;
}

}  // namespace launcher
