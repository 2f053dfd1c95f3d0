// The achievements page for real: the App in-process on SDL's offscreen driver,
// driven by its input script against a local HTTPS stand-in of the service,
// with the progress files written by the stand-in game; and the page alone in
// a window for the badge cache and the states of the progress file.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/session.h"
#include "imgui.h"
#include "imgui_impl_sdl3.h"
#include "imgui_impl_sdlrenderer3.h"
#include "imgui_internal.h"
#include "platform/https.h"
#include "platform/protected_store.h"
#include "port/ra/files.h"
#include "port/ra/ra_launcher.h"
#include "recomp/ini.h"
#include "tests/support/app_harness.h"
#include "tests/support/disc_images.h"
#include "tests/support/memory_scan.h"
#include "tests/support/ra_server.h"
#include "ui/page.h"
#include "ui/ui.h"

namespace fs = std::filesystem;
using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kVerifyFailed = "No se pudo verificar la cuenta. Revisa la conexión y el token.";
constexpr const char* kOpenTheGame = "Abre el juego para cargar los logros.";
constexpr const char* kTotals = "2 de 3 logros  ·  15 de 40 puntos";

bool has(const std::vector<std::string>& texts, const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// Every file below folder whose bytes contain needle.
std::vector<fs::path> files_containing(const fs::path& folder, const std::string& needle) {
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && slurp(e.path()).find(needle) != std::string::npos) found.push_back(e.path());
    return found;
}

// Runs the stand-in game in folder until it has written its achievement files.
void play_standin(const fs::path& folder, const std::string& user, const std::string& badges = "1",
                  const std::string& state = "ready") {
    const Result r = run(STANDIN_MARBLE, {"--disc", "game.cue"},
                         {"MARBLE_STANDIN_ACHIEVEMENTS=1", "MARBLE_STANDIN_RUN_MS=10", "MARBLE_STANDIN_RA_USER=" + user,
                          "MARBLE_STANDIN_RA_STATE=" + state, "MARBLE_STANDIN_BADGES=" + badges},
                         folder);
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(fs::exists(port::ra::Folder(folder) / "progress.txt"));
}

void keep_shot(const fs::path& shot, const std::string& name) {
    fs::copy_file(shot, fs::path(LANTERN_SHOTS) / name, fs::copy_options::overwrite_existing);
}

// Watches every drawn page: its texts and when it was drawn.
struct PageWatch {
    std::vector<std::string> last;
    std::vector<std::string> all;  // every text of every frame
    std::vector<Clock::time_point> frames;
    std::vector<long long> wall;  // the same moments on the wall clock, in nanoseconds, as the loop logs them
    PageWatch() {
        port::ra::test_hooks::forget_page();  // tests may share one process
        port::ra::test_hooks::page_drawn = [this](const std::vector<std::string>& texts) {
            last = texts;
            all.insert(all.end(), texts.begin(), texts.end());
            frames.push_back(Clock::now());
            wall.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count());
        };
    }
    ~PageWatch() { port::ra::test_hooks::page_drawn = nullptr; }
    Clock::duration longest_gap() const {
        Clock::duration gap{};
        for (size_t i = 1; i < frames.size(); ++i) gap = std::max(gap, frames[i] - frames[i - 1]);
        return gap;
    }
};

// The key that seals account.dat lives outside the player folder, in a
// folder of the test's own rather than the user's config folder.
struct KeyFolder {
    KeyFolder() { platform::test_hooks::key_folder = temp_folder("ra-keys"); }
    ~KeyFolder() { platform::test_hooks::key_folder.clear(); }
};

// Page 0 is the achievements page. Escape and Right put the focus on the user
// field; Return leaves a field, Down moves on, Return enters the next field.
std::string login_script(const std::string& user, const std::string& token) {
    return "0xr\"" + user + "\"ed e\"" + token + "\"ede";
}

// Standard output and error of the whole process go to a file for a while.
struct CaptureOutput {
    fs::path file;
    int saved_out, saved_err;
    explicit CaptureOutput(fs::path f) : file(std::move(f)) {
        std::fflush(nullptr);
        saved_out = dup(1);
        saved_err = dup(2);
        FILE* out = std::fopen(file.c_str(), "w");
        dup2(fileno(out), 1);
        dup2(fileno(out), 2);
        std::fclose(out);
    }
    ~CaptureOutput() {
        std::fflush(nullptr);
        dup2(saved_out, 1);
        dup2(saved_err, 2);
        close(saved_out);
        close(saved_err);
    }
};

// The App on a player folder whose launcher.ini points at a fresh local
// stand-in of the service, which knows the user "Tester" with token.
struct ServedApp {
    KeyFolder keys;
    AppHarness h;
    RaServer server;
    PageWatch watch;
    explicit ServedApp(const std::string& name, const std::string& token = "good-token", int width = 980,
                       int height = 660)
        : h(name, width, height), server(h.home.parent_path() / ("lf-test-" + name + "-server-" + std::to_string(getpid())), "Tester",
                          token) {
        server.WriteLauncherIni(h.home / "launcher.ini");
        h.start();
    }
};

