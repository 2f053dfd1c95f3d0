// HTTPS exchanges on libcurl with every knob that could widen them pinned:
// only the https scheme (redirects included, though none is followed), TLS 1.2
// or newer, peer and host verified, a fresh connection per request, bounded
// time and size. libcurl is opened on the first exchange (curl_dyn.h).
#include "platform/https.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include "platform/posix/curl_dyn.h"
#include "platform/protected_store.h"
#include "platform/files.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The system bundle is small (about 200 KiB); these bounds only keep a
// wrongly configured file from being swallowed whole.
constexpr uintmax_t kMaxBundleBytes = 8 * 1024 * 1024;
constexpr uintmax_t kMaxExtraCaBytes = 1024 * 1024;
// A backstop over the per-step limits: connect, send, wait and body together.
constexpr long kTotalTimeoutMs = kConnectTimeoutMs + 2 * kStepTimeoutMs + kBodyTimeoutMs + 3000;
// CURLOPT_PROTOCOLS and CURLOPT_REDIR_PROTOCOLS, named by number: newer
// headers mark them deprecated, older libraries know nothing else.
constexpr auto kProtocolsMask = static_cast<CURLoption>(CURLOPTTYPE_LONG + 181);
constexpr auto kRedirProtocolsMask = static_cast<CURLoption>(CURLOPTTYPE_LONG + 182);

// libcurl copies the form it sends (with the token) into its upload buffer
// and reads the answer (with the token) into its receive buffer, and frees
// both uncleared. Its allocations go through these, which clear every block
// before it is freed; each block carries its size in front for that.
namespace cleared {
constexpr size_t kHeader = alignof(std::max_align_t);

size_t size_of(void* p) {
    size_t size = 0;
    std::memcpy(&size, static_cast<unsigned char*>(p) - kHeader, sizeof size);
    return size;
}
void* allocate(size_t size) {
    if (size > SIZE_MAX - kHeader) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    return block + kHeader;
}
void release(void* p) {
    if (!p) return;
    wipe(p, size_of(p));
    std::free(static_cast<unsigned char*>(p) - kHeader);
}
void* reallocate(void* p, size_t size) {
    if (!p) return allocate(size);
    void* moved = allocate(size);
    if (!moved) return nullptr;
    std::memcpy(moved, p, std::min(size, size_of(p)));
    release(p);
    return moved;
}
char* duplicate(const char* text) {
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(allocate(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}
void* allocate_zeroed(size_t count, size_t size) {
    if (size && count > SIZE_MAX / size) return nullptr;
    void* p = allocate(count * size);
    if (p) std::memset(p, 0, count * size);
    return p;
}
}  // namespace cleared

bool CurlReady() {
    if (!curl_dyn::functions()) return false;
    static const bool ready = curl_global_init_mem(CURL_GLOBAL_DEFAULT, cleared::allocate, cleared::release,
                                                   cleared::reallocate, cleared::duplicate,
                                                   cleared::allocate_zeroed) == CURLE_OK;
    return ready;
}

// OpenSSL decrypts each record into its read buffer and frees that buffer
// uncleared unless asked to clear plaintext once read (an OpenSSL 3 option).
// Its setter is looked up in the libssl libcurl already brought in, so
// nothing more is linked or loaded for it; another TLS library is left as it is.
CURLcode ClearTlsPlaintext(CURL*, void* ssl_ctx, void*) {
    using SetOptions = uint64_t (*)(void*, uint64_t);
    constexpr uint64_t kCleansePlaintext = uint64_t(1) << 1;  // SSL_OP_CLEANSE_PLAINTEXT
    static const SetOptions set_options = []() -> SetOptions {
        void* ssl = dlopen("libssl.so.3", RTLD_LAZY | RTLD_NOLOAD);
        if (!ssl) return nullptr;
        auto* f = reinterpret_cast<SetOptions>(dlsym(ssl, "SSL_CTX_set_options"));
        dlclose(ssl);  // libcurl's own reference keeps it loaded
        return f;
    }();
    if (set_options) set_options(ssl_ctx, kCleansePlaintext);
    return CURLE_OK;
}

bool TlsIsOpenSsl3() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->ssl_version && std::string_view(info->ssl_version).rfind("OpenSSL/3", 0) == 0;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool ReadCapped(const std::filesystem::path& path, uintmax_t maximum, std::string& out) {
    std::string bytes;
    if (read_regular_file(path, static_cast<size_t>(maximum), bytes) != ReadStatus::ok || bytes.empty()) return false;
    out += bytes;
    return true;
}

struct Transfer {
    CURL* curl = nullptr;
    std::string body;
    size_t cap = 0;
    bool oversized = false;
    bool too_slow = false;
    bool reading = false;
    Clock::time_point began{};
    // Progress seen last, to tell a stalled step from a slow one.
    bool connected = false;
    curl_off_t last_down = 0, last_up = 0;
    Clock::time_point last_activity{};

    bool PastBodyLimit() {
        if (reading && Clock::now() - began > std::chrono::milliseconds(kBodyTimeoutMs)) too_slow = true;
        return too_slow;
    }
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!transfer->reading) {
        transfer->reading = true;
        transfer->began = Clock::now();
    }
    if (n > transfer->cap - transfer->body.size()) {
        transfer->oversized = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Growing by hand, so that the buffer left behind is cleared first: an
    // answer may carry the token.
    std::string& body = transfer->body;
    if (n > body.capacity() - body.size()) {
        std::string grown;
        grown.reserve(std::min(transfer->cap, std::max(body.size() + n, 2 * body.capacity())));
        grown.append(body);
        wipe(body);
        body.swap(grown);
    }
    body.append(data, n);
    if (transfer->PastBodyLimit()) return CURL_WRITEFUNC_ERROR;
    return n;
}

// curl's own low-speed check averages over several seconds, so a request
// sent quickly and then left unanswered would linger well past the step
// limit; this watches each step directly once the connection stands (the
// connect timeout covers everything before).
int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->PastBodyLimit()) return 1;
    curl_off_t connected_at = 0;
    if (curl_easy_getinfo(transfer->curl, CURLINFO_APPCONNECT_TIME_T, &connected_at) != CURLE_OK ||
        connected_at <= 0)
        return 0;
    const auto now = Clock::now();
    if (!transfer->connected || down != transfer->last_down || up != transfer->last_up) {
        transfer->connected = true;
        transfer->last_down = down;
        transfer->last_up = up;
        transfer->last_activity = now;
        return 0;
    }
    if (now - transfer->last_activity > std::chrono::milliseconds(kStepTimeoutMs)) {
        transfer->too_slow = true;
        return 1;
    }
    return 0;
}

}  // namespace

