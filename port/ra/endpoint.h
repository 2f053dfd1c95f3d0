// Which addresses the achievements requests may reach: the service's API call
// and badge images on its media host. The hosts come from launcher.ini so a
// player can point the launcher at their own server; scheme, port rules and
// paths are fixed. Pure functions, any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace port::ra {

inline constexpr std::string_view kDefaultApiHost = "retroachievements.org";
inline constexpr std::string_view kDefaultMediaHost = "media.retroachievements.org";

// Hosts as "name" or "name:port" (port 443 when absent). An empty host means
// the setting was unusable: nothing is classified for it.
struct Endpoints {
    std::string api_host = std::string(kDefaultApiHost);
    uint16_t api_port = 443;
    std::string media_host = std::string(kDefaultMediaHost);
    uint16_t media_port = 443;
    std::filesystem::path ca_file;  // extra trusted certificates (PEM), added to the system's
};

// Values as found in settings; an empty value gives the default.
Endpoints MakeEndpoints(std::string_view api_host, std::string_view media_host, std::string_view ca_file);
// Section "retroachievements" of launcher.ini, keys "api_host", "media_host", "ca_file".
Endpoints LoadEndpoints(const std::filesystem::path& launcher_ini);

// "https://host" or "https://host:port" (the port only when not 443).
std::string ApiBase(const Endpoints& endpoints);
std::string MediaBase(const Endpoints& endpoints);
// ApiBase + "/dorequest.php".
std::string ApiUrl(const Endpoints& endpoints);
// MediaBase + "/Badge/" + name.
std::string BadgeUrl(const Endpoints& endpoints, std::string_view name);

inline constexpr int kRefused = 0;
inline constexpr int kApiCall = 1;
inline constexpr int kBadgeImage = 2;

// 1: exactly the API address with a body; 2: a badge image on the media host
// (name of 1..32 of A-Z a-z 0-9 _ - then ".png") without a body; 0 otherwise.
int ClassifyEndpoint(std::string_view url, bool has_body, const Endpoints& endpoints);
// Against the real service's hosts.
int ClassifyEndpoint(std::string_view url, bool has_body);

}  // namespace port::ra
