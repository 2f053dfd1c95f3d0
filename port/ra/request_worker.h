// One background thread that performs HTTP requests strictly one after another
// and keeps their responses until the owner collects them. Submit and
// TakeResponses are for the owner's thread; the exchange runs on the worker's.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace port::ra {

struct Request {
    uint64_t id = 0;
    std::string url;
    std::string post;  // form body; empty for a GET
    std::string content_type;
};

// status: the HTTP status, -1 for a refused or oversized exchange, -2 for a
// network failure or timeout. body is empty unless the exchange completed.
struct Response {
    uint64_t id = 0;
    int32_t status = -1;
    std::string body;
};

using Exchange = std::function<Response(const Request&)>;

class RequestWorker {
public:
    static constexpr size_t kMaxOutstanding = 128;
    // How long destruction waits for an exchange in progress. One that is
    // stuck (a library that never loads, a stalled peer) is left to finish
    // on its own: its answer is dropped unread.
    static constexpr std::chrono::milliseconds kStopWait{2000};

    explicit RequestWorker(Exchange exchange);
    // Waits up to kStopWait for an exchange in progress; queued requests and
    // untaken responses are dropped.
    ~RequestWorker();
    RequestWorker(const RequestWorker&) = delete;
    RequestWorker& operator=(const RequestWorker&) = delete;

    // False (the request is dropped) while stopping or when queued requests
    // plus untaken responses already number kMaxOutstanding.
    bool Submit(Request request);
    std::vector<Response> TakeResponses();

private:
    // Shared with the thread, which may outlive the worker.
    struct State {
        Exchange exchange;
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable finished_changed;
        std::deque<Request> queue;
        std::vector<Response> responses;
        bool stop = false;
        bool finished = false;  // the thread's body has returned
    };
    static void Run(State& state);

    std::shared_ptr<State> state;
    std::thread thread;
};

}  // namespace port::ra
