// The exchange used in practice: a strict HTTPS client that performs only the
// two kinds of request ClassifyEndpoint allows. Runs on the worker's thread.
#pragma once
#include <string>

#include "port/ra/endpoint.h"
#include "port/ra/request_worker.h"

namespace port::ra {

inline constexpr size_t kMaxRequestBody = 4096;
inline constexpr size_t kMaxApiResponse = 8 * 1024 * 1024;
inline constexpr size_t kMaxBadgeResponse = 256 * 1024;

// "Lanternfield/<version> rcheevos/<linked rcheevos version>".
std::string UserAgent();

// The exchange function, capturing the endpoints and the user agent.
Exchange HttpsExchange(Endpoints endpoints, std::string user_agent);

}  // namespace port::ra