bool token_field_wiped() {
    const char* field = port::ra::test_hooks::token_field();
    return std::all_of(field, field + 513, [](char c) { return c == 0; });
}

TEST(RetroAchievementsPage, AGoodTokenConnectsAndIsKeptOnlySealed) {
    ServedApp s("ra-good", "Tok3n-abcdef-0123456789");
    ASSERT_TRUE(s.server.ok()) << s.server.error;
    AppHarness& h = s.h;
    const PageWatch& watch = s.watch;
    App& app = *h.app;
    {
        CaptureOutput capture(h.home.parent_path() / ("lf-ra-good-output-" + std::to_string(getpid())));
        h.run(login_script("tester", "Tok3n-abcdef-0123456789"), (h.home / "connected").string());
        EXPECT_EQ(slurp(capture.file).find("Tok3n"), std::string::npos);
    }
    EXPECT_EQ(app.page, 0);
    EXPECT_TRUE(has(watch.last, "Cuenta conectada")) << (watch.last.size() > 2 ? watch.last[2] : "");
    EXPECT_TRUE(has(watch.last, "Tester"));  // as the service spells it
    const auto account = port::ra::LoadCredentials(h.home);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->user, "Tester");
    EXPECT_EQ(account->token, "Tok3n-abcdef-0123456789");
    EXPECT_TRUE(token_field_wiped());
    EXPECT_EQ(s.server.Count("\"path\": \"/dorequest.php\""), 1);
    // Nor in Dear ImGui's own copies of the text that was edited.
    const ImGuiContext& g = *GImGui;
    for (const ImVector<char>* v : {&g.InputTextState.TextA, &g.InputTextState.TextToRevertTo,
                                    &g.InputTextState.CallbackTextBackup, &g.InputTextDeactivatedState.TextA})
        if (v->Data) {
            EXPECT_EQ(std::string(v->Data, v->Capacity).find("Tok3n"), std::string::npos);
        }

    // Nowhere in the clear: not in the player folder, not on the screen, not
    // in what the launcher printed (checked above).
    EXPECT_TRUE(files_containing(h.home, "Tok3n-abcdef-0123456789").empty());
    EXPECT_TRUE(files_containing(h.home, "Tok3n").empty());
    for (const std::string& t : watch.all) EXPECT_EQ(t.find("Tok3n"), std::string::npos) << t;
    keep_shot(h.home / "connected.png", "ra-connected.png");
}

TEST(RetroAchievementsPage, AWrongTokenSaysSoAndStoresNothing) {
    ServedApp s("ra-bad");
    ASSERT_TRUE(s.server.ok()) << s.server.error;
    s.h.run(login_script("Tester", "wrong-token"), (s.h.home / "refused").string());
    EXPECT_TRUE(has(s.watch.last, kVerifyFailed));
    EXPECT_TRUE(has(s.watch.last, "Usuario"));  // still the form
    EXPECT_FALSE(fs::exists(port::ra::Folder(s.h.home) / "account.dat"));
    EXPECT_EQ(s.server.Count("\"path\": \"/dorequest.php\""), 1);
    EXPECT_TRUE(token_field_wiped());
    keep_shot(s.h.home / "refused.png", "ra-refused.png");
}

// The HTTPS library opened under another name for a scope, standing for a
// system without it.
struct HttpsLibrary {
    explicit HttpsLibrary(const char* soname) { platform::test_hooks::https_soname = soname; }
    ~HttpsLibrary() { platform::test_hooks::https_soname.clear(); }
};

// A system without libcurl: the verification cannot reach the service, and
// the page names the missing library in one line instead of blaming the
// connection or the token.
TEST(RetroAchievementsPage, AMissingHttpsLibraryIsNamedInOneLine) {
    ServedApp s("ra-no-curl");
    ASSERT_TRUE(s.server.ok()) << s.server.error;
    {
        HttpsLibrary missing("libcurl-missing.so.4");
        s.h.run(login_script("Tester", "good-token"), (s.h.home / "no-curl").string());
    }
    EXPECT_TRUE(has(s.watch.last, "Falta la biblioteca libcurl: no se puede verificar la cuenta."));
    EXPECT_FALSE(has(s.watch.all, kVerifyFailed));
    EXPECT_TRUE(has(s.watch.last, "Usuario"));  // still the form
    EXPECT_FALSE(fs::exists(port::ra::Folder(s.h.home) / "account.dat"));
    EXPECT_EQ(s.server.Requests(), 0);
    EXPECT_TRUE(token_field_wiped());
    keep_shot(s.h.home / "no-curl.png", "ra-no-curl.png");
}

TEST(RetroAchievementsPage, AUserNameAloneDoesNotConnect) {
    ServedApp s("ra-no-token");
    ASSERT_TRUE(s.server.ok()) << s.server.error;
    s.h.run("0xr\"Tester\"ed ede", (s.h.home / "no-token").string());  // Return on the empty token, then on Conectar
    EXPECT_FALSE(port::ra::RetroAchievementsBusy());
    EXPECT_FALSE(has(s.watch.all, "Verificando la cuenta…"));
    EXPECT_EQ(s.server.Requests(), 0);
}

