// Host settings and the address rules every achievements request must pass
// before a connection is opened.
#include "port/ra/endpoint.h"

#include "platform/local_path.h"
#include "platform/text_path.h"
#include "recomp/ini.h"

namespace port::ra {
namespace {

// A DNS name or IPv4 literal, optionally ":port" (1..65535). Anything that
// could change what the URL means (user info, paths, queries, brackets,
// blanks) makes the setting unusable rather than silently reinterpreted.
bool ParseHost(std::string_view text, std::string& host, uint16_t& port) {
    std::string_view name = text;
    uint32_t number = 443;
    // Splits at the first colon, so a second one lands among the digits and is refused, as
    // "host:1:2" is. Without a colon the port stays 443.
    if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
        name = text.substr(0, colon);
        const std::string_view digits = text.substr(colon + 1);
        // At most five digits keeps the sum at 99999 or less, far from overflowing before the
        // range check. Leading zeros count towards the five: "00443" gives 443, "000443" is
        // refused.
        if (digits.empty() || digits.size() > 5) return false;
        number = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            number = number * 10 + static_cast<uint32_t>(c - '0');
        }
        if (number == 0 || number > 65535) return false;
    }
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.front() == '-') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-';
        if (!ok) return false;
    }
    // Written only once everything has passed, so a false return leaves both outputs as they were.
    host.assign(name);
    port = static_cast<uint16_t>(number);
    return true;
}

// Only an empty value takes the fallback. One that doesn't parse leaves an empty host and port 0,
// so a mistyped server turns its requests off instead of sending them to the default one.
void SetHost(std::string_view value, std::string_view fallback, std::string& host, uint16_t& port) {
    if (value.empty()) value = fallback;
    if (!ParseHost(value, host, port)) {
        host.clear();
        port = 0;
    }
}

// An empty host gives an empty base, which the callers pass on as an empty address. Port 443 is
// left out even when the setting spelled it, so "name:443" and "name" give the same text;
// ClassifyEndpoint compares text and relies on that.
std::string Base(const std::string& host, uint16_t port) {
    if (host.empty()) return {};
    std::string out = "https://" + host;
    if (port != 443) {
        out += ':';
        out += std::to_string(port);
    }
    return out;
}

// Letters, digits, "_" and "-" leave no room for a slash, a second dot, a percent sign or a query,
// so an accepted name can't lead out of the badge folder. "12345.png" has the stem "12345" and
// passes.
bool BadgeName(std::string_view name) {
    constexpr std::string_view kExtension = ".png";
    // The length test comes first, since the subtraction after it would wrap for a name shorter
    // than the extension.
    if (name.size() <= kExtension.size() || name.substr(name.size() - kExtension.size()) != kExtension) return false;
    const std::string_view stem = name.substr(0, name.size() - kExtension.size());
    if (stem.empty() || stem.size() > 32) return false;
    for (char c : stem) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

Endpoints MakeEndpoints(std::string_view api_host, std::string_view media_host, std::string_view ca_file) {
    Endpoints out;
    SetHost(api_host, kDefaultApiHost, out.api_host, out.api_port);
    SetHost(media_host, kDefaultMediaHost, out.media_host, out.media_port);
    // Opened by the HTTPS layer on every request: a network path there would
    // hand the player's credentials to its host before anything is checked.
    if (launcher::accept_local(ca_file, "ca_file")) out.ca_file = launcher::path_from_utf8(ca_file);
    return out;
}

Endpoints LoadEndpoints(const std::filesystem::path& launcher_ini) {
    recomp::Ini ini(launcher_ini);
    ini.load();
    // A key that reads as empty ends up as the default host, through SetHost.
    return MakeEndpoints(ini.get("retroachievements", "api_host"), ini.get("retroachievements", "media_host"),
                         ini.get("retroachievements", "ca_file"));
}

std::string ApiBase(const Endpoints& endpoints) { return Base(endpoints.api_host, endpoints.api_port); }
std::string MediaBase(const Endpoints& endpoints) { return Base(endpoints.media_host, endpoints.media_port); }

std::string ApiUrl(const Endpoints& endpoints) {
    const std::string base = ApiBase(endpoints);
    return base.empty() ? std::string() : base + "/dorequest.php";
}

std::string BadgeUrl(const Endpoints& endpoints, std::string_view name) {
    const std::string base = MediaBase(endpoints);
    return base.empty() ? std::string() : base + "/Badge/" + std::string(name);
}

int ClassifyEndpoint(std::string_view url, bool has_body, const Endpoints& endpoints) {
    // Having a body decides which rule applies. The API address must match whole, so even an added
    // query string is refused.
    if (has_body) {
        const std::string api = ApiUrl(endpoints);
        return !api.empty() && url == api ? kApiCall : kRefused;
    }
    // Built by the same function that makes badge addresses, with an empty name, so the check and
    // the real addresses can't drift apart.
    const std::string prefix = BadgeUrl(endpoints, "");
    // The empty test matters: every address starts with an empty prefix, so an unusable media host
    // would otherwise let the whole address through to the name check.
    if (prefix.empty() || url.size() <= prefix.size() || url.substr(0, prefix.size()) != prefix) return kRefused;
    return BadgeName(url.substr(prefix.size())) ? kBadgeImage : kRefused;
}

int ClassifyEndpoint(std::string_view url, bool has_body) { return ClassifyEndpoint(url, has_body, Endpoints{}); }

}  // namespace port::ra
