// Stand-in for the game program: speaks the command lines, outputs, files and
// exit codes the launcher relies on, and records how it was started.
//
//   marble --list-features                 tab-separated feature list on stdout
//   marble --disc D ... [--ready-file F]   play: see the environment below
//   marble --disc D --headless ... --shot-every 1500:PREFIX
//                                          title capture: writes PREFIX001500.png
//
// Environment (all optional):
//   MARBLE_STANDIN_RECORD   file receiving the working folder and every argument, NUL-separated
//   MARBLE_STANDIN_READY    "crlf" writes the ready text with CR LF; "none" writes nothing
//   MARBLE_STANDIN_READY_MS delay before the ready file (default 300)
//   MARBLE_STANDIN_RUN_MS   how long to play before exiting (default 20000; until SIGTERM/SIGINT)
//   MARBLE_STANDIN_EXIT     exit code of a play or title-capture run (default 0)
//   MARBLE_STANDIN_CRASH    "1" ends a play run as a crash would, instead of exiting
//   MARBLE_STANDIN_CAPTURE_MS how long a title-capture run takes before its picture (default 0)
//   MARBLE_STANDIN_TITLE    what a title capture writes instead of its picture: "huge" (a PNG whose
//                           header declares 16384 x 16384), "truncated" (the picture's first half),
//                           "text" (no PNG at all)
//   MARBLE_STANDIN_ACHIEVEMENTS  "1" writes retroachievements/progress.txt, activity.log and badges/
//   MARBLE_STANDIN_RA_USER  the user those achievements belong to (default "player")
//   MARBLE_STANDIN_RA_STATE the session state word in progress.txt (default "ready")
//   MARBLE_STANDIN_BADGES   "0" leaves the badge images out
//   MARBLE_STANDIN_DONE     file created when a play run ends
//   MARBLE_STANDIN_PARENT_MAPS  file receiving the memory map of the program that started the play
//                           run (/proc/PARENT/maps): which libraries the launcher had loaded by then
//   MARBLE_STANDIN_FEATURES how --list-features misbehaves: "hang" (prints the list, then never
//                           ends and ignores SIGTERM), "orphan" (leaves a child holding the output
//                           for a minute), "flood" (prints without end)
#include <atomic>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
// File names handed to the writer are UTF-8 on Windows too.
#define STBIW_WINDOWS_UTF8
#include <stb_image_write.h>

#include "standins/portable.h"

namespace fs = std::filesystem;
using standin::env_text;
using standin::path_of;
using standin::text_of;

namespace {

std::atomic<bool> stop{false};

long env_number(const char* name, long fallback) {
    const std::string v = env_text(name);
    return v.empty() ? fallback : std::strtol(v.c_str(), nullptr, 10);
}

// Name, group, flags, label, detail and choices, as the real game lists them.
// "Cámara rápida" arrives double-encoded (UTF-8 read as Windows-1252 and
// encoded again), as some builds of the game print it.
constexpr const char* kFeatures =
    "widescreen\tPantalla\t2\tPantalla panorámica\tAmplía la vista a 16:9 sin deformar los decorados.\n"
    "filter\tPantalla\t130\tFiltro de imagen\tSuaviza los píxeles al escalar la imagen.\tNinguno|Suave|CRT\n"
    "scanlines\tEfectos\t6\tLíneas de barrido\tSimula las líneas de un televisor de tubo.\n"
    "crt_mask\tEfectos\t4\tMáscara de sombra\tSimula la rejilla de fósforo de un monitor.\n"
    "fast_camera\tJuego\t2\tC\xC3\x83\xC2\xA1mara r\xC3\x83\xC2\xA1pida\tLa cámara sigue a la canica sin retraso.\n"
    "difficulty\tJuego\t128\tDificultad\tCuánto perdonan los rivales.\tFácil|Normal|Difícil|Experto\n"
    "music_hd\tSonido\t2\tMúsica HD\tUsa la banda sonora remasterizada si está preparada.\n"
    "debug_overlay\tDepuración\t8\tDatos de depuración\tSolo para pruebas internas.\n";

void record(int argc, char** argv) {
    const std::string path = env_text("MARBLE_STANDIN_RECORD");
    if (path.empty()) return;
    std::ofstream out(path_of(path), std::ios::binary | std::ios::trunc);
    out << text_of(fs::current_path()) << '\0';
    for (int i = 1; i < argc; ++i) out << argv[i] << '\0';
}

std::string value_after(int argc, char** argv, const char* option) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], option) == 0) return argv[i + 1];
    return {};
}

