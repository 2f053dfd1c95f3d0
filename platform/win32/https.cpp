// HTTPS exchanges on WinHTTP with the same fixed rules as elsewhere: https
// only, no redirects, TLS 1.2 or newer with the system's verification, bounded
// time and size, one connection per request, the system's proxy settings.
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/https.h"
#include "platform/protected_store.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct HandleCloser {
    void operator()(void* h) const {
        if (h) WinHttpCloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct StoreCloser {
    void operator()(HCERTSTORE s) const {
        if (s) CertCloseStore(s, 0);
    }
};

std::wstring Widen(std::string_view text) {
    std::wstring out;
    if (text.empty()) return out;
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    out.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// The extra certificates of ca_file, as a store the server's chain is
// checked against after the system has accepted or refused it.
std::unique_ptr<void, StoreCloser> LoadExtraCertificates(const std::filesystem::path& file) {
    std::string pem;
    if (read_regular_file(file, 1024 * 1024, pem) != ReadStatus::ok || pem.empty()) return nullptr;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (!store) return nullptr;
    std::unique_ptr<void, StoreCloser> owned(store);
    size_t at = 0;
    int added = 0;
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    for (;;) {
        const size_t begin = pem.find("-----BEGIN CERTIFICATE-----", at);
        if (begin == std::string::npos) break;
        const size_t end = pem.find(kEnd, begin);
        if (end == std::string::npos) break;
        at = end + kEnd.size();
        DWORD der_size = 0;
        if (!CryptStringToBinaryA(pem.data() + begin, static_cast<DWORD>(at - begin), CRYPT_STRING_BASE64HEADER,
                                  nullptr, &der_size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(der_size);
        if (!CryptStringToBinaryA(pem.data() + begin, static_cast<DWORD>(at - begin), CRYPT_STRING_BASE64HEADER,
                                  der.data(), &der_size, nullptr, nullptr))
            continue;
        if (CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), der_size, CERT_STORE_ADD_ALWAYS,
                                             nullptr))
            ++added;
    }
    return added > 0 ? std::move(owned) : nullptr;
}

// Verifies the server's certificate against the extra store, with the host
// name, when the system refused it only for an unknown root.
bool ChainTrustedByExtra(HINTERNET request, HCERTSTORE extra, const std::wstring& host) {
    PCCERT_CONTEXT cert = nullptr;
    DWORD size = sizeof cert;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || !cert) return false;
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.cbSize = sizeof config;
    config.hExclusiveRoot = extra;
    HCERTCHAINENGINE engine = nullptr;
    bool ok = false;
    if (CertCreateCertificateChainEngine(&config, &engine)) {
        CERT_CHAIN_PARA para{};
        para.cbSize = sizeof para;
        PCCERT_CHAIN_CONTEXT chain = nullptr;
        if (CertGetCertificateChain(engine, cert, nullptr, cert->hCertStore, &para, 0, nullptr, &chain)) {
            SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
            ssl.cbSize = sizeof ssl;
            ssl.dwAuthType = AUTHTYPE_SERVER;
            ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
            CERT_CHAIN_POLICY_PARA policy{};
            policy.cbSize = sizeof policy;
            policy.pvExtraPolicyPara = &ssl;
            CERT_CHAIN_POLICY_STATUS status{};
            status.cbSize = sizeof status;
            ok = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
                 status.dwError == 0;
            CertFreeCertificateChain(chain);
        }
        CertFreeCertificateChainEngine(engine);
    }
    CertFreeCertificateContext(cert);
    return ok;
}

struct Target {
    std::wstring host;
    INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
    std::wstring path;
};

// "https://host[:port]/path" split by hand: the caller has already checked
// the address against its fixed forms.
bool Split(const std::string& url, Target& target) {
    constexpr std::string_view kScheme = "https://";
    if (url.rfind(kScheme, 0) != 0) return false;
    const size_t slash = url.find('/', kScheme.size());
    if (slash == std::string::npos) return false;
    std::string authority = url.substr(kScheme.size(), slash - kScheme.size());
    if (const size_t colon = authority.find(':'); colon != std::string::npos) {
        const int port = std::atoi(authority.c_str() + colon + 1);
        if (port <= 0 || port > 65535) return false;
        target.port = static_cast<INTERNET_PORT>(port);
        authority.resize(colon);
    }
    if (authority.empty()) return false;
    target.host = Widen(authority);
    target.path = Widen(url.substr(slash));
    return true;
}

}  // namespace

