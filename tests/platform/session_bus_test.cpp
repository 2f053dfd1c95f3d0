// The session bus greeted before SDL starts: one that takes the connection and
// says nothing is set aside for the launcher, every other kind is left to
// libdbus, and the programs the launcher starts get the address it was given.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/environment.h"
#include "platform/process.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kChild = TEST_CHILD;

// A listening socket standing for a session bus. It takes connections and
// then, by its kind, says nothing, answers only the authentication, or
// answers like a bus (the authentication, then a reply to Hello).
struct FakeBus {
    // A silent bus needs no thread, because the kernel completes a connect from the listen queue
    // without an accept. The other two run the same loop and differ in whether Hello gets a reply.
    enum class Kind { silent, answers_auth_only, answers };
    std::string address;
    int listener = -1;
    std::atomic<bool> done{false};
    std::thread thread;

    FakeBus(const fs::path& path, Kind kind, bool abstract = false) {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        socklen_t length;
        const std::string name = path.string();
        if (abstract) {
            // An abstract name starts after a zero byte, which a{} has already left in
            // sun_path[0].
            std::memcpy(a.sun_path + 1, name.data(), name.size());
            // The length is part of an abstract name: 20 characters give the offset of sun_path
            // plus 21. With sizeof a, as for a path, the trailing zeros would join the name and a
            // client asking for the exact name would miss it.
            length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            address = "unix:abstract=" + name + ",guid=0123";
        } else {
            std::memcpy(a.sun_path, name.data(), name.size());
            length = sizeof a;
            address = "unix:path=" + name;
        }
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), length) != 0 || ::listen(listener, 8) != 0) {
            ADD_FAILURE() << "no socket at " << name;
            return;
        }
        if (kind == Kind::silent) return;  // connections wait in the queue, never read
        // The socket already listens here, so a client may connect before the thread first runs.
        // The lambda keeps this, so the object must stay where it was built until the join.
        thread = std::thread([this, kind] {
            int peer = -1;
            std::string heard;
            bool authed = false;
            while (!done) {
                pollfd p[2] = {{listener, POLLIN, 0}, {peer, POLLIN, 0}};
                // The 20 ms timeout brings an idle loop back to look at done, which keeps the join
                // in the destructor short.
                if (::poll(p, peer >= 0 ? 2 : 1, 20) <= 0) continue;
                // A new connection replaces the old one and starts its conversation afresh, so one
                // bus can serve several greetings in turn, as alive does for two rows of the table
                // below.
                if (p[0].revents & POLLIN) {
                    if (peer >= 0) ::close(peer);
                    peer = ::accept(listener, nullptr, nullptr);
                    heard.clear();
                    authed = false;
                }
                if (peer < 0 || !(p[1].revents & POLLIN)) continue;
                char buffer[512];
                const ssize_t n = ::read(peer, buffer, sizeof buffer);
                if (n <= 0) {
                    ::close(peer);
                    peer = -1;
                    continue;
                }
                // A stream may split the text anywhere, so Hello can arrive as Hel and lo; the
                // pieces are joined before the search.
                heard.append(buffer, size_t(n));
                if (!authed && heard.find("\r\n") != std::string::npos) {
                    authed = true;
                    heard.clear();
                    const std::string ok = "OK 0123456789abcdef0123456789abcdef\r\n";
                    (void)!::write(peer, ok.data(), ok.size());
                } else if (authed && kind == Kind::answers && heard.find("Hello") != std::string::npos) {
                    heard.clear();
                    const char reply[16] = {'l', 2, 1, 1};  // a method return's fixed header
                    (void)!::write(peer, reply, sizeof reply);
                }
            }
            if (peer >= 0) ::close(peer);
        });
    }
    // The thread polls and accepts on the listener, so the socket is closed after the join. After
    // a failed bind, or with a silent bus, there is no thread to join.
    ~FakeBus() {
        done = true;
        if (thread.joinable()) thread.join();
        if (listener >= 0) ::close(listener);
    }
};