HttpsResponse https_exchange(const HttpsRequest& request) {
    HttpsResponse refused{-1, {}};
    HttpsResponse failed{-2, {}};
    if (request.url.rfind("https://", 0) != 0 || request.user_agent.empty() || request.max_response == 0)
        return refused;
    if (!CurlReady()) return failed;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return failed;
    CURL* c = curl.get();

    // Trust the system's authorities plus the configured file. Handing curl
    // one combined bundle keeps the system store; setting the file alone
    // would replace it.
    std::string bundle;
    if (!request.ca_file.empty()) {
        char* system_bundle = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_CAINFO, &system_bundle) == CURLE_OK && system_bundle &&
            ReadCapped(system_bundle, kMaxBundleBytes, bundle))
            bundle += "\n";
        if (!ReadCapped(request.ca_file, kMaxExtraCaBytes, bundle)) return refused;
    }

    Transfer transfer;
    // Whatever ends the exchange, an answer not handed on is cleared.
    struct ClearBody {
        std::string& body;
        ~ClearBody() { wipe(body); }
    } clear_body{transfer.body};
    transfer.curl = c;
    transfer.cap = request.max_response;
    std::unique_ptr<curl_slist, ListDeleter> headers;
    const bool post = !request.content_type.empty();
    {
        // "Expect:" stops curl from waiting for a 100-continue on larger forms.
        curl_slist* list = curl_slist_append(nullptr, "Expect:");
        if (list && post) {
            if (curl_slist* more = curl_slist_append(list, ("Content-Type: " + request.content_type).c_str()))
                list = more;
            else {
                curl_slist_free_all(list);
                list = nullptr;
            }
        }
        if (!list) return failed;
        headers.reset(list);
    }

    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(c, option, value) == CURLE_OK; };
    set(CURLOPT_URL, request.url.c_str());
    // libcurl before 7.85 (Debian 11, Ubuntu 22.04, Steam's runtime) knows
    // the protocol limits only as the older bit mask; both hold the same rule.
    auto https_only = [&](CURLoption by_name, CURLoption by_mask) {
        if (!ok) return;
        CURLcode r = curl_easy_setopt(c, by_name, "https");
        if (r == CURLE_UNKNOWN_OPTION) r = curl_easy_setopt(c, by_mask, static_cast<long>(CURLPROTO_HTTPS));
        ok = r == CURLE_OK;
    };
    https_only(CURLOPT_PROTOCOLS_STR, kProtocolsMask);
    https_only(CURLOPT_REDIR_PROTOCOLS_STR, kRedirProtocolsMask);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_MAXREDIRS, 0L);
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    set(CURLOPT_USERAGENT, request.user_agent.c_str());
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeoutMs));
    set(CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_response));
    set(CURLOPT_WRITEFUNCTION, &OnBody);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
    set(CURLOPT_XFERINFODATA, &transfer);
    set(CURLOPT_NOPROGRESS, 0L);
    if (!bundle.empty()) {
        curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_COPY};
        set(CURLOPT_CAINFO_BLOB, &blob);
    }
    if (TlsIsOpenSsl3()) set(CURLOPT_SSL_CTX_FUNCTION, &ClearTlsPlaintext);
    if (post) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set(CURLOPT_POSTFIELDS, request.body.data());
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    // An option this libcurl does not know would leave a rule unenforced.
    if (!ok) return refused;

    const CURLcode result = curl_easy_perform(c);
    if (transfer.oversized || result == CURLE_FILESIZE_EXCEEDED) return refused;
    if (result == CURLE_UNSUPPORTED_PROTOCOL) return refused;
    if (result != CURLE_OK || transfer.too_slow) return failed;
    long status = 0;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 100 || status > 999)
        return failed;
    return HttpsResponse{static_cast<int32_t>(status), std::move(transfer.body)};
}

}  // namespace platform
