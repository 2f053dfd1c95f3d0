// The session bus (D-Bus) as the launcher finds it, set aside when it does
// not answer, and the environment every child gets, with the bus it was given.
#include "platform/environment.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/posix/child_environment.h"

extern char** environ;

namespace platform {
namespace {

constexpr const char* kBusVariable = "DBUS_SESSION_BUS_ADDRESS";
// Not a transport libdbus knows: the session connection fails without a fork
// and without a wait.
constexpr const char* kNoBus = "disabled:";

// What the launcher was given before it set the bus aside for itself; only
// written at start, before any thread.
struct GivenBus {
    bool set_aside = false;
    std::optional<std::string> address;
};
GivenBus given_bus;

void set_bus_aside() {
    std::optional<std::string> current = environment_variable(kBusVariable);
    // Set aside once already, the address now is the launcher's own.
    if (!given_bus.set_aside || current != kNoBus) given_bus.address = std::move(current);
    given_bus.set_aside = true;
    ::setenv(kBusVariable, kNoBus, 1);
}

bool on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest(path);
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // An empty entry is the current folder.
        std::string candidate(folder.empty() ? std::string_view(".") : folder);
        candidate += '/';
        candidate += program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace

void skip_futile_bus_autolaunch() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if ((address && *address) || !std::getenv("DISPLAY")) return;
    // libdbus looks for the user's bus socket before autolaunching.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        struct stat st {};
        if (::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return;
    }
    if (on_path("dbus-launch")) return;
    set_bus_aside();
}

namespace {

using Clock = std::chrono::steady_clock;

enum class Greeting {
    answered,     // the bus is alive
    silent,       // it took the connection (or let it wait) and said nothing in time
    unreachable,  // nothing listens there; libdbus fails as fast, or tries the next address
};

struct Socket {
    int fd;
    explicit Socket(int f) : fd(f) {}
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

int ms_left(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// The bus's Hello call, which every connection makes first, in the wire format
// (little-endian header, no body).
std::string hello_message() {
    std::string m;
    auto align = [&m](size_t n) { m.resize((m.size() + n - 1) / n * n, '\0'); };
    auto u32 = [&m](uint32_t v) {
        for (int i = 0; i < 4; ++i) m.push_back(char((v >> (8 * i)) & 0xFF));
    };
    m += "l";
    m.push_back(1);  // method call
    m.push_back(0);  // no flags
    m.push_back(1);  // protocol version
    u32(0);          // body length
    u32(1);          // serial
    u32(0);          // header fields' length, filled in below
    const size_t fields = m.size();
    auto field = [&](char code, char type, std::string_view text) {
        align(8);
        m.push_back(code);
        m.push_back(1);
        m.push_back(type);
        m.push_back(0);
        u32(uint32_t(text.size()));
        m += text;
        m.push_back(0);
    };
    field(1, 'o', "/org/freedesktop/DBus");
    field(6, 's', "org.freedesktop.DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    const uint32_t length = uint32_t(m.size() - fields);
    for (int i = 0; i < 4; ++i) m[fields - 4 + size_t(i)] = char((length >> (8 * i)) & 0xFF);
    align(8);
    return m;
}

bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, ms_left(deadline)) <= 0) return false;
    }
    return true;
}

// Reads what the bus says until stop says it is enough.
template <typename Enough>
Greeting listen(int fd, std::string& heard, Clock::time_point deadline, Enough enough) {
    char buffer[256];
    while (!enough(heard)) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, ms_left(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return Greeting::silent;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return Greeting::unreachable;
        heard.append(buffer, size_t(n));
        if (heard.size() > 4096) return Greeting::answered;  // chatty, but alive
    }
    return Greeting::answered;
}

// Connects, authenticates as this user and says Hello, as libdbus does; any
// reply to that counts as an answer.
Greeting greet(const sockaddr_un& address, socklen_t length, Clock::time_point deadline) {
    Socket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (s.fd < 0) return Greeting::unreachable;
    for (;;) {
        if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) break;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {  // the listener's queue is full: nobody takes connections off it
            if (ms_left(deadline) == 0) return Greeting::silent;
            ::poll(nullptr, 0, 2);
            continue;
        }
        if (errno != EINPROGRESS) return Greeting::unreachable;
        pollfd p{s.fd, POLLOUT, 0};
        if (::poll(&p, 1, ms_left(deadline)) <= 0) return Greeting::silent;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return Greeting::unreachable;
        break;
    }
    std::string auth("\0AUTH EXTERNAL ", 15);
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char c : std::to_string(::geteuid())) {
        auth.push_back(kHex[c >> 4]);
        auth.push_back(kHex[c & 15]);
    }
    auth += "\r\n";
    if (!send_all(s.fd, auth, deadline)) return Greeting::silent;
    std::string heard;
    const Greeting line = listen(s.fd, heard, deadline,
                                 [](const std::string& h) { return h.find("\r\n") != std::string::npos; });
    if (line != Greeting::answered) return line;
    // Refused or not understood: the bus is alive, and libdbus settles the rest.
    if (heard.rfind("OK ", 0) != 0) return Greeting::answered;
    if (!send_all(s.fd, "BEGIN\r\n" + hello_message(), deadline)) return Greeting::silent;
    heard.clear();
    return listen(s.fd, heard, deadline, [](const std::string& h) { return !h.empty(); });
}

