// The session bus address is only ever set where libdbus's autolaunch could
// not have found a bus: a bus that can be reached must stay reachable.
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Sets variables for one case and puts the old values back afterwards.
struct Environment {
    // The value each variable had before the first change; an empty optional means that it was not
    // set.
    std::map<std::string, std::optional<std::string>> saved;
    void set(const std::string& name, const std::optional<std::string>& value) {
        // Saved on the first change of a name only. A second set() would otherwise record the
        // test's own value as the old one.
        if (!saved.count(name)) saved[name] = platform::environment_variable(name.c_str());
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    ~Environment() {
        for (const auto& [name, value] : saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
};

// An empty optional in address or display unsets the variable; in expected it means that the
// address must still be unset afterwards.
struct Case {
    const char* what;
    std::optional<std::string> address, display;
    bool bus_socket, launcher_on_path;
    std::optional<std::string> expected;
};

TEST(SessionBus, AddressSetOnlyWhereAutolaunchCouldNotFindABus) {
    // The process id keeps test runs going on at the same time out of each other's folders.
    const fs::path dir = fs::temp_directory_path() / ("lf-bus-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "runtime");
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "empty-bin");
    {
        std::ofstream(dir / "bin" / "dbus-launch") << "#!/bin/sh\n";
    }
    fs::permissions(dir / "bin" / "dbus-launch", fs::perms::owner_all);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string socket_path = (dir / "runtime" / "bus").string();
    // Strictly shorter than sun_path, so a zero from the cleared address remains behind the copied
    // path as its end.
    ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
    socket_path.copy(addr.sun_path, socket_path.size());
    // bind() creates the socket file. Nothing listens on it, so its presence is all that the bus
    // socket case offers.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    const Case cases[] = {
        {"a bus address is kept", "unix:path=/run/user/1000/bus", ":0", false, false, "unix:path=/run/user/1000/bus"},
        {"no X display: no autolaunch to skip", std::nullopt, std::nullopt, false, false, std::nullopt},
        {"the user's bus socket is found without an address", std::nullopt, ":0", true, false, std::nullopt},
        {"dbus-launch may start a bus", std::nullopt, ":0", false, true, std::nullopt},
        {"an empty address counts as none", std::string(), ":0", false, false, "disabled:"},
        {"nothing could answer", std::nullopt, ":0", false, false, "disabled:"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so its destructor puts the real variables back before the next
        // case.
        Environment env;
        env.set("DBUS_SESSION_BUS_ADDRESS", c.address);
        env.set("DISPLAY", c.display);
        // empty-bin serves here as a runtime folder without a bus socket.
        env.set("XDG_RUNTIME_DIR", (dir / (c.bus_socket ? "runtime" : "empty-bin")).string());
        // PATH is replaced as a whole, so a dbus-launch installed on the machine can't change the
        // outcome.
        env.set("PATH", (dir / (c.launcher_on_path ? "bin" : "empty-bin")).string());
        platform::skip_futile_bus_autolaunch();
        const std::optional<std::string> now = platform::environment_variable("DBUS_SESSION_BUS_ADDRESS");
        // Unset and empty are told apart here: an address set to an empty string would fail.
        if (c.expected == std::nullopt) EXPECT_FALSE(now.has_value()) << c.what;
        else EXPECT_EQ(now.value_or("(unset)"), *c.expected) << c.what;
    }
    ::close(sock);
    fs::remove_all(dir);
}

}  // namespace