// Puts the variable back at the end of the scope, also when an ASSERT leaves the test early. An
// empty before means it was unset, and it is then unset again rather than set to an empty string.
struct Bus {
    std::optional<std::string> before;
    Bus() : before(platform::environment_variable("DBUS_SESSION_BUS_ADDRESS")) {}
    ~Bus() {
        if (before) ::setenv("DBUS_SESSION_BUS_ADDRESS", before->c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
};

TEST(SessionBusGreeting, OnlyABusThatTakesTheConnectionAndSaysNothingIsSetAside) {
    const fs::path dir = testing_support::temp_folder("bus-greeting");
    FakeBus silent(dir / "silent", FakeBus::Kind::silent);
    FakeBus half(dir / "half", FakeBus::Kind::answers_auth_only);
    FakeBus alive(dir / "alive", FakeBus::Kind::answers);
    FakeBus abstract(dir / "abstract", FakeBus::Kind::silent, true);
    // Nothing creates this socket, so connecting fails at once; the address lists below use it as
    // a dead first entry.
    const std::string nowhere = "unix:path=" + (dir / "nowhere").string();
    struct Case {
        const char* what;
        std::string address;
        bool set_aside;
    };
    const Case cases[] = {
        {"a bus that answers", alive.address, false},
        {"a bus that takes the connection and says nothing", silent.address, true},
        {"a bus that authenticates and never answers Hello", half.address, true},
        {"a silent bus at an abstract address", abstract.address, true},
        {"nothing listens: libdbus fails at once by itself", nowhere, false},
        {"the first address fails, the next is silent", nowhere + ";" + silent.address, true},
        {"the first address fails, the next answers", nowhere + ";" + alive.address, false},
        {"another transport is left to libdbus", "tcp:host=127.0.0.1,port=9", false},
        {"no bus already", "disabled:", false},
    };
    for (const Case& c : cases) {
        // One per row, so the disabled: left by a row is undone before the next row starts.
        Bus bus;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", c.address.c_str(), 1);
        const auto started = std::chrono::steady_clock::now();
        const bool set_aside = platform::set_aside_silent_session_bus(50ms);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(set_aside, c.set_aside) << c.what;
        EXPECT_EQ(platform::environment_variable("DBUS_SESSION_BUS_ADDRESS").value_or("(unset)"),
                  c.set_aside ? std::string("disabled:") : c.address)
            << c.what;
        EXPECT_LT(took, 2s) << c.what;  // a bound, not a measure: without one this waits for ever
    }
    fs::remove_all(dir);
}

// The user's bus socket is what libdbus uses when no address is set.
TEST(SessionBusGreeting, TheUsersBusSocketIsGreetedWhenNoAddressIsSet) {
    const fs::path dir = testing_support::temp_folder("bus-runtime");
    // The name matters: the user's bus is the socket called bus in XDG_RUNTIME_DIR.
    FakeBus silent(dir / "bus", FakeBus::Kind::silent);
    Bus bus;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.string());
    EXPECT_TRUE(platform::set_aside_silent_session_bus(50ms));
    EXPECT_EQ(platform::environment_variable("DBUS_SESSION_BUS_ADDRESS").value_or("(unset)"), "disabled:");
    fs::remove_all(dir);
}

// The address the launcher sets for itself never reaches a program it starts,
// by either way of starting one. (Its own test: the set-aside lasts for the
// life of the process.)
TEST(SessionBusGreeting, StartedProgramsGetTheAddressTheLauncherWasGiven) {
    const fs::path dir = testing_support::temp_folder("bus-children");
    FakeBus silent(dir / "silent", FakeBus::Kind::silent);
    Bus bus;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", silent.address.c_str(), 1);
    // Without a set-aside the variable would still hold the silent address, and the comparisons
    // below would pass without proving anything.
    ASSERT_TRUE(platform::set_aside_silent_session_bus(50ms));
    ASSERT_EQ(platform::environment_variable("DBUS_SESSION_BUS_ADDRESS").value_or(""), "disabled:");

    std::string output;
    const platform::RunResult run = platform::run_bounded(
        kChild, {"--env", "DBUS_SESSION_BUS_ADDRESS"}, platform::Capture::standard_output, {10s, 4096, {}}, output);
    ASSERT_EQ(run.ending, platform::Ending::finished);
    EXPECT_EQ(output, silent.address);

    for (const bool end_with_launcher : {false, true}) {
        platform::StartOptions options;
        options.end_with_launcher = end_with_launcher;
        const fs::path log = dir / ("log-" + std::to_string(end_with_launcher));
        const platform::Started started =
            platform::start_process(kChild, {"--env", "DBUS_SESSION_BUS_ADDRESS"}, dir, log, options);
        ASSERT_TRUE(started.ok);
        // The log is complete once the program has ended, so it is read after the wait.
        platform::wait_process(started.process);
        EXPECT_EQ(testing_support::slurp(log), silent.address) << "end_with_launcher " << end_with_launcher;
    }
    fs::remove_all(dir);
}

}  // namespace
