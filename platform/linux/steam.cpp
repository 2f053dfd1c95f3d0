// Steam on Linux: its native installs and its Flatpak below HOME, and its
// process, told by its pid file or by a look through /proc.
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/sys_steam.h"
#include "platform/text_path.h"

namespace fs = std::filesystem;

namespace platform::sys {
namespace {

constexpr const char* kFlatpak = ".var/app/com.valvesoftware.Steam";
// More processes than this are not looked through; a machine with more is
// not a handheld, and the pid file has been asked first.
constexpr int kMaxProcesses = 100000;

fs::path home() {
    const auto h = environment_variable("HOME");
    return h && !h->empty() ? launcher::path_from_utf8(*h) : fs::path();
}

std::string first_line(const fs::path& file, std::size_t limit) {
    std::string bytes;
    if (read_file_head(file, limit, bytes) != ReadStatus::ok) return {};
    const auto end = bytes.find_first_of("\r\n");
    return end == std::string::npos ? bytes : bytes.substr(0, end);
}

bool named_steam(const std::string& pid) { return first_line(fs::path("/proc") / pid / "comm", 64) == "steam"; }

// Whether the process runs with this HOME: another user's Steam, or one run
// for another home (a test's), is none of this launcher's business.
bool same_home(const std::string& pid, const std::string& wanted) {
    std::string environ;
    if (read_file_head(fs::path("/proc") / pid / "environ", 1u << 20, environ) != ReadStatus::ok) return false;
    const std::string key = "HOME=" + wanted;
    for (std::size_t at = 0; at < environ.size();) {
        const std::size_t end = environ.find('\0', at);
        const std::string_view entry(environ.data() + at, (end == std::string::npos ? environ.size() : end) - at);
        if (entry == key) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

bool digits(const std::string& s) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::vector<fs::path> steam_folder_candidates() {
    const fs::path h = home();
    if (h.empty()) return {};
    return {h / ".steam" / "steam", h / ".local" / "share" / "Steam", h / ".steam" / "debian-installation",
            h / kFlatpak / ".local" / "share" / "Steam", h / kFlatpak / ".steam" / "steam"};
}

bool steam_process_alive() {
    const fs::path h = home();
    if (h.empty()) return false;
    // Steam's start script writes its pid here (a Flatpak's is the sandbox's
    // own number, which means nothing outside it: /proc tells that one).
    const std::string pid = first_line(h / ".steam" / "steam.pid", 32);
    if (digits(pid) && named_steam(pid)) return true;
    const std::string wanted = launcher::utf8(h);
    std::error_code ec;
    int seen = 0;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end && seen < kMaxProcesses; it.increment(ec), ++seen) {
        const std::string name = launcher::utf8(it->path().filename());
        if (digits(name) && named_steam(name) && same_home(name, wanted)) return true;
    }
    return false;
}

}  // namespace platform::sys
