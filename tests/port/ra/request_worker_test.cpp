// The request thread: order, backlog bound, shutdown and thrown exchanges.
#include "port/ra/request_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/background_threads.h"

using namespace port::ra;
using namespace std::chrono_literals;

namespace {

// Holds every exchange until opened, and counts those that started.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int started = 0;

    Exchange Holding() {
        return [this](const Request& request) {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
            return Response{request.id, 200, request.url};
        };
    }
    bool WaitStarted(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return started >= n; });
    }
    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

std::vector<Response> TakeAtLeast(RequestWorker& worker, size_t n) {
    std::vector<Response> all;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (all.size() < n && std::chrono::steady_clock::now() < deadline) {
        for (auto& r : worker.TakeResponses()) all.push_back(std::move(r));
        std::this_thread::sleep_for(1ms);
    }
    return all;
}

}  // namespace

TEST(RequestWorker, PerformsRequestsInSubmissionOrder) {
    RequestWorker worker([](const Request& r) { return Response{r.id, 200, r.url + "|" + r.post}; });
    for (uint64_t id = 1; id <= 20; ++id) ASSERT_TRUE(worker.Submit({id, "u" + std::to_string(id), "p", "t"}));
    auto responses = TakeAtLeast(worker, 20);
    ASSERT_EQ(responses.size(), 20u);
    for (uint64_t id = 1; id <= 20; ++id) {
        EXPECT_EQ(responses[id - 1].id, id);
        EXPECT_EQ(responses[id - 1].status, 200);
        EXPECT_EQ(responses[id - 1].body, "u" + std::to_string(id) + "|p");
    }
    EXPECT_TRUE(worker.TakeResponses().empty());
}

TEST(RequestWorker, OutstandingItemsAreBoundedAt128) {
    Gate gate;
    RequestWorker worker(gate.Holding());
    // The first request is taken up by the thread and counts no more.
    ASSERT_TRUE(worker.Submit({1, "first", "", ""}));
    ASSERT_TRUE(gate.WaitStarted(1));
    for (uint64_t id = 2; id <= 128; ++id) ASSERT_TRUE(worker.Submit({id, "", "", ""})) << id;
    // 127 queued: one more fits, the next does not.
    EXPECT_TRUE(worker.Submit({129, "", "", ""}));
    EXPECT_FALSE(worker.Submit({130, "", "", ""}));

    gate.Open();
    auto responses = TakeAtLeast(worker, 129);
    ASSERT_EQ(responses.size(), 129u);
    for (size_t i = 0; i < responses.size(); ++i) EXPECT_EQ(responses[i].id, i + 1);

}

TEST(RequestWorker, UntakenResponsesCountTowardsTheBound) {
    // Requests below 1000 finish at once; 1000 holds the thread, so by the
    // time it has started every earlier response is waiting to be taken.
    Gate gate;
    Exchange hold = gate.Holding();
    RequestWorker worker([&](const Request& r) { return r.id < 1000 ? Response{r.id, 200, ""} : hold(r); });
    for (uint64_t id = 1; id <= 127; ++id) ASSERT_TRUE(worker.Submit({id, "", "", ""}));
    ASSERT_TRUE(worker.Submit({1000, "", "", ""}));
    ASSERT_TRUE(gate.WaitStarted(1));
    EXPECT_TRUE(worker.Submit({1001, "", "", ""}));
    EXPECT_FALSE(worker.Submit({1002, "", "", ""}));
    EXPECT_EQ(worker.TakeResponses().size(), 127u);
    EXPECT_TRUE(worker.Submit({1003, "", "", ""}));
    gate.Open();
}

TEST(RequestWorker, DestructionDropsQueuedRequestsAndWaitsForTheOneRunning) {
    Gate gate;
    std::thread opener;
    {
        RequestWorker worker(gate.Holding());
        for (uint64_t id = 1; id <= 5; ++id) ASSERT_TRUE(worker.Submit({id, "", "", ""}));
        ASSERT_TRUE(gate.WaitStarted(1));
        opener = std::thread([&] {
            std::this_thread::sleep_for(50ms);
            gate.Open();
        });
    }
    opener.join();
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.started, 1);
}

TEST(RequestWorker, ThrownExchangeBecomesARefusal) {
    RequestWorker worker([](const Request& r) -> Response {
        if (r.id == 1) throw std::runtime_error("boom");
        return Response{r.id, 200, "ok"};
    });
    ASSERT_TRUE(worker.Submit({1, "", "", ""}));
    ASSERT_TRUE(worker.Submit({2, "", "", ""}));
    auto responses = TakeAtLeast(worker, 2);
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].id, 1u);
    EXPECT_EQ(responses[0].status, -1);
    EXPECT_EQ(responses[0].body, "");
    EXPECT_EQ(responses[1].status, 200);
}

// An exchange that never comes back (a library on the path that never
// finishes loading) must not hold whoever lets the worker go: destruction
// waits its bounded time and leaves the thread behind, which, once it ends,
// keeps nothing and touches nothing of the worker's.
TEST(RequestWorker, DestructionWaitsForAStuckExchangeOnlySoLong) {
    auto gate = std::make_shared<Gate>();  // the stuck exchange holds it, not the test
    // Opens the gate after a while in any case, so a destruction that waits
    // for ever fails the test instead of hanging it.
    std::atomic<bool> finished{false};
    std::thread rescuer([gate, &finished] {
        const auto until = std::chrono::steady_clock::now() + RequestWorker::kStopWait + 8s;
        while (!finished && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        gate->Open();
    });
    const auto started = std::chrono::steady_clock::now();
    {
        Exchange hold = gate->Holding();
        RequestWorker worker([gate, hold](const Request& r) { return hold(r); });
        ASSERT_TRUE(worker.Submit({1, "u", "token=secret", ""}));
        ASSERT_TRUE(worker.Submit({2, "u", "token=secret", ""}));
        ASSERT_TRUE(gate->WaitStarted(1));
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, RequestWorker::kStopWait - 100ms);
    EXPECT_LT(waited, RequestWorker::kStopWait + 5s);
    EXPECT_TRUE(platform::background_threads_running());
    gate->Open();
    for (int i = 0; i < 1000 && platform::background_threads_running(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(platform::background_threads_running());
    {
        std::lock_guard lock(gate->mutex);
        EXPECT_EQ(gate->started, 1) << "a queued request ran after the worker was let go";
    }
    finished = true;
    rescuer.join();
}