// The pad alone, as on a handheld: the shoulder button to the page, Right
// into it (the user field takes the focus, no keyboard opens yet), then A to
// type and B or the on-screen keyboard's Enter (a Return key) to stop. The
// text stands for what that keyboard sends. Typing goes on where it left
// off, after a move away and back and after B; nothing typed is lost.
constexpr const char* kPadLogin = "[[[R A\"Tes\"D U A\"ter\"B D A\"good-\"B A\"token\"e D A";

TEST(RetroAchievementsPage, ThePadAloneTypesBothFieldsAndConnects) {
    ServedApp s("ra-pad");
    ASSERT_TRUE(s.server.ok()) << s.server.error;
    s.h.run(kPadLogin, (s.h.home / "pad").string());
    EXPECT_TRUE(has(s.watch.last, "Cuenta conectada")) << (s.watch.last.size() > 2 ? s.watch.last[2] : "");
    const auto account = port::ra::LoadCredentials(s.h.home);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->user, "Tester");
    EXPECT_EQ(account->token, "good-token");
    EXPECT_EQ(s.server.Count("\"path\": \"/dorequest.php\""), 1);
}

// Halfway through the token: both fields sit in the upper half of a
// handheld's 800 px high screen, above Steam's keyboard. The page is laid
// out from the top down, so the bound holds for any window this wide or
// wider; the offscreen display keeps this one to 1024x768 (the launcher's
// end-to-end run pictures it at 1280x800).
TEST(RetroAchievementsPage, MidTypingWithThePadTheFieldsStayAboveTheKeyboard) {
    ServedApp s("ra-pad-typing", "good-token", 1280, 800);
    ASSERT_TRUE(s.server.ok()) << s.server.error;
    s.h.run("[[[R A\"Tester\"B D A\"good-tok\"", (s.h.home / "typing").string());
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "still typing when pictured";
    EXPECT_GT(port::ra::test_hooks::fields_bottom(), 0.0f);
    EXPECT_LE(port::ra::test_hooks::fields_bottom(), ui::px(400));
}

TEST(RetroAchievementsPage, PastedTextLosesItsBlanksAndLineBreaksAtBothEnds) {
    using port::ra::Pasted;
    const std::string longest(512, 'k');
    const struct {
        std::string copied;
        Pasted outcome;
        std::string token;
    } cases[] = {
        {"good-token", Pasted::ok, "good-token"},
        {"  good-token \r\n", Pasted::ok, "good-token"},
        {"\t\n\v\fgood-token\n\n", Pasted::ok, "good-token"},
        {"two words", Pasted::ok, "two words"},  // only the ends are trimmed
        {"", Pasted::empty, ""},
        {" \r\n\t ", Pasted::empty, ""},
        {"good\ntoken", Pasted::not_one_line, ""},
        {"good\x01token", Pasted::not_one_line, ""},
        {longest, Pasted::ok, longest},
        {"\n " + longest + " \n", Pasted::ok, longest},
        {longest + "k", Pasted::too_long, ""},
    };
    for (const auto& c : cases) {
        std::string token = "left over";
        EXPECT_EQ(port::ra::PastedToken(c.copied, 512, token), c.outcome) << c.copied;
        EXPECT_EQ(token, c.token) << c.copied;
    }
}

// "Pegar" beside the token field, reached and pressed with the pad: a
// clipboard too big to be a token changes nothing and says so; the token
// copied with blanks and a line break around it connects.
TEST(RetroAchievementsPage, PegarPutsTheTrimmedClipboardInTheTokenField) {
    ServedApp s("ra-paste");
    ASSERT_TRUE(s.server.ok()) << s.server.error;
    ASSERT_TRUE(SDL_SetClipboardText(std::string(5000, 'x').c_str())) << SDL_GetError();
    s.h.run("[[[R A\"Tester\"B D R A", (s.h.home / "paste").string());  // user name, then onto "Pegar"
    EXPECT_TRUE(has(s.watch.last, "Lo copiado es demasiado largo para un token"));
    EXPECT_EQ(port::ra::test_hooks::token_field()[0], 0);
    ASSERT_TRUE(SDL_SetClipboardText("  good-token \r\n")) << SDL_GetError();
    s.h.run("A", (s.h.home / "paste").string());
    EXPECT_TRUE(has(s.watch.last, "Token pegado"));
    EXPECT_STREQ(port::ra::test_hooks::token_field(), "good-token");
    for (const std::string& t : s.watch.all) EXPECT_EQ(t.find("good-token"), std::string::npos) << t;
    s.h.run("D A", (s.h.home / "paste").string());  // down to "Conectar"
    SDL_ClearClipboardData();
    EXPECT_TRUE(has(s.watch.last, "Cuenta conectada"));
    const auto account = port::ra::LoadCredentials(s.h.home);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->token, "good-token");
}

TEST(RetroAchievementsPage, AnUnusableHostSettingFailsCleanly) {
    KeyFolder keys;
    AppHarness h("ra-bad-host");
    write_file(h.home / "launcher.ini", "[retroachievements]\napi_host=exa mple/x:99999\n");
    PageWatch watch;
    h.start();
    h.run(login_script("Tester", "good-token"), (h.home / "bad-host").string());
    EXPECT_TRUE(has(watch.last, kVerifyFailed));
    EXPECT_FALSE(fs::exists(port::ra::Folder(h.home) / "account.dat"));
}

