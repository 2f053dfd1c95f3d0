// The achievements login around rcheevos's rc_client: rcheevos builds and
// parses the server calls, this class turns them into Request records for a
// RequestWorker and feeds the answers back. The launcher only logs in with a
// token and reads the account the service confirmed; it never loads a game.
// Main thread only: rcheevos calls back from inside Login and Respond.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/ra/files.h"
#include "port/ra/request_worker.h"

struct rc_client_t;
struct rc_api_request_t;
struct rc_api_server_response_t;
struct rc_client_event_t;

namespace port::ra {

class Client {
public:
    enum class Phase { Idle, LoggingIn, NoMedia, Failed };

    // What the destructor answers every call still waiting, so rcheevos can
    // finish (and free) it before the client goes away.
    static constexpr int kClosedStatus = 400;
    static constexpr std::string_view kClosedBody = R"({"Success":false,"Error":"Session closed."})";

    // api_host is the service's host as "name" or "name:port"; empty keeps
    // rcheevos's default. rcheevos keeps the host process-wide, so the last
    // client constructed decides it. Throws std::bad_alloc when rcheevos
    // cannot create its client.
    explicit Client(std::filesystem::path root, std::string_view api_host = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Starts a token login. False, with nothing changed, while a login runs or
    // a user is logged in, for a user outside 1..128 bytes, a token outside
    // 1..512 bytes, or a zero byte in either.
    bool Login(std::string_view user, std::string_view token);
    Phase phase() const { return phase_; }
    // The user name and token the service returned, once logged in.
    std::optional<Credentials> AuthenticatedAccount() const;

    // Server calls rcheevos queued since the last call, oldest first.
    std::vector<Request> TakeRequests();
    // Hands the answer of call id to rcheevos. status is the HTTP status or a
    // negative worker status (-1 refused or oversized, -2 network failure).
    // False when no call with that id is waiting.
    bool Respond(uint64_t id, int status, std::string_view body);

    const std::filesystem::path& root() const { return root_; }
    // The rcheevos client itself, for looking on (its log, its user).
    rc_client_t* rcheevos() const { return client_; }

private:
    struct Completion {
        void (*callback)(const rc_api_server_response_t*, void*) = nullptr;
        void* data = nullptr;
    };

    static uint32_t ReadMemory(uint32_t address, uint8_t* buffer, uint32_t bytes, rc_client_t* client);
    static void Send(const rc_api_request_t* request, void (*callback)(const rc_api_server_response_t*, void*),
                     void* data, rc_client_t* client);
    static void OnEvent(const rc_client_event_t* event, rc_client_t* client);
    static void OnLogin(int result, const char* error_message, rc_client_t* client, void* userdata);

    rc_client_t* client_ = nullptr;
    Phase phase_ = Phase::Idle;
    std::vector<Request> requests_;
    uint64_t last_id_ = 0;
    std::map<uint64_t, Completion> completions_;
    bool closed_ = false;
    // Where a game session would keep its files; the launcher's login needs none.
    std::filesystem::path root_;
};

}  // namespace port::ra