// One "key=value" of an address entry, with its %XX escapes undone.
std::optional<std::string> address_value(std::string_view entry, std::string_view key) {
    size_t at = entry.find(':');
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = entry.substr(at + 1);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view pair = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (pair.size() <= key.size() || pair.substr(0, key.size()) != key || pair[key.size()] != '=') continue;
        std::string value;
        const std::string_view raw = pair.substr(key.size() + 1);
        auto hex = [](char c) { return std::isdigit((unsigned char)c) ? c - '0' : std::tolower((unsigned char)c) - 'a' + 10; };
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit((unsigned char)raw[i + 1]) &&
                std::isxdigit((unsigned char)raw[i + 2])) {
                value.push_back(char(hex(raw[i + 1]) * 16 + hex(raw[i + 2])));
                i += 2;
            } else {
                value.push_back(raw[i]);
            }
        }
        return value;
    }
    return std::nullopt;
}

}  // namespace

bool set_aside_silent_session_bus(std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    std::string addresses = environment_variable(kBusVariable).value_or("");
    if (addresses.empty()) {
        // libdbus's own default, before any autolaunch.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || runtime[0] != '/') return false;
        struct stat st {};
        const std::string socket = std::string(runtime) + "/bus";
        if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
        addresses = "unix:path=" + socket;
    }
    // libdbus tries the addresses in turn and keeps the first that connects.
    std::string_view rest(addresses);
    while (!rest.empty()) {
        const size_t semicolon = rest.find(';');
        const std::string_view entry = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        if (entry.empty()) continue;
        // Other transports (tcp, launchd, autolaunch, disabled) are left to libdbus.
        if (entry.substr(0, 5) != "unix:") return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socklen_t length = 0;
        if (const auto path = address_value(entry, "path")) {
            if (path->empty() || path->size() >= sizeof address.sun_path) return false;
            std::memcpy(address.sun_path, path->data(), path->size());
            length = socklen_t(offsetof(sockaddr_un, sun_path) + path->size() + 1);
        } else if (const auto name = address_value(entry, "abstract")) {
            if (name->size() + 1 > sizeof address.sun_path) return false;
            std::memcpy(address.sun_path + 1, name->data(), name->size());
            length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name->size());
        } else {
            return false;
        }
        switch (greet(address, length, deadline)) {
            case Greeting::answered:
                return false;
            case Greeting::silent:
                set_bus_aside();
                return true;
            case Greeting::unreachable:
                break;
        }
    }
    return false;
}

ChildEnvironment::ChildEnvironment() {
    constexpr std::string_view kPrefix = "DBUS_SESSION_BUS_ADDRESS=";
    for (char** e = environ; e && *e; ++e) {
        if (given_bus.set_aside && std::string_view(*e).substr(0, kPrefix.size()) == kPrefix) continue;
        entries.push_back(*e);
    }
    if (given_bus.set_aside && given_bus.address) {
        bus = std::string(kPrefix) + *given_bus.address;
        entries.push_back(bus.data());
    }
    entries.push_back(nullptr);
}

}  // namespace platform
