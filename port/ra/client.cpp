// The token login through rcheevos, with server calls handed out as Request
// records instead of being performed here.
#include "port/ra/client.h"

#include <rc_api_request.h>
#include <rc_client.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/protected_store.h"
#include "port/ra/json_nesting.h"

namespace port::ra {
namespace {

Client* owner(const rc_client_t* client) { return static_cast<Client*>(rc_client_get_userdata(client)); }

bool has_zero_byte(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// rcheevos builds each call's url and form in the request's buffer and frees
// it, uncleared, as soon as the call has been handed over. A login form holds
// the token (partial copies too, where the form outgrew its first piece of
// buffer), so once copied every piece is cleared.
void clear_request(const rc_api_request_t* request) {
    // The request is rcheevos's own object, lent for the duration of the call.
    rc_buffer_t& buffer = const_cast<rc_api_request_t*>(request)->buffer;
    for (rc_buffer_chunk_t* chunk = &buffer.chunk; chunk; chunk = chunk->next)
        if (chunk->start && chunk->end > chunk->start)
            platform::wipe(chunk->start, static_cast<size_t>(chunk->end - chunk->start));
}

// Zeroes the stack just below the caller's frame, where the functions it
// called kept their locals. rcheevos reads a login answer into a buffer in its
// own frame (the token among the strings it copies out) and leaves it there.
[[gnu::noinline]] void clear_stack_below() {
    volatile unsigned char area[32 * 1024];
    for (volatile unsigned char& byte : area) byte = 0;
}

}  // namespace

Client::Client(std::filesystem::path root, std::string_view api_host) : root_(std::move(root)) {
    client_ = rc_client_create(&Client::ReadMemory, &Client::Send);
    if (!client_) throw std::bad_alloc();
    rc_client_set_userdata(client_, this);
    rc_client_set_hardcore_enabled(client_, 0);
    rc_client_set_event_handler(client_, &Client::OnEvent);
    // A bare host would get "http://" from rcheevos; the service is only ever
    // spoken to over HTTPS. The default host is rcheevos's own, already HTTPS.
    const std::string host = api_host.empty() ? std::string() : "https://" + std::string(api_host);
    rc_client_set_host(client_, host.empty() ? nullptr : host.c_str());
}

Client::~Client() {
    closed_ = true;
    // Answering a call may make rcheevos issue another; those are recorded but
    // not queued while closed, so the loop ends when rcheevos stops asking.
    while (!completions_.empty()) Respond(completions_.begin()->first, kClosedStatus, kClosedBody);
    // rcheevos keeps the token the service returned in its client and frees
    // it uncleared.
    if (const rc_client_user_t* user = rc_client_get_user_info(client_); user && user->token)
        platform::wipe(const_cast<char*>(user->token), std::strlen(user->token));
    for (Request& request : requests_) platform::wipe(request.post);
    rc_client_destroy(client_);
}

bool Client::Login(std::string_view user, std::string_view token) {
    if (phase_ == Phase::LoggingIn || rc_client_get_user_info(client_)) return false;
    if (user.empty() || user.size() > 128 || token.empty() || token.size() > 512) return false;
    if (has_zero_byte(user) || has_zero_byte(token)) return false;
    phase_ = Phase::LoggingIn;
    // rcheevos copies both into its request before this returns.
    const std::string u(user);
    std::string t(token);
    rc_client_begin_login_with_token(client_, u.c_str(), t.c_str(), &Client::OnLogin, this);
    platform::wipe(t);
    return true;
}

std::optional<Credentials> Client::AuthenticatedAccount() const {
    const rc_client_user_t* user = rc_client_get_user_info(client_);
    if (!user || !user->username || !user->token || !*user->username || !*user->token) return std::nullopt;
    return Credentials{user->username, user->token};
}

std::vector<Request> Client::TakeRequests() { return std::exchange(requests_, {}); }

bool Client::Respond(uint64_t id, int status, std::string_view body) {
    const auto it = completions_.find(id);
    if (it == completions_.end()) return false;
    const Completion completion = it->second;
    completions_.erase(it);
    if (completion.callback) {
        // rcheevos reads JSON recursively on this thread: an answer nested
        // deeper than any real one is refused here, as an oversized one is by
        // the worker, before it can exhaust the stack.
        if (!JsonNestingWithin(body)) {
            status = -1;
            body = {};
        }
        // rcheevos reads the body as text up to its length; a terminated copy
        // keeps it from running past the end of a view.
        std::string text(body);
        rc_api_server_response_t response{};
        response.body = text.c_str();
        response.body_length = text.size();
        // The worker's -1 and -2 are rcheevos's own client-error codes.
        response.http_status_code = status == -1   ? RC_API_SERVER_RESPONSE_CLIENT_ERROR
                                    : status == -2 ? RC_API_SERVER_RESPONSE_RETRYABLE_CLIENT_ERROR
                                                   : status;
        completion.callback(&response, completion.data);
        platform::wipe(text);  // a login answer carries the token
        clear_stack_below();
    }
    return true;
}

uint32_t Client::ReadMemory(uint32_t, uint8_t*, uint32_t, rc_client_t*) { return 0; }

void Client::Send(const rc_api_request_t* request, void (*callback)(const rc_api_server_response_t*, void*),
                  void* data, rc_client_t* client) {
    Client* self = owner(client);
    const uint64_t id = ++self->last_id_;
    self->completions_[id] = Completion{callback, data};
    if (self->closed_) {
        clear_request(request);
        return;
    }
    Request r;
    r.id = id;
    r.url = request->url ? request->url : "";
    r.post = request->post_data ? request->post_data : "";
    r.content_type = request->content_type ? request->content_type : "";
    clear_request(request);
    self->requests_.push_back(std::move(r));
}

void Client::OnEvent(const rc_client_event_t*, rc_client_t*) {}

void Client::OnLogin(int result, const char*, rc_client_t* client, void*) {
    Client* self = owner(client);
    if (self->closed_) return;
    self->phase_ = result == RC_OK ? Phase::NoMedia : Phase::Failed;
}

}  // namespace port::ra
