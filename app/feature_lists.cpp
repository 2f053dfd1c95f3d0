#include "app/feature_lists.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <vector>

#include "app/targets.h"
#include "launcher/game_process.h"

namespace fs = std::filesystem;

namespace {

struct EarlyRun {
    fs::path program;
    std::atomic<bool> cancel{false};
    std::string output;
    int error = 0;
    std::future<platform::Ending> ending;
};

// Runs still to be taken. Left over at exit (no window came up), each is
// cancelled, and its future's destructor waits for the thread.
struct Runs {
    std::vector<std::unique_ptr<EarlyRun>> list;
    ~Runs() {
        for (auto& r : list) r->cancel = true;
    }
};

Runs& runs() {
    static Runs r;
    return r;
}

}  // namespace

platform::Bounds feature_list_bounds() {
    // A game program that never finishes or floods its output must not hold
    // the launcher.
    platform::Bounds bounds;
    bounds.time = std::chrono::seconds(10);
    bounds.output = 1u << 20;
    return bounds;
}

void start_feature_lists() {
    for (const Target& t : targets()) {
        const fs::path program = program_path(t.id);
        std::error_code ec;
        if (!fs::exists(program, ec)) continue;
        auto run = std::make_unique<EarlyRun>();
        run->program = program;
        EarlyRun* r = run.get();
        r->ending = std::async(std::launch::async, [r] {
            platform::Bounds bounds = feature_list_bounds();
            bounds.cancelled = [r] { return r->cancel.load(); };
            return GameProcess::output_of(r->program, {"--list-features"}, bounds, r->output, &r->error);
        });
        runs().list.push_back(std::move(run));
    }
}

bool take_feature_list(const fs::path& program, platform::Ending& end, std::string& output, int* error) {
    auto& list = runs().list;
    for (auto it = list.begin(); it != list.end(); ++it) {
        EarlyRun& r = **it;
        if (r.program != program) continue;
        // The splash is up meanwhile: a player closing the window, or the
        // system asking the launcher to end, cancels the run.
        while (r.ending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            SDL_PumpEvents();
            if (SDL_HasEvent(SDL_EVENT_QUIT) || SDL_HasEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED)) r.cancel = true;
        }
        end = r.ending.get();
        output = std::move(r.output);
        if (error) *error = r.error;
        list.erase(it);
        return true;
    }
    return false;
}
