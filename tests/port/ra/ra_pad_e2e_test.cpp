// The achievements form typed with the pad alone, as on a Steam Deck: the real
// launcher on an X server of its own (Xvfb, 1280x800) with SteamDeck=1, so
// SDL asks Steam for its on-screen keyboard through xdg-open; a stand-in
// xdg-open on PATH records what is asked, and a local HTTPS stand-in of the
// service answers the login.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "tests/support/files.h"
#include "tests/support/ra_server.h"
#include "tests/support/run.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

// An X server for one test, 1280x800 like a Steam Deck's screen.
struct XServer {
    pid_t pid = -1;
    std::string display;  // ":N", empty when it did not start

    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        // It names every display it finds taken on its way to a free one.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x800x24"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            pid = -1;
            ::close(fds[0]);
            return;
        }
        // Xvfb writes the display's number once it listens.
        std::string number;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[16];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        if (number.find('\n') != std::string::npos) display = ":" + number.substr(0, number.find('\n'));
    }
    ~XServer() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
};

// One address SDL handed to xdg-open, with the id of the process that got it.
struct Opened {
    long pid;
    std::string address;
};

// A folder holding the recording stand-in for xdg-open: each call appends its
// process id and its argument as one line (one write, so lines never mix).
struct Recorder {
    fs::path bin, log;
    explicit Recorder(const fs::path& dir) : bin(dir / "bin"), log(dir / "opened.txt") {
        write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s %s\\n' \"$$\" \"$*\" >>" + shell_quote(log.string()) + "\n");
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    }
    // Every address so far, in the order SDL asked for them: the processes
    // run apart, but their ids are handed out in the order they were started.
    std::vector<Opened> opened() const {
        std::vector<Opened> all;
        std::istringstream in(slurp(log));
        for (std::string line; std::getline(in, line);) {
            const size_t space = line.find(' ');
            if (space == std::string::npos) continue;
            all.push_back({std::atol(line.substr(0, space).c_str()), line.substr(space + 1)});
        }
        std::sort(all.begin(), all.end(), [](const Opened& a, const Opened& b) { return a.pid < b.pid; });
        return all;
    }
    // SDL starts xdg-open without waiting for it: the last ones may still be
    // on their way when the launcher has ended.
    std::vector<Opened> wait_for(size_t count) const {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (opened().size() < count && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return opened();
    }
};

constexpr const char* kOpenSingleLine = "steam://open/keyboard?XPosition=0&YPosition=0&Width=0&Height=0&Mode=0";
constexpr const char* kClose = "steam://close/keyboard";

// A launcher run on a Steam Deck's screen with SDL's Steam keyboard on.
struct DeckRun {
    fs::path dir;
    fs::path home = dir / "home";
    XServer x;
    Recorder recorder{dir};
    RaServer server{dir / "server"};

    explicit DeckRun(const std::string& name) : dir(temp_folder(name)) {
        fs::create_directories(home);
        server.WriteLauncherIni(home / "launcher.ini");
    }
    Result run(const std::string& script, const fs::path& shot) {
        const char* path = std::getenv("PATH");
        return testing_support::run(
            LANTERN_BINARY, {"--size", "1280x800", "--press", script, "--screenshot", shot.string()},
            {"DISPLAY=" + x.display, "SDL_VIDEO_DRIVER=x11", "SDL_AUDIO_DRIVER=dummy", "SteamDeck=1",
             "PATH=" + recorder.bin.string() + ":" + (path ? path : "/usr/bin:/bin"),
             "LANTERN_FIELD_FIRST_HOME=" + home.string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
             // No keyring: the account's key goes to XDG_CONFIG_HOME.
             "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus").string(),
             "ASAN_OPTIONS=detect_leaks=0:halt_on_error=1"});
    }
};

std::string addresses(const std::vector<Opened>& opened) {
    std::string all;
    for (const Opened& o : opened) all += std::to_string(o.pid) + " " + o.address + "\n";
    return all;
}

// To the page with the shoulder button, Right into it, A to type in the user
// field, Down away (the text stays), Up back, A to type on after it, B to
// stop; Down to the token, A, B, A again, and the on-screen keyboard's Enter
// (a Return key) to stop; Down to "Conectar" and A. The text stands for what
// Steam's keyboard sends.
constexpr const char* kPadLogin = "[[[R A\"Tes\"D U A\"ter\"B D A\"good-\"B A\"token\"e D A";

TEST(DeckKeyboard, EachFieldOpensTheOneLineKeyboardAndClosesItAfter) {
    DeckRun d("ra-deck-login");
    ASSERT_FALSE(d.x.display.empty()) << "Xvfb did not start";
    ASSERT_TRUE(d.server.ok()) << d.server.error;
    const Result r = d.run(kPadLogin, d.dir / "connected");
    ASSERT_EQ(r.code, 0) << r.err;
    // Typed into both fields, verified and stored sealed.
    EXPECT_EQ(d.server.Count("\"path\": \"/dorequest.php\""), 1);
    const fs::path account = d.home / "retroachievements" / "account.dat";
    ASSERT_TRUE(fs::is_regular_file(account));
    EXPECT_EQ(slurp(account).find("good-token"), std::string::npos);

    // Four stretches of typing, each with Steam's one-line keyboard, which
    // closes before the next opens.
    const std::vector<Opened> opened = d.recorder.wait_for(8);
    ASSERT_EQ(opened.size(), 8u) << addresses(opened);
    for (size_t i = 0; i < opened.size(); ++i)
        EXPECT_EQ(opened[i].address, i % 2 == 0 ? kOpenSingleLine : kClose) << i << "\n" << addresses(opened);
}

// Halfway through the token: the keyboard is open, the token shows masked,
// and nothing of the page lies in the lower half of the screen, where
// Steam's keyboard goes.
TEST(DeckKeyboard, MidTypingTheFormStaysInTheUpperHalf) {
    DeckRun d("ra-deck-typing");
    ASSERT_FALSE(d.x.display.empty()) << "Xvfb did not start";
    ASSERT_TRUE(d.server.ok()) << d.server.error;
    const fs::path shot = d.dir / "typing";
    const Result r = d.run("[[[R A\"Tester\"B D A\"good-tok\"", shot);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<Opened> opened = d.recorder.wait_for(3);
    ASSERT_GE(opened.size(), 3u) << addresses(opened);
    EXPECT_EQ(opened[0].address, kOpenSingleLine);
    EXPECT_EQ(opened[1].address, kClose);
    EXPECT_EQ(opened[2].address, kOpenSingleLine);  // still open for the token when pictured

    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load((shot.string() + ".png").c_str(), &w, &h, &n, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 800);
    // Right of the sidebar, the lower half is the page's plain background.
    const auto at = [&](int x, int y) {
        const stbi_uc* p = pixels + (static_cast<size_t>(y) * w + x) * 4;
        return std::array<stbi_uc, 3>{p[0], p[1], p[2]};
    };
    const auto background = at(w - 10, h - 10);
    int differ = 0;
    for (int y = h / 2; y < h; ++y)
        for (int x = 260; x < w; ++x) differ += at(x, y) != background;
    EXPECT_EQ(differ, 0);
    // The upper half does hold the form.
    int drawn = 0;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 260; x < w; ++x) drawn += at(x, y) != background;
    EXPECT_GT(drawn, 1000);
    stbi_image_free(pixels);
    std::error_code ec;
    fs::copy_file(shot.string() + ".png", fs::path(LANTERN_SHOTS) / "ra-pad-typing.png",
                  fs::copy_options::overwrite_existing, ec);
}

}  // namespace