// A listener that completes TCP connections and then never says a word: the
// TLS handshake of every request hangs until the exchange's time limits.
struct SilentServer {
    int fd = -1;
    uint16_t port = 0;
    SilentServer() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(fd, 8) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~SilentServer() { close(fd); }
};

TEST(RetroAchievementsPage, AStalledServiceNeverStopsTheFrames) {
    KeyFolder keys;
    SilentServer silent;
    ASSERT_NE(silent.port, 0);
    // SDL's software renderer: the GL rasterizer's own threads can starve for
    // seconds on a loaded machine, which would hide what is measured here.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    AppHarness h("ra-stall");
    SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    const std::string host = "127.0.0.1:" + std::to_string(silent.port);
    write_file(h.home / "launcher.ini", "[retroachievements]\napi_host=" + host + "\nmedia_host=" + host + "\n");
    PageWatch watch;
    h.start();
    const auto started = Clock::now();
    h.run(login_script("Tester", "good-token"), (h.home / "stalled").string());
    const auto took = Clock::now() - started;
    EXPECT_TRUE(has(watch.last, kVerifyFailed));
    EXPECT_FALSE(fs::exists(port::ra::Folder(h.home) / "account.dat"));
    // The verification waited for the time limits, and the page was drawn
    // again and again all the while.
    EXPECT_GE(took, std::chrono::seconds(3));
    EXPECT_LT(took, std::chrono::seconds(25));
    size_t verifying = 0;
    for (const std::string& t : watch.all) verifying += t == "Verificando la cuenta…";
    EXPECT_GT(verifying, 20u);
    EXPECT_LT(watch.longest_gap(), std::chrono::milliseconds(500));
}

// The App on a player folder connected as "Tester", after the stand-in game
// played for progress_user, showing the achievements page.
struct ConnectedApp {
    KeyFolder keys;
    AppHarness h;
    PageWatch watch;
    ConnectedApp(const std::string& name, const std::string& progress_user) : h(name) {
        EXPECT_TRUE(port::ra::SaveCredentials(h.home, {"Tester", "good-token"}));
        play_standin(h.home, progress_user);
        h.start();
        h.run("0", (h.home / "page").string());
    }
};

TEST(RetroAchievementsPage, TheConnectedViewShowsWhatTheGameWrote) {
    ConnectedApp c("ra-progress", "Tester");
    AppHarness& h = c.h;
    const PageWatch& watch = c.watch;
    const std::vector<std::string> expected = {"RetroAchievements",
                                               "Tester",
                                               "Última sesión conectada",
                                               kTotals,
                                               "Primera canica",
                                               "Desbloqueado  ·  5 puntos",
                                               "Termina el primer circuito.",
                                               "Sin caídas",
                                               "Desbloqueado  ·  10 puntos",
                                               "Completa un circuito sin caer.",
                                               "La Compañía \"Estelar\"",
                                               "Bloqueado  ·  25 puntos",
                                               "Gana el torneo con la canica de \\ cristal.",
                                               "Actividad de sincronización"};
    EXPECT_EQ(watch.last, expected);
    EXPECT_EQ(port::ra::test_hooks::cached_badges(), 3u);
    keep_shot(h.home / "page.png", "ra-progress.png");

    // The log opens under its header, as the game wrote it.
    h.run("0xr", (h.home / "page").string());  // focus on "Cerrar sesión"
    EXPECT_EQ(watch.last.back(), "Actividad de sincronización") << "closed at first";
    h.run("de", (h.home / "activity").string());    // down to the header, open it
    keep_shot(h.home / "activity.png", "ra-activity.png");
    ASSERT_GE(watch.last.size(), 2u);
    EXPECT_EQ(watch.last[watch.last.size() - 2], "Actividad de sincronización");
    const std::string log = watch.last.back();
    EXPECT_NE(log.find(" session 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" unlocked 101\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" unlocked 102\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("unlocked 103"), std::string::npos) << "still locked";
}

TEST(RetroAchievementsPage, AnotherUsersProgressIsNotShown) {
    ConnectedApp c("ra-other", "Otra");
    EXPECT_TRUE(has(c.watch.last, kOpenTheGame));
    EXPECT_FALSE(has(c.watch.last, kTotals));
    EXPECT_FALSE(has(c.watch.last, "Primera canica"));
    EXPECT_EQ(port::ra::test_hooks::cached_badges(), 0u);
}

TEST(RetroAchievementsPage, ClosingTheSessionForgetsTheAccount) {
    ConnectedApp c("ra-close", "Tester");
    c.h.run("xre", (c.h.home / "closed").string());  // into the page, onto "Cerrar sesión", press
    EXPECT_FALSE(fs::exists(port::ra::Folder(c.h.home) / "account.dat"));
    EXPECT_TRUE(has(c.watch.last, "Sesión cerrada"));
    EXPECT_TRUE(has(c.watch.last, "Usuario"));
}

TEST(RetroAchievementsPage, MissingBadgesComeFromTheMediaHost) {
    ServedApp s("ra-fetch");
    ASSERT_TRUE(s.server.ok()) << s.server.error;
    AppHarness& h = s.h;
    RaServer& server = s.server;
    ASSERT_TRUE(port::ra::SaveCredentials(h.home, {"Tester", "good-token"}));
    play_standin(h.home, "Tester", "0");
    ASSERT_FALSE(fs::exists(port::ra::Folder(h.home) / "badges" / "10101.png"));
    h.run("0", (h.home / "fetched").string());
    h.run("", (h.home / "fetched").string());  // the last badge arrived with the frame of the first picture
    for (const char* name : {"10101.png", "10102.png", "10103.png"}) {
        EXPECT_TRUE(fs::exists(port::ra::Folder(h.home) / "badges" / name)) << name;
        EXPECT_EQ(server.Count(std::string("\"path\": \"/Badge/") + name + "\""), 1) << name;
    }
    EXPECT_EQ(port::ra::test_hooks::cached_badges(), 3u);
    EXPECT_EQ(server.Count("\"method\": \"POST\""), 0);  // nothing but badges
    keep_shot(h.home / "fetched.png", "ra-fetched.png");
}

TEST(RetroAchievementsPage, AFetchedBadgeReplacesALinkInItsPlace) {
    ServedApp s("ra-fetch-link");
    ASSERT_TRUE(s.server.ok()) << s.server.error;
    AppHarness& h = s.h;
    ASSERT_TRUE(port::ra::SaveCredentials(h.home, {"Tester", "good-token"}));
    play_standin(h.home, "Tester", "0");
    const fs::path badges = port::ra::Folder(h.home) / "badges";
    const fs::path outside = h.home.parent_path() / ("lf-test-ra-fetch-link-outside-" + std::to_string(getpid()));
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_directories(badges);
    fs::create_symlink(outside / "planted.png", badges / "10101.png");  // dangling
    h.run("0", (h.home / "fetched").string());
    h.run("", (h.home / "fetched").string());
    EXPECT_EQ(s.server.Count("\"path\": \"/Badge/10101.png\""), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "planted.png")));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(badges / "10101.png")));
    EXPECT_EQ(port::ra::test_hooks::cached_badges(), 3u);
    fs::remove_all(outside);
}