HttpsResponse https_exchange(const HttpsRequest& request) {
    const HttpsResponse refused{-1, {}};
    const HttpsResponse failed{-2, {}};
    Target target;
    if (request.user_agent.empty() || request.max_response == 0 || !Split(request.url, target)) return refused;
    std::unique_ptr<void, StoreCloser> extra;
    if (!request.ca_file.empty()) {
        extra = LoadExtraCertificates(request.ca_file);
        if (!extra) return refused;
    }

    Handle session(WinHttpOpen(Widen(request.user_agent).c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return failed;
    if (!WinHttpSetTimeouts(session.get(), kStepTimeoutMs, kConnectTimeoutMs, kStepTimeoutMs, kStepTimeoutMs))
        return failed;
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols))
            return refused;
    }
    Handle connection(WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
    if (!connection) return failed;
    const bool post = !request.content_type.empty();
    Handle req(WinHttpOpenRequest(connection.get(), post ? L"POST" : L"GET", target.path.c_str(), L"HTTP/1.1",
                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!req) return failed;
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    DWORD no_reuse = WINHTTP_DISABLE_KEEP_ALIVE;
    if (!WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never) ||
        !WinHttpSetOption(req.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon) ||
        !WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_reuse, sizeof no_reuse))
        return refused;

    const std::wstring header = post ? L"Content-Type: " + Widen(request.content_type) : std::wstring();
    auto send = [&] {
        return WinHttpSendRequest(req.get(), post ? header.c_str() : WINHTTP_NO_ADDITIONAL_HEADERS,
                                  post ? static_cast<DWORD>(-1L) : 0,
                                  post ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA,
                                  static_cast<DWORD>(request.body.size()), static_cast<DWORD>(request.body.size()),
                                  0) &&
               WinHttpReceiveResponse(req.get(), nullptr);
    };
    if (!send()) {
        // An unknown root may be the configured extra authority: check the
        // chain against it and the host name ourselves, then retry once with
        // only that one error ignored. Any other certificate error stays fatal.
        if (!extra || GetLastError() != ERROR_WINHTTP_SECURE_FAILURE ||
            !ChainTrustedByExtra(req.get(), static_cast<HCERTSTORE>(extra.get()), target.host))
            return failed;
        DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        if (!WinHttpSetOption(req.get(), WINHTTP_OPTION_SECURITY_FLAGS, &ignore, sizeof ignore) || !send())
            return failed;
    }

    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return failed;

    std::string body;
    const auto began = Clock::now();
    char piece[8192];
    // An answer may carry the token: what it passed through is cleared however
    // the read ends, and the body grows by hand so no old buffer is left behind.
    struct Clear {
        std::string& body;
        char* piece;
        size_t size;
        ~Clear() {
            wipe(body);
            wipe(piece, size);
        }
    } clear{body, piece, sizeof piece};
    for (;;) {
        DWORD read = 0;
        if (!WinHttpReadData(req.get(), piece, sizeof piece, &read)) return failed;
        if (read == 0) break;
        if (read > request.max_response - body.size()) return refused;
        if (read > body.capacity() - body.size()) {
            std::string grown;
            grown.reserve((std::min)(request.max_response, (std::max)(body.size() + read, 2 * body.capacity())));
            grown.append(body);
            wipe(body);
            body.swap(grown);
        }
        body.append(piece, read);
        if (Clock::now() - began > std::chrono::milliseconds(kBodyTimeoutMs)) return failed;
    }
    return HttpsResponse{static_cast<int32_t>(status), std::move(body)};
}

}  // namespace platform
