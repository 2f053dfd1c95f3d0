// The real launcher binary against outside things that never answer: a
// session bus that takes the connection and says nothing, and an HTTPS
// library on the library path that never finishes loading.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::run;

extern char** environ;

namespace {

const std::vector<std::string> kHeadless = {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy",
                                            "ASAN_OPTIONS=detect_leaks=0:halt_on_error=1"};

// SDL's D-Bus start-up waited without end on such a bus: no window ever came.
TEST(OutsideHangs, ASilentSessionBusDoesNotKeepTheWindowAway) {
    const fs::path dir = testing_support::temp_folder("silent-bus");
    const fs::path socket_path = dir / "bus";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.string().size(), sizeof a.sun_path);
    std::strcpy(a.sun_path, socket_path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 16), 0);  // connections are taken into the queue and never read

    std::vector<std::string> env = kHeadless;
    env.push_back("LANTERN_FIELD_FIRST_HOME=" + (dir / "home").string());
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + socket_path.string());
    // A bound for the test only: the launcher starts in well under a second.
    const auto r = run("timeout", {"60", LANTERN_BINARY, "--press", "", "--screenshot", (dir / "shot").string()}, env);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "shot.png"));
    ::close(listener);
    fs::remove_all(dir);
}

// Whether a thread of pid waits in open() for a FIFO's other end.
bool waits_on_a_fifo(pid_t pid) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "wchan");
        std::string where;
        std::getline(in, where);
        if (where == "wait_for_partner") return true;
    }
    return false;
}

// libcurl.so.4 a FIFO on the library path: the verification's thread stays
// in dlopen for good. Closing the window must still end the process.
TEST(OutsideHangs, ClosingDoesNotWaitForARequestThatNeverEnds) {
    const fs::path dir = testing_support::temp_folder("stuck-curl");
    fs::create_directories(dir / "lib");
    ASSERT_EQ(::mkfifo((dir / "lib" / "libcurl.so.4").c_str(), 0644), 0);

    std::vector<std::string> env_text = kHeadless;
    env_text.push_back("LANTERN_FIELD_FIRST_HOME=" + (dir / "home").string());
    env_text.push_back("LD_LIBRARY_PATH=" + (dir / "lib").string());
    env_text.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    env_text.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& mine : env_text) replaced = replaced || mine.rfind(name + "=", 0) == 0;
        if (!replaced) env_text.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Page 0 is the achievements page: the user and token fields, then Conectar.
    std::vector<std::string> args = {LANTERN_BINARY, "--press", "0xr\"Tester\"ed e\"some-token\"ede"};
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, LANTERN_BINARY, nullptr, nullptr, argv.data(), envp.data()), 0);

    bool stuck = false;
    for (auto until = std::chrono::steady_clock::now() + 60s; !stuck && std::chrono::steady_clock::now() < until;)
        if (!(stuck = waits_on_a_fifo(pid))) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(stuck) << "the verification never reached the library";

    ::kill(pid, SIGTERM);
    int status = 0;
    bool ended = false;
    for (auto until = std::chrono::steady_clock::now() + 30s; !ended && std::chrono::steady_clock::now() < until;)
        if (!(ended = ::waitpid(pid, &status, WNOHANG) == pid)) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(ended) << "the launcher stayed after SIGTERM";
    if (ended) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // No account was saved behind the player's back.
    EXPECT_FALSE(fs::exists(dir / "home" / "retroachievements" / "account.dat"));
    fs::remove_all(dir);
}

}  // namespace