bool has(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0) return true;
    return false;
}

std::uint32_t png_crc(const char* bytes, size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

int title_capture(const std::string& shot_every) {
    const size_t colon = shot_every.find(':');
    if (colon == std::string::npos) return 2;
    const std::string prefix = shot_every.substr(colon + 1);
    const int frame = std::atoi(shot_every.substr(0, colon).c_str());
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", frame);
    // A small title screen: a warm gradient with a marble-coloured band.
    const int w = 320, h = 224;
    std::vector<unsigned char> px(w * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[(y * w + x) * 3];
            const bool band = y > 90 && y < 134;
            p[0] = static_cast<unsigned char>(band ? 127 : 40 + y / 2);
            p[1] = static_cast<unsigned char>(band ? 45 : 20 + x / 8);
            p[2] = static_cast<unsigned char>(band ? 73 : 60 + (x + y) / 10);
        }
    std::printf("captured frame %d\n", frame);
    std::string bytes;
    const auto append = [](void* to, void* data, int size) {
        static_cast<std::string*>(to)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &bytes, w, h, 3, px.data(), w * 3)) return 1;
    const std::string mode = env_text("MARBLE_STANDIN_TITLE");
    if (mode == "huge") {
        // Width and height are the first eight bytes of IHDR's data; its CRC follows them.
        for (size_t at : {16u, 20u}) bytes.replace(at, 4, std::string("\0\0\x40\0", 4));
        const std::uint32_t crc = png_crc(bytes.data() + 12, 17);
        for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    } else if (mode == "truncated") {
        bytes.resize(bytes.size() / 2);
    } else if (mode == "text") {
        bytes = "captured frame " + std::to_string(frame) + "\n";
    }
    std::ofstream out(prefix + name, std::ios::binary | std::ios::trunc);
    out << bytes;
    return out.flush() ? 0 : 1;
}

// Replaces a file whole, as the game does, so a reader never sees half of it.
void replace_file(const fs::path& target, const std::string& bytes) {
    fs::path temp = target;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    fs::rename(temp, target);
}

