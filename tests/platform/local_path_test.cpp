// Paths from outside text that must never be opened: network, device and
// drive-relative paths, judged alike on Linux and Windows; and the roads such
// text comes by (a cue sheet's FILE line, the stored disc, ca_file).
#include "platform/local_path.h"

#include <SDL3/SDL_log.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "launcher/disc_check.h"
#include "platform/text_path.h"
#include "port/ra/endpoint.h"
#include "tests/support/disc_images.h"

namespace fs = std::filesystem;
using launcher::nonlocal_reason;
using launcher::path_from_utf8;
using launcher::utf8;

namespace {

TEST(LocalPath, OnlyLocalPathsPass) {
    struct Case {
        const char* path;
        const char* kind;  // a word of the reason; nullptr: local
    } cases[] = {
        {"game.bin", nullptr},
        {"Pista ñ/José.bin", nullptr},
        {"..\\discs\\game.bin", nullptr},
        {"C:\\Juegos\\game.bin", nullptr},
        {"c:/Juegos/game.bin", nullptr},
        {"/home/jose/game.bin", nullptr},
        {"\\Juegos\\game.bin", nullptr},  // the current drive's root: still this machine
        {"\\\\?\\C:\\Juegos\\game.bin", nullptr},
        {"//?/D:/game.bin", nullptr},
        {"\\\\.\\C:\\game.bin", nullptr},
        {"\\??\\C:\\game.bin", nullptr},
        {"console.bin", nullptr},
        {"COM10.bin", nullptr},
        {"nullo", nullptr},
        {"game.bin:stream", nullptr},
        {"", nullptr},

        {"\\\\host\\share\\x.bin", "network"},
        {"//host/share/x.bin", "network"},
        {"\\/host/share/x.bin", "network"},
        {"/\\host\\share\\x.bin", "network"},
        {"\\\\192.168.1.9\\x.bin", "network"},
        {"\\\\", "network"},
        {"\\\\?\\UNC\\host\\share\\x.bin", "namespace"},
        {"//?/UNC/host/share/x.bin", "namespace"},
        {"\\??\\UNC\\host\\share\\x.bin", "namespace"},
        {"\\\\?\\GLOBALROOT\\Device\\Mup\\host\\x.bin", "namespace"},
        {"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-000000000000}\\x.bin", "namespace"},
        {"\\\\.\\pipe\\lanternfield", "namespace"},
        {"\\\\.\\PhysicalDrive0", "namespace"},
        {"\\\\.\\C:", "namespace"},  // the raw volume, not its root folder
        {"\\\\?\\C:game.bin", "namespace"},
        {"C:game.bin", "drive-relative"},
        {"z:..\\game.bin", "drive-relative"},
        {"C:", "drive-relative"},
        {"CON", "DOS device"},
        {"nul.bin", "DOS device"},
        {"discs\\COM1.bin", "DOS device"},
        {"discs/lpt9", "DOS device"},
        {"AUX .txt", "DOS device"},
        {"CONOUT$", "DOS device"},
        {"COM\xC2\xB9", "DOS device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const char* why = nonlocal_reason(c.path);
        if (!c.kind) {
            EXPECT_EQ(why, nullptr) << why;
        } else {
            ASSERT_NE(why, nullptr);
            EXPECT_NE(std::string(why).find(c.kind), std::string::npos) << why;
        }
    }
}

// What SDL's log receives while a test runs.
struct LogCapture {
    std::vector<std::string> lines;
    SDL_LogOutputFunction previous = nullptr;
    void* previous_data = nullptr;
    LogCapture() {
        SDL_GetLogOutputFunction(&previous, &previous_data);
        SDL_SetLogOutputFunction(
            [](void* self, int, SDL_LogPriority, const char* message) {
                static_cast<LogCapture*>(self)->lines.emplace_back(message);
            },
            this);
    }
    ~LogCapture() { SDL_SetLogOutputFunction(previous, previous_data); }
    bool heard(const std::string& piece) const {
        for (const std::string& l : lines)
            if (l.find(piece) != std::string::npos) return true;
        return false;
    }
};

fs::path fresh_folder(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / path_from_utf8("lf-local-path-" + name);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir;
}

// A cue sheet that names another machine's file (or a device) is not a
// supported disc, and nothing tries to open what it names; the log says why.
TEST(LocalPath, CueSheetTracksOutsideThisMachineAreRefusedBeforeAnythingOpensThem) {
    const fs::path dir = fresh_folder("cue");
    testing_support::write_cue_disc(dir / "good" / "game.cue", {});
    const std::string local_track = utf8(dir / "good" / "game.bin");
    struct Case {
        const char* name;
        std::string track;
        int status;
    } cases[] = {
        {"beside the sheet", "../good/game.bin", 0},
        {"absolute and local", local_track, 0},
        {"UNC", "\\\\lanternfield-test-host\\share\\game.bin", 2},
        {"UNC, forward slashes", "//lanternfield-test-host/share/game.bin", 2},
        {"long UNC", "\\\\?\\UNC\\lanternfield-test-host\\share\\game.bin", 2},
        {"pipe", "\\\\.\\pipe\\lanternfield-test", 2},
        {"drive-relative", "C:game.bin", 2},
        {"device name", "NUL.bin", 2},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path cue = dir / ("sheet" + std::to_string(i)) / "game.cue";
        testing_support::write_file(cue, "FILE \"" + c.track + "\" BINARY\n  TRACK 01 MODE1/2048\n");
        LogCapture log;
        EXPECT_EQ(launcher::check_disc(utf8(cue)).status, c.status);
        if (c.status == 2) {
            EXPECT_EQ(launcher::first_track_of(utf8(cue)), "");
            EXPECT_TRUE(log.heard("cue sheet track \"" + c.track + "\"")) << (log.lines.empty() ? "" : log.lines[0]);
        } else {
            EXPECT_TRUE(log.lines.empty()) << log.lines[0];
        }
    }
    // The stored disc itself (launcher.ini's disc=) goes by the same rule.
    LogCapture log;
    EXPECT_EQ(launcher::check_disc("\\\\lanternfield-test-host\\discs\\game.cue").status, 2);
    EXPECT_TRUE(log.heard("disc image \"\\\\lanternfield-test-host\\discs\\game.cue\": a network path"));
}

// ca_file is opened by the HTTPS layer for every request: a network or
// device path there leaves the extra certificates out.
TEST(LocalPath, CaFileMustBeLocal) {
    const struct {
        const char* value;
        bool kept;
    } cases[] = {
        {"/home/José/Certificados ñ/ca.pem", true},
        {"C:\\Certificados\\ca.pem", true},
        {"ca.pem", true},
        {"\\\\lanternfield-test-host\\certs\\ca.pem", false},
        {"//lanternfield-test-host/certs/ca.pem", false},
        {"\\\\.\\pipe\\lanternfield-ca", false},
        {"C:ca.pem", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const port::ra::Endpoints e = port::ra::MakeEndpoints("", "", c.value);
        EXPECT_EQ(e.ca_file, c.kept ? path_from_utf8(c.value) : fs::path());
        EXPECT_EQ(e.api_host, port::ra::kDefaultApiHost);  // the rest of the settings still count
    }
}

}  // namespace