TEST(RetroAchievementsPage, AStalledMediaHostIsAskedOnce) {
    ServedApp s("ra-fetch-stall");
    ASSERT_TRUE(s.server.ok()) << s.server.error;
    ASSERT_TRUE(port::ra::SaveCredentials(s.h.home, {"Tester", "good-token"}));
    port::ra::AtomicWrite(s.h.home, "retroachievements/progress.txt",
                          "SATURN-RA-PROGRESS-1\n\"Tester\" \"ready\"\n3\n"
                          "1 5 1 \"a\" \"\" \"stall.png\"\n"
                          "2 5 1 \"b\" \"\" \"10102.png\"\n"
                          "3 5 1 \"c\" \"\" \"10103.png\"\n");
    const auto started = Clock::now();
    s.h.run("0", (s.h.home / "stalled-badges").string());
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(25));
    EXPECT_EQ(s.server.Count("\"path\": \"/Badge/stall.png\""), 1);
    EXPECT_EQ(s.server.Count("\"path\": \"/Badge/"), 1);  // and nothing more after it
    EXPECT_TRUE(has(s.watch.last, "3 de 3 logros  ·  15 de 15 puntos"));
    EXPECT_FALSE(port::ra::RetroAchievementsBusy());
}

// The page alone, drawn frame by frame into an offscreen window with a game
// folder and renderer the test controls.
struct PageWindow {
    KeyFolder keys;
    fs::path home;
    std::unique_ptr<Session> session;
    recomp::Ini ini;
    PageWatch watch;

    // The page connected as "Tester" in the window's own folder.
    explicit PageWindow(const std::string& name) : home(temp_folder(name)), ini(home / "launcher.ini") {
        EXPECT_TRUE(port::ra::SaveCredentials(home, {"Tester", "good-token"}));
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        EXPECT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        open();
    }
    ~PageWindow() {
        session.reset();
        SDL_Quit();
    }
    void open() {
        std::string error;
        session.reset();
        session = Session::open(800, 600, error);
        EXPECT_TRUE(session) << error;
    }
    void frame(const fs::path& folder, bool running = false) {
        ui::begin_frame(1.0f / 60);
        ImGui_ImplSDLRenderer3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration);
        launcher::PageContext c;
        c.width = 600;
        c.window = session->window();
        c.launcher_ini = &ini;
        c.game_folder = &folder;
        c.running = running;
        port::ra::DrawRetroAchievements(c);
        ImGui::End();
        ImGui::Render();
        SDL_RenderClear(session->renderer());
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), session->renderer());
        SDL_RenderPresent(session->renderer());
    }
    void press(ImGuiKey k, const fs::path& folder, bool running) {
        ImGui::GetIO().AddKeyEvent(k, true);
        frame(folder, running);
        ImGui::GetIO().AddKeyEvent(k, false);
        frame(folder, running);
        frame(folder, running);
    }
    // Typed as a player with a keyboard would: Tab into each field in turn,
    // then past "Pegar" onto "Conectar" (when it can take the focus).
    void fill_form(const fs::path& folder, const char* user, const char* token, bool running = false) {
        frame(folder, running);
        for (const char* text : {user, token}) {
            press(ImGuiKey_Tab, folder, running);
            ImGui::GetIO().AddInputCharactersUTF8(text);
            frame(folder, running);
        }
        press(ImGuiKey_Tab, folder, running);
        press(ImGuiKey_Tab, folder, running);
    }
};

