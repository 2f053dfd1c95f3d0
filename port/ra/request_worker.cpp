// The achievements request thread: one request at a time, first in first out,
// bounded backlog, nothing escapes as an exception.
#include "port/ra/request_worker.h"

#include <utility>

#include "platform/protected_store.h"

namespace port::ra {

RequestWorker::RequestWorker(Exchange exchange) : exchange(std::move(exchange)) {
    thread = std::thread([this] { Run(); });
}

RequestWorker::~RequestWorker() {
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_all();
    thread.join();
    // A login form and its answer carry the token: leave no copy of either behind.
    for (Request& request : queue) platform::wipe(request.post);
    for (Response& response : responses) platform::wipe(response.body);
}

bool RequestWorker::Submit(Request request) {
    {
        std::lock_guard lock(mutex);
        if (stop || queue.size() + responses.size() >= kMaxOutstanding) {
            platform::wipe(request.post);
            return false;
        }
        queue.push_back(std::move(request));
    }
    wake.notify_one();
    return true;
}

std::vector<Response> RequestWorker::TakeResponses() {
    std::lock_guard lock(mutex);
    return std::exchange(responses, {});
}

void RequestWorker::Run() {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stop || !queue.empty(); });
            if (stop) return;
            request = std::move(queue.front());
            queue.pop_front();
        }
        Response response{request.id, -1, {}};
        try {
            response = exchange(request);
            response.id = request.id;
        } catch (...) {
            response = Response{request.id, -1, {}};
        }
        platform::wipe(request.post);
        std::lock_guard lock(mutex);
        if (!stop) responses.push_back(std::move(response));
        else platform::wipe(response.body);
    }
}

}  // namespace port::ra
