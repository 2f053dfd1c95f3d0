// The backdrop's texture cache: drawn again when the renderer loses its
// targets or its device, and when the display's pixel density changes; and
// the screen repainted after such a loss even though the frame is unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/backdrop.h"
#include "imgui.h"
#include "tests/support/app_harness.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

void push_type(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
}

TEST(Backdrop, IsDrawnAgainAfterARenderResetOrAnotherPixelDensity) {
    AppHarness h("backdrop");
    App& app = h.start();
    const std::string shot = (h.home / "b").string();
    h.run("", shot);
    BackdropCache& cache = app.backdrop();
    ASSERT_TRUE(cache.texture);
    const unsigned first = cache.drawn;
    EXPECT_GE(first, 1u);

    h.run("", shot);
    EXPECT_EQ(cache.drawn, first);  // nothing changed: the texture is reused

    push_type(SDL_EVENT_RENDER_TARGETS_RESET);
    h.run("", shot);
    EXPECT_EQ(cache.drawn, first + 1);

    push_type(SDL_EVENT_RENDER_DEVICE_RESET);
    h.run("", shot);
    EXPECT_EQ(cache.drawn, first + 2);
    EXPECT_TRUE(cache.texture);
    EXPECT_TRUE(cache.valid);

    // As if the last picture had been made on a display with twice the pixels.
    cache.framebuffer_scale = ImVec2(2, 2);
    h.run("", shot);
    EXPECT_EQ(cache.drawn, first + 3);
    EXPECT_EQ(cache.framebuffer_scale.x, ImGui::GetIO().DisplayFramebufferScale.x);
}

// One line per drawn frame: wall-clock nanoseconds and whether it was painted.
std::vector<std::pair<long long, int>> frame_log(const fs::path& file) {
    std::vector<std::pair<long long, int>> frames;
    std::ifstream in(file);
    long long t = 0;
    int painted = 0;
    while (in >> t >> painted) frames.emplace_back(t, painted);
    return frames;
}

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(Backdrop, AnIdleLauncherRepaintsAfterTheRendererLostItsTargets) {
    AppHarness h("repaint");
    App& app = h.start();
    const fs::path log = h.home / "frames.txt";
    long long reset_at = 0;
    {
        ScopedEnv stats("LANTERN_BENCH_STATS", log.string());
        std::thread events([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // long after the first frames settle
            reset_at = now_ns();
            push_type(SDL_EVENT_RENDER_TARGETS_RESET);
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            push_type(SDL_EVENT_QUIT);
        });
        run_main_loop(h.session->window(), h.session->renderer(), app, StartOptions{});
        events.join();
    }
    const auto frames = frame_log(log);
    ASSERT_FALSE(frames.empty());
    int painted_before = 0, painted_after = 0;
    for (const auto& [t, painted] : frames) {
        if (t > reset_at - 300'000'000 && t < reset_at) painted_before += painted;
        if (t > reset_at) painted_after += painted;
    }
    EXPECT_EQ(painted_before, 0);  // idle: unchanged frames are not painted
    EXPECT_GE(painted_after, 1);
}

}  // namespace