TEST(RetroAchievementsPageAlone, AVerificationFinishesWhileAnotherPageIsShown) {
    PageWindow w("ra-elsewhere");
    const fs::path folder = w.home / "game";
    RaServer server(w.home / "server");
    ASSERT_TRUE(server.ok()) << server.error;
    server.WriteLauncherIni(w.ini.path());
    w.ini.load();
    w.fill_form(folder, "Tester", "good-token");
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiKey_Enter, true);
    w.frame(folder);
    io.AddKeyEvent(ImGuiKey_Enter, false);
    ASSERT_TRUE(has(w.watch.last, "Verificando la cuenta…"));
    ASSERT_FALSE(fs::exists(port::ra::Folder(folder) / "account.dat"));
    // The page is not drawn again; the launcher only asks whether it is busy.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (port::ra::RetroAchievementsBusy() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(port::ra::RetroAchievementsBusy());
    const auto account = port::ra::LoadCredentials(folder);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->user, "Tester");
    w.frame(folder);
    EXPECT_TRUE(has(w.watch.last, "Cuenta conectada"));
}

TEST(RetroAchievementsPageAlone, AnAnswerNestedTooDeepIsAFailedVerification) {
    PageWindow w("ra-deep");
    const fs::path folder = w.home / "game";
    RaServer server(w.home / "server");
    ASSERT_TRUE(server.ok()) << server.error;
    server.WriteLauncherIni(w.ini.path());
    w.ini.load();
    w.fill_form(folder, "Deep", "any-token");
    w.press(ImGuiKey_Enter, folder, false);
    ASSERT_TRUE(has(w.watch.all, "Verificando la cuenta…"));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (port::ra::RetroAchievementsBusy() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    w.frame(folder);
    EXPECT_TRUE(has(w.watch.last, kVerifyFailed));
    EXPECT_TRUE(has(w.watch.last, "Usuario"));  // still the form
    EXPECT_FALSE(fs::exists(port::ra::Folder(folder) / "account.dat"));
    EXPECT_EQ(server.Count("\"path\": \"/dorequest.php\""), 1);
}

// After a good login, a look through the whole process's memory (as a core
// image would show it) finds the token nowhere: not in what the page, the
// client, the worker or the exchange kept, nor in what rcheevos, libcurl and
// the TLS library built from it on the way out and back.
TEST(RetroAchievementsPageAlone, AfterALoginTheTokenIsNowhereInMemory) {
    SecretArea secret;
    ASSERT_TRUE(secret.ok());
    // Longer than any string keeps inline, as real tokens are.
    const char* token = secret.put("Lq7vT0k3n-wiped-after-login-0123");
    PageWindow w("ra-wiped");
    const fs::path folder = w.home / "game";
    RaServer server(w.home / "server", "Tester", std::string(secret.secret()));
    ASSERT_TRUE(server.ok()) << server.error;
    server.WriteLauncherIni(w.ini.path());
    w.ini.load();
    w.fill_form(folder, "Tester", token);
    w.press(ImGuiKey_Enter, folder, false);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (port::ra::RetroAchievementsBusy() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < 3; ++i) w.frame(folder);
    ASSERT_TRUE(has(w.watch.last, "Cuenta conectada"));
    ASSERT_TRUE(fs::exists(port::ra::Folder(folder) / "account.dat"));
    const std::vector<SecretArea::Hit> copies = secret.find_copies();
    EXPECT_TRUE(copies.empty()) << copies.size() << " copies of the token:\n" << SecretArea::describe(copies);
}

TEST(RetroAchievementsPageAlone, EveryStateWordHasItsLine) {
    PageWindow w("ra-states");
    const std::pair<const char*, const char*> cases[] = {
        {"ready", "Última sesión conectada"},
        {"offline", "Sin conexión. Los logros pendientes se conservarán."},
        {"loading", "Conectando…"},
        {"signing_in", "Conectando…"},
        {"connection_error", "No se pudo establecer la sesión"},
        {"unsupported_media", "Disco sin catálogo compatible"},
        {"online", kOpenTheGame},
    };
    for (const auto& [word, line] : cases) {
        play_standin(w.home, "Tester", "1", word);
        w.frame(w.home);
        const auto totals = std::find(w.watch.last.begin(), w.watch.last.end(), std::string(kTotals));
        ASSERT_NE(totals, w.watch.last.end()) << word;
        ASSERT_NE(totals, w.watch.last.begin());
        EXPECT_EQ(*(totals - 1), line) << word;
    }
}

TEST(RetroAchievementsPageAlone, BadgesLoadOncePerFolderAndRenderer) {
    PageWindow w("ra-cache");
    const fs::path a = w.home / "a", b = w.home / "b";
    for (const fs::path& folder : {a, b}) {
        fs::create_directories(folder);
        ASSERT_TRUE(port::ra::SaveCredentials(folder, {"Tester", "good-token"}));
        play_standin(folder, "Tester");
    }
    w.frame(a);
    EXPECT_EQ(port::ra::test_hooks::cached_badges(), 3u);
    // Loaded once: gone from disk, still drawn from the cache.
    fs::remove_all(port::ra::Folder(a) / "badges");
    for (int i = 0; i < 5; ++i) w.frame(a);
    EXPECT_EQ(port::ra::test_hooks::cached_badges(), 3u);
    // Another folder starts over with its own pictures.
    fs::remove(port::ra::Folder(b) / "badges" / "10103.png");
    w.frame(b);
    EXPECT_EQ(port::ra::test_hooks::cached_badges(), 2u);
    w.frame(a);
    EXPECT_EQ(port::ra::test_hooks::cached_badges(), 0u);
    // A new renderer has none of the old textures.
    w.frame(b);
    EXPECT_EQ(port::ra::test_hooks::cached_badges(), 2u);
    w.open();
    EXPECT_EQ(port::ra::test_hooks::cached_badges(), 0u);
    w.frame(b);
    EXPECT_EQ(port::ra::test_hooks::cached_badges(), 2u);
}

TEST(RetroAchievementsPageAlone, OnlyValidBadgeNamesAreLoaded) {
    PageWindow w("ra-names");
    play_standin(w.home, "Tester");
    const fs::path badges = port::ra::Folder(w.home) / "badges";
    const std::string long_name = std::string(33, 'b') + ".png";
    for (const std::string& name : {std::string("a.b.png"), long_name, std::string("UPPER.PNG")})
        fs::copy_file(badges / "10101.png", badges / name);
    fs::copy_file(badges / "10101.png", port::ra::Folder(w.home) / "outside.png");
    port::ra::AtomicWrite(w.home, "retroachievements/progress.txt",
                          "SATURN-RA-PROGRESS-1\n\"Tester\" \"ready\"\n5\n"
                          "1 1 1 \"a\" \"\" \"a.b.png\"\n"
                          "2 1 1 \"b\" \"\" \"" + long_name + "\"\n"
                          "3 1 1 \"c\" \"\" \"UPPER.PNG\"\n"
                          "4 1 1 \"d\" \"\" \"../outside.png\"\n"
                          "5 1 1 \"e\" \"\" \"10101.png\"\n");
    w.frame(w.home);
    EXPECT_TRUE(has(w.watch.last, "5 de 5 logros  ·  5 de 5 puntos"));
    EXPECT_EQ(port::ra::test_hooks::cached_badges(), 1u);
}

TEST(RetroAchievementsPageAlone, WhileTheGameRunsNeitherButtonWorks) {
    PageWindow w("ra-running");
    ImGuiIO& io = ImGui::GetIO();
    // Click where "Cerrar sesión" is drawn, first while the game runs, then
    // after it ended.
    for (bool running : {true, false}) {
        for (int i = 0; i < 2; ++i) w.frame(w.home, running);
        io.AddMousePosEvent(ui::px(40), ui::px(90));
        w.frame(w.home, running);
        io.AddMouseButtonEvent(0, true);
        w.frame(w.home, running);
        io.AddMouseButtonEvent(0, false);
        w.frame(w.home, running);
        EXPECT_EQ(fs::exists(port::ra::Folder(w.home) / "account.dat"), running);
    }
    w.frame(w.home);
    EXPECT_TRUE(has(w.watch.last, "Sesión cerrada"));
    EXPECT_TRUE(has(w.watch.last, "Usuario"));
    // Both fields filled while the game runs: "Conectar" cannot be pressed.
    w.fill_form(w.home, "Tester", "good-token", true);
    w.press(ImGuiKey_Enter, w.home, true);
    w.press(ImGuiKey_Space, w.home, true);
    EXPECT_FALSE(port::ra::RetroAchievementsBusy());
    EXPECT_FALSE(has(w.watch.all, "Verificando la cuenta…"));
    EXPECT_NE(port::ra::test_hooks::token_field()[0], 0);  // nothing was sent, nothing wiped
}

}  // namespace

