// Outside programs started in the background and watched by a thread that
// records the exit code and wakes the UI when the program ends; and programs
// run to completion with their output collected.
#pragma once
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

class GameProcess {
public:
    struct State {
        std::atomic<bool> running{false};
        std::atomic<int> exit_code{0};
        std::mutex mutex;    // guards notify and the posting of the wake-up event
        bool notify = true;  // the owner still exists and wants the event
    };

    GameProcess() = default;
    // A game still running keeps running; its watcher ends later without posting anything.
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // UI thread. True when the process was created; otherwise message says why.
    bool start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& working_folder, std::string& message, const std::filesystem::path& log);

    bool running() const { return state->running.load(); }
    int exit_code() const { return state->exit_code.load(); }

    // The program's complete standard output; "" when it could not be run.
    static std::string output_of(const std::filesystem::path& program, const std::vector<std::string>& arguments);
    // The same within bounds of time and size; output holds what was
    // collected, which only counts when the result is finished.
    static platform::Ending output_of(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                      const platform::Bounds& bounds, std::string& output);

    std::thread watcher;
    bool above_normal = false;
    std::shared_ptr<State> state = std::make_shared<State>();
};

namespace launcher {

// Runs a program to completion; its exit code, or -1 when it could not be run
// (output then untouched). With output given, it receives stdout and stderr.
int run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                std::string* output = nullptr);

}  // namespace launcher
