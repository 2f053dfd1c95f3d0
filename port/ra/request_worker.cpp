// The achievements request thread: one request at a time, first in first out,
// bounded backlog, nothing escapes as an exception, and a bounded wait when
// it is let go.
#include "port/ra/request_worker.h"

#include <utility>

#include "platform/background_threads.h"
#include "platform/protected_store.h"

namespace port::ra {

RequestWorker::RequestWorker(Exchange exchange) : state(std::make_shared<State>()) {
    state->exchange = std::move(exchange);
    thread = std::thread([s = state, counted = platform::BackgroundThread()] {
        Run(*s);
        std::lock_guard lock(s->mutex);
        s->finished = true;
        s->finished_changed.notify_all();
    });
}

RequestWorker::~RequestWorker() {
    std::unique_lock lock(state->mutex);
    state->stop = true;
    state->wake.notify_all();
    // A login form and its answer carry the token: leave no copy of either behind.
    for (Request& request : state->queue) platform::wipe(request.post);
    for (Response& response : state->responses) platform::wipe(response.body);
    state->queue.clear();
    state->responses.clear();
    const bool finished = state->finished_changed.wait_for(lock, kStopWait, [this] { return state->finished; });
    lock.unlock();
    // The thread keeps the state alive and, being stopped, wipes what it
    // still holds and keeps nothing.
    if (finished) thread.join();
    else thread.detach();
}

bool RequestWorker::Submit(Request request) {
    {
        std::lock_guard lock(state->mutex);
        if (state->stop || state->queue.size() + state->responses.size() >= kMaxOutstanding) {
            platform::wipe(request.post);
            return false;
        }
        state->queue.push_back(std::move(request));
    }
    state->wake.notify_one();
    return true;
}

std::vector<Response> RequestWorker::TakeResponses() {
    std::lock_guard lock(state->mutex);
    return std::exchange(state->responses, {});
}

void RequestWorker::Run(State& s) {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(s.mutex);
            s.wake.wait(lock, [&s] { return s.stop || !s.queue.empty(); });
            if (s.stop) return;
            request = std::move(s.queue.front());
            s.queue.pop_front();
        }
        Response response{request.id, -1, {}};
        try {
            response = s.exchange(request);
            response.id = request.id;
        } catch (...) {
            response = Response{request.id, -1, {}};
        }
        platform::wipe(request.post);
        std::lock_guard lock(s.mutex);
        if (!s.stop) s.responses.push_back(std::move(response));
        else platform::wipe(response.body);
    }
}

}  // namespace port::ra
