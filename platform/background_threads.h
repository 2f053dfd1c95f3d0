// Threads of the launcher's own that it may stop waiting for: an exchange or
// a keyring call past its time, or a library that never finishes loading.
// Each counts itself for as long as it runs. While one runs at the end, the
// process must not go through the C library's exit, whose clean-up waits
// for the dynamic loader's lock that such a thread may hold for good.
// Any thread.
#pragma once
#include <atomic>

namespace platform {

inline std::atomic<int> g_background_threads{0};

// Counts one thread from before it starts, so that no check can miss it,
// until its body has ended: made by the starter and captured by the body's
// callable, which the thread destroys as it finishes.
class BackgroundThread {
public:
    BackgroundThread() { g_background_threads.fetch_add(1); }
    BackgroundThread(BackgroundThread&& other) noexcept : counted(other.counted) { other.counted = false; }
    ~BackgroundThread() {
        if (counted) g_background_threads.fetch_sub(1);
    }
    BackgroundThread(const BackgroundThread&) = delete;
    BackgroundThread& operator=(const BackgroundThread&) = delete;
    BackgroundThread& operator=(BackgroundThread&&) = delete;

private:
    bool counted = true;
};

inline bool background_threads_running() { return g_background_threads.load() > 0; }

}  // namespace platform