// A quoted field of progress.txt: at most `limit` bytes, control bytes as
// blanks (for the user and state lines), quote and backslash escaped.
std::string quoted(std::string text, size_t limit, bool blank_controls) {
    if (text.size() > limit) text.resize(limit);
    std::string q = "\"";
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (blank_controls && (u < 0x20 || u == 0x7F)) c = ' ';
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

struct Achievement {
    unsigned id, points;
    bool unlocked;
    const char* title;
    const char* description;
    const char* badge;
    unsigned char r, g, b;
};

// Three achievements of 5, 10 and 25 points, the first two unlocked.
constexpr Achievement kAchievements[] = {
    {101, 5, true, "Primera canica", "Termina el primer circuito.", "10101.png", 200, 120, 40},
    {102, 10, true, "Sin caídas", "Completa un circuito sin caer.", "10102.png", 60, 140, 200},
    {103, 25, false, "La Compañía \"Estelar\"", "Gana el torneo con la canica de \\ cristal.", "10103.png", 150, 60,
     160},
};

// A round badge on a transparent square.
void write_badge(const fs::path& file, const Achievement& a) {
    const int n = 64;
    std::vector<unsigned char> px(n * n * 4, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int dx = x - n / 2, dy = y - n / 2;
            if (dx * dx + dy * dy > (n / 2 - 2) * (n / 2 - 2)) continue;
            unsigned char* p = &px[(y * n + x) * 4];
            const bool ring = dx * dx + dy * dy > (n / 2 - 8) * (n / 2 - 8);
            p[0] = ring ? 250 : a.r;
            p[1] = ring ? 220 : a.g;
            p[2] = ring ? 120 : a.b;
            p[3] = 255;
        }
    stbi_write_png(text_of(file).c_str(), n, n, 4, px.data(), n * 4);
}

// What the game writes below retroachievements/ during a session: the progress
// summary, a line per event in the activity log (kept short) and the badges.
void write_achievements() {
    const fs::path folder = "retroachievements";
    fs::create_directories(folder / "badges");
    const std::string user = env_text("MARBLE_STANDIN_RA_USER").empty() ? "player" : env_text("MARBLE_STANDIN_RA_USER");
    const std::string state = env_text("MARBLE_STANDIN_RA_STATE").empty() ? "ready" : env_text("MARBLE_STANDIN_RA_STATE");
    std::string progress = "SATURN-RA-PROGRESS-1\n" + quoted(user, 128, true) + " " + quoted(state, 32, true) + "\n" +
                           std::to_string(std::size(kAchievements)) + "\n";
    for (const Achievement& a : kAchievements)
        progress += std::to_string(a.id) + " " + std::to_string(a.points) + " " + (a.unlocked ? "1" : "0") + " " +
                    quoted(a.title, 256, false) + " " + quoted(a.description, 512, false) + " " +
                    quoted(a.badge, 128, false) + "\n";
    replace_file(folder / "progress.txt", progress);

    if (env_text("MARBLE_STANDIN_BADGES") != "0")
        for (const Achievement& a : kAchievements) write_badge(folder / "badges" / a.badge, a);

    std::string log;
    {
        std::ifstream in(folder / "activity.log", std::ios::binary);
        std::stringstream old;
        old << in.rdbuf();
        log = old.str();
    }
    const long long now = static_cast<long long>(std::time(nullptr));
    log += std::to_string(now) + " session 1\n";
    for (const Achievement& a : kAchievements)
        if (a.unlocked) log += std::to_string(now) + " unlocked " + std::to_string(a.id) + "\n";
    // The launcher reads at most 16 KiB; older lines go first.
    while (log.size() > 8192) log.erase(0, log.find('\n') + 1);
    replace_file(folder / "activity.log", log);
}

int play(int argc, char** argv) {
    signal(SIGTERM, [](int) { stop = true; });
    signal(SIGINT, [](int) { stop = true; });
    std::printf("marble stand-in: playing %s\n", value_after(argc, argv, "--disc").c_str());
    std::fprintf(stderr, "marble stand-in: settings %s\n", value_after(argc, argv, "--settings").c_str());
    std::fflush(stdout);
    if (const std::string maps = env_text("MARBLE_STANDIN_PARENT_MAPS"); !maps.empty()) {
        std::ofstream(standin::path_of(maps), std::ios::binary | std::ios::trunc) << standin::parent_memory_map();
    }
    if (env_text("MARBLE_STANDIN_ACHIEVEMENTS") == "1") write_achievements();

    const auto start = std::chrono::steady_clock::now();
    const long ready_ms = env_number("MARBLE_STANDIN_READY_MS", 300);
    const long run_ms = env_number("MARBLE_STANDIN_RUN_MS", 20000);
    const std::string ready_file = value_after(argc, argv, "--ready-file");
    const std::string ready_mode = env_text("MARBLE_STANDIN_READY");
    bool ready_written = ready_file.empty() || ready_mode == "none";
    for (;;) {
        const long elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (stop || elapsed >= run_ms) break;
        if (!ready_written && elapsed >= ready_ms) {
            std::ofstream(path_of(ready_file), std::ios::binary | std::ios::trunc)
                << (ready_mode == "crlf" ? "LanternfieldFirst:presented:1\r\n" : "LanternfieldFirst:presented:1\n");
            ready_written = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (const std::string done = env_text("MARBLE_STANDIN_DONE"); !done.empty()) std::ofstream(path_of(done)) << "done\n";
    if (env_text("MARBLE_STANDIN_CRASH") == "1") standin::crash();
    return static_cast<int>(env_number("MARBLE_STANDIN_EXIT", 0));
}

}  // namespace

int list_features() {
    const std::string mode = env_text("MARBLE_STANDIN_FEATURES");
    if (mode == "flood") {
        for (;;) std::fputs(kFeatures, stdout);
    }
    std::fputs(kFeatures, stdout);
    std::fflush(stdout);
    if (mode == "hang") standin::hang();
    if (mode == "orphan") standin::leave_child();
    return 0;
}

int main(int raw_argc, char** raw_argv) {
    standin::Arguments utf8(raw_argc, raw_argv);
    const int argc = utf8.count();
    char** argv = utf8.values();
    if (argc == 2 && std::strcmp(argv[1], standin::kLingerArgument) == 0) return standin::linger();
    if (argc == 2 && std::strcmp(argv[1], "--list-features") == 0) return list_features();
    record(argc, argv);
    if (has(argc, argv, "--headless")) {
        const std::string shot = value_after(argc, argv, "--shot-every");
        if (shot.empty()) return 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(env_number("MARBLE_STANDIN_CAPTURE_MS", 0)));
        const int code = title_capture(shot);
        return code != 0 ? code : static_cast<int>(env_number("MARBLE_STANDIN_EXIT", 0));
    }
    return play(argc, argv);
}
