// HTTPS exchanges on WinHTTP with the same fixed rules as elsewhere: https
// only, no redirects, TLS 1.2 or newer with the system's verification, bounded
// time and size, one connection per request, the system's proxy settings.
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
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

struct FileCloser {
    void operator()(HANDLE h) const {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// The whole of ca_file when it is a disk file of at most maximum bytes. The
// name comes from a settings file: it is opened for identification only, so
// a named pipe given there learns who connects but can never act as the
// player, and anything but a disk file is refused before a byte is read.
bool ReadCaFile(const std::filesystem::path& file, size_t maximum, std::string& bytes) {
    bytes.clear();
    const HANDLE opened = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    const std::unique_ptr<void, FileCloser> owned(opened);
    LARGE_INTEGER size{};
    if (GetFileType(opened) != FILE_TYPE_DISK || !GetFileSizeEx(opened, &size) || size.QuadPart <= 0 ||
        static_cast<unsigned long long>(size.QuadPart) > maximum)
        return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t at = 0;
    while (at < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(opened, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &got, nullptr) || got == 0) {
            bytes.clear();
            return false;
        }
        at += got;
    }
    return true;
}

// The extra certificates of ca_file, as a store of trusted roots besides the system's.
std::unique_ptr<void, StoreCloser> LoadExtraCertificates(const std::filesystem::path& file) {
    std::string pem;
    if (!ReadCaFile(file, 1024 * 1024, pem)) return nullptr;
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

struct CertificateFree {
    void operator()(const CERT_CONTEXT* c) const {
        if (c) CertFreeCertificateContext(c);
    }
};
struct ChainFree {
    void operator()(const CERT_CHAIN_CONTEXT* c) const {
        if (c) CertFreeCertificateChain(c);
    }
};

// The SSL policy for a server of that host name; with unknown_root_allowed an
// untrusted root is the one error passed over (names, dates and usage still count).
DWORD PolicyError(PCCERT_CHAIN_CONTEXT chain, const std::wstring& host, bool unknown_root_allowed) {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = unknown_root_allowed ? SECURITY_FLAG_IGNORE_UNKNOWN_CA : 0;
    ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags = unknown_root_allowed ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status))
        return static_cast<DWORD>(CERT_E_CHAINING);
    return status.dwError;
}

// Whether the store holds that very certificate, byte for byte: a look-up by
// issuer and serial number would also take a forged root that copies both.
bool HoldsExactly(HCERTSTORE store, const CERT_CONTEXT* wanted) {
    for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c;
         c = CertEnumCertificatesInStore(store, c)) {
        if (c->cbCertEncoded == wanted->cbCertEncoded &&
            std::memcmp(c->pbCertEncoded, wanted->pbCertEncoded, c->cbCertEncoded) == 0) {
            CertFreeCertificateContext(c);
            return true;
        }
    }
    return false;
}

// The certificate of the connection that carried the request, judged as the
// system would judge it, except that a root from ca_file counts as trusted too.
// WinHTTP was told to pass over unknown roots for this connection only so that
// this check can take its place; it runs before anything of the answer is read.
bool ServerTrusted(HINTERNET request, HCERTSTORE extra, const std::wstring& host) {
    PCCERT_CONTEXT raw = nullptr;
    DWORD size = sizeof raw;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) || !raw) return false;
    const std::unique_ptr<const CERT_CONTEXT, CertificateFree> cert(raw);

    // The intermediates the server sent, and the extra roots, may both complete the chain.
    std::unique_ptr<void, StoreCloser> pool(
        CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!pool) return false;
    if (cert->hCertStore) CertAddStoreToCollection(pool.get(), cert->hCertStore, 0, 0);
    CertAddStoreToCollection(pool.get(), extra, 0, 0);

    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    PCCERT_CHAIN_CONTEXT raw_chain = nullptr;
    if (!CertGetCertificateChain(nullptr, cert.get(), nullptr, pool.get(), &para, 0, nullptr, &raw_chain) ||
        !raw_chain)
        return false;
    const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(raw_chain);

    // The chain's own status counts as well as the policy's verdict: a chain
    // cut short (an issuer nowhere to be found) must never pass, whatever a
    // policy implementation makes of it.
    const DWORD errors = chain->TrustStatus.dwErrorStatus;
    if (errors == 0 && PolicyError(chain.get(), host, false) == 0) return true;  // a root the system trusts

    // Otherwise acceptable only when the one fault is an untrusted root and
    // that root is one ca_file holds; names, dates and usage still count.
    if (chain->cChain == 0 || (errors & ~DWORD(CERT_TRUST_IS_UNTRUSTED_ROOT)) != 0) return false;
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    if (simple->cElement == 0) return false;
    const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    return HoldsExactly(extra, root) && PolicyError(chain.get(), host, true) == 0;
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

    if (extra) {
        // WinHTTP's own check knows only the system's roots. Unknown roots are
        // passed over for this one connection, and ServerTrusted then judges
        // the certificate of this very connection; names, dates and usage stay
        // checked by WinHTTP as well.
        DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        if (!WinHttpSetOption(req.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags)) return refused;
    }

    // The headers go first; the body (which may hold the account's token) only
    // once the server has shown a trusted certificate.
    const std::wstring header = post ? L"Content-Type: " + Widen(request.content_type) : std::wstring();
    const DWORD body_size = static_cast<DWORD>(request.body.size());
    if (!WinHttpSendRequest(req.get(), post ? header.c_str() : WINHTTP_NO_ADDITIONAL_HEADERS,
                            post ? static_cast<DWORD>(-1L) : 0, WINHTTP_NO_REQUEST_DATA, 0, body_size, 0))
        return failed;
    if (extra && !ServerTrusted(req.get(), static_cast<HCERTSTORE>(extra.get()), target.host)) return failed;
    if (body_size > 0) {
        DWORD written = 0;
        if (!WinHttpWriteData(req.get(), request.body.data(), body_size, &written) || written != body_size)
            return failed;
    }
    if (!WinHttpReceiveResponse(req.get(), nullptr)) return failed;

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