namespace {

// A private session bus (dbus-daemon under a configuration of the test's own)
// on which a stand-in keyring owns org.freedesktop.secrets and never answers
// a call. why_not says what is missing when it cannot run here.
struct SilentKeyring {
    fs::path dir;
    std::string address;
    std::string why_not;
    pid_t daemon = -1, keyring = -1;

    static pid_t spawn(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
    }
    static bool wait_for(const fs::path& p) {
        for (int i = 0; i < 200 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(p);
    }

    explicit SilentKeyring(const std::string& name) : dir(temp_folder(name + "-bus")) {
        std::string python;
        for (const char* candidate : {"/usr/bin/python3", PYTHON3_EXE})
            if (python.empty() && run(candidate, {"-c", "import dbus"}).code == 0) python = candidate;
        if (python.empty()) {
            why_not = "no python3 with its dbus module";
            return;
        }
        address = "unix:path=" + (dir / "bus").string();
        write_file(dir / "bus.conf",
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>" + address + "</listen><auth>EXTERNAL</auth>\n"
                   "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n");
        daemon = spawn({"dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork", "--nopidfile"});
        if (daemon < 0 || !wait_for(dir / "bus")) {
            why_not = "no dbus-daemon";
            return;
        }
        // Owns the keyring's name, then never reads its connection again.
        write_file(dir / "keyring.py",
                   "import dbus, sys, time\n"
                   "bus = dbus.bus.BusConnection(sys.argv[1])\n"
                   "if bus.request_name('org.freedesktop.secrets') != 1: sys.exit(1)\n"
                   "open(sys.argv[2], 'w').close()\n"
                   "time.sleep(600)\n");
        keyring = spawn({python, (dir / "keyring.py").string(), address, (dir / "owned").string()});
        if (keyring < 0 || !wait_for(dir / "owned")) why_not = "the stand-in keyring did not start";
    }
    ~SilentKeyring() {
        for (pid_t pid : {keyring, daemon}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        fs::remove_all(dir);
    }
};

// The longest time without a frame while the page was shown: from the loop's
// last frame before the page's first (the page's first frame may be the one
// that waits) to the page's last frame, from the frame times the loop writes
// to LANTERN_BENCH_STATS when it ends. The picture taken after the last frame
// is not counted.
std::chrono::nanoseconds longest_page_gap(const PageWatch& watch, const fs::path& stats) {
    if (watch.wall.empty()) return std::chrono::nanoseconds::max();
    std::vector<long long> times(watch.wall.begin(), watch.wall.end());
    long long start = watch.wall.front();
    std::ifstream in(stats);
    long long t = 0;
    int presented = 0;
    while (in >> t >> presented) {
        if (t < watch.wall.front()) start = t;
        else if (t <= watch.wall.back()) times.push_back(t);
    }
    times.push_back(start);
    std::sort(times.begin(), times.end());
    long long longest = 0;
    for (size_t i = 1; i < times.size(); ++i) longest = std::max(longest, times[i] - times[i - 1]);
    return std::chrono::nanoseconds(longest);
}

// The keyring is asked with no key folder of the test's own: the key file
// goes to a config folder of the test's own instead of the user's.
struct AskTheKeyring {
    fs::path config;
    ScopedEnv xdg;
    explicit AskTheKeyring(const std::string& name)
        : config(temp_folder(name + "-config")), xdg("XDG_CONFIG_HOME", config.string()) {
        platform::test_hooks::key_folder.clear();
    }
    ~AskTheKeyring() { fs::remove_all(config); }
};

}  // namespace

// The keyring was asked on the main thread: a silent one froze the window for
// two seconds when the page opened with a connected account. Now the page
// waits, the frames do not.
TEST(RetroAchievementsKeyring, OpeningAConnectedPageNeverStopsTheFrames) {
    SilentKeyring keyring("keyring-open");
    if (!keyring.why_not.empty()) GTEST_SKIP() << keyring.why_not;
    AskTheKeyring keys("keyring-open");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    AppHarness h("keyring-open");
    SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    // Sealed under the key file in the config folder, without asking the keyring.
    platform::test_hooks::key_folder = keys.config / "lanternfield";
    ASSERT_TRUE(port::ra::SaveCredentials(h.home, {"Tester", "good-token"}));
    platform::test_hooks::key_folder.clear();
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", keyring.address);
    ScopedEnv stats("LANTERN_BENCH_STATS", (h.home / "frames").string());
    PageWatch watch;
    h.start();
    h.run("0", (h.home / "page").string());
    EXPECT_TRUE(has(watch.all, "Cargando…"));
    EXPECT_TRUE(has(watch.last, "Tester"));
    EXPECT_LT(longest_page_gap(watch, h.home / "frames"), std::chrono::milliseconds(200));
}

// The same keyring while the page opens, the account is verified and saved.
TEST(RetroAchievementsKeyring, ConnectingNeverStopsTheFrames) {
    SilentKeyring keyring("keyring-connect");
    if (!keyring.why_not.empty()) GTEST_SKIP() << keyring.why_not;
    AskTheKeyring keys("keyring-connect");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    AppHarness h("keyring-connect");
    SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    RaServer server(h.home.parent_path() / ("lf-test-keyring-server-" + std::to_string(getpid())), "Tester",
                    "good-token");
    server.WriteLauncherIni(h.home / "launcher.ini");
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", keyring.address);
    ScopedEnv stats("LANTERN_BENCH_STATS", (h.home / "frames").string());
    PageWatch watch;
    h.start();
    h.run(login_script("Tester", "good-token"), (h.home / "connected").string());
    EXPECT_TRUE(has(watch.last, "Cuenta conectada"));
    EXPECT_TRUE(fs::exists(port::ra::Folder(h.home) / "account.dat"));
    EXPECT_TRUE(fs::exists(keys.config / "lanternfield" / "account.key"));
    EXPECT_LT(longest_page_gap(watch, h.home / "frames"), std::chrono::milliseconds(200));
}
