// One HTTPS exchange with fixed rules: HTTPS only, no redirects followed,
// TLS 1.2 or newer with peer and host verification, bounded time and size,
// a fresh connection each time, proxy from the environment.
// Blocking; call from a worker thread, never from the frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

struct HttpsRequest {
    std::string url;             // must start with "https://"
    std::string_view body;       // POST when content_type is non-empty, else GET
    std::string content_type;
    std::string user_agent;
    size_t max_response = 0;     // bytes of body accepted; more aborts the exchange
    std::filesystem::path ca_file;  // extra PEM certificates trusted besides the system's
};

// status: the HTTP status code, -1 when refused before connecting or aborted
// for size, -2 for a network failure or timeout. body is empty on failure.
struct HttpsResponse {
    int32_t status = -1;
    std::string body;
};

inline constexpr int kConnectTimeoutMs = 3000;
inline constexpr int kStepTimeoutMs = 3000;
inline constexpr int kBodyTimeoutMs = 12000;

HttpsResponse https_exchange(const HttpsRequest& request);

// "libcurl" when an exchange has tried to load the library it needs and this
// system lacks it; otherwise empty. Never loads it itself (a library on the
// path that never finishes loading would hold the caller). Any thread.
#ifdef _WIN32
inline std::string https_missing_library() { return {}; }  // WinHTTP is part of the system
#else
std::string https_missing_library();
#endif

namespace test_hooks {
// POSIX, where the HTTPS library is opened on first use: when non-empty, the
// soname opened instead, afresh on every call, so that a test can stand for a
// system without the library.
extern std::string https_soname;
}  // namespace test_hooks

}  // namespace platform
