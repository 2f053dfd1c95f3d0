// The achievements exchange: the address rules first, then one HTTPS request.
#include "port/ra/exchange.h"

#include "platform/https.h"

// Turns a Request into at most one HTTPS call and the outcome into a Response. The function
// HttpsExchange returns owns its endpoints and user agent, so it can run after the caller's are
// gone; it classifies the address and checks the request before the platform layer is called.
extern "C" const char* rc_version_string(void);  // exported by rcheevos; its header is private

namespace port::ra {

std::string UserAgent() {
    return std::string("Lanternfield/") + LANTERN_VERSION + " rcheevos/" + rc_version_string();
}

Exchange HttpsExchange(Endpoints endpoints, std::string user_agent) {
    return [endpoints = std::move(endpoints), user_agent = std::move(user_agent)](const Request& request) {
        // Starts out as a refusal: each early return hands back -1 and an empty body, under the
        // request's own id.
        Response response{request.id, -1, {}};
        const int kind = ClassifyEndpoint(request.url, !request.post.empty(), endpoints);
        if (kind == kRefused || request.post.size() > kMaxRequestBody || user_agent.empty()) return response;
        if (kind == kApiCall && request.content_type != "application/x-www-form-urlencoded") return response;
        platform::HttpsRequest https;
        https.url = request.url;
        if (kind == kApiCall) {
            https.body = request.post;
            https.content_type = request.content_type;
        }
        https.user_agent = user_agent;
        // The limit follows the kind, so a badge can't take the 8 MiB allowed to an API answer.
        https.max_response = kind == kApiCall ? kMaxApiResponse : kMaxBadgeResponse;
        https.ca_file = endpoints.ca_file;
        platform::HttpsResponse answer = platform::https_exchange(https);
        response.status = answer.status;
        response.body = std::move(answer.body);
        return response;
    };
}

}  // namespace port::ra
