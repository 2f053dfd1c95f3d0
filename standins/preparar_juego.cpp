// Stand-in for the preparation program.
//
// Front-end modes:
//   preparar-juego help|info|frontend --home H --program P [options...]
// "help" and "info" print text and exit 0. "frontend" accepts --fullscreen,
// --rom X, --language X and --widescreen X; a --rom naming no file, or an
// unknown option, fails with an "ERROR " line and exit code 2.
//
// Preparation verbs, with --home H (the player's game folder), --program P
// (the launcher's folder), --language es|en|ja, --rom X (repeatable) and
// --folder F (a folder of disc images, searched two levels deep):
//   prepare           writes P/game/disc1-es, disc1, disc2 (and disc1-ja when a
//                     source's name holds "ja"), each a game.cue with a track
//                     the disc check accepts; with a PC edition among the
//                     sources (a name holding "pc") also P/hd-resources/
//                     hd-pack.lfpk; then H/prepared-health.txt (first line =
//                     P/VERSION, "1" without one) and H/prepared-release.txt.
//   prepare-audio     with a PC edition, writes the two HD-audio donors below
//                     H/audio-hd; otherwise fails.
//   refresh-prepared  lists the prepared files again in prepared-health.txt.
//   find-pc           exits 0 when a PC edition is among the sources, else 1.
// Progress goes to standard output as "PROGRESS N text" lines, spread over
// about 1.5 s (PREPARAR_STANDIN_STEP_MS per step, default 250). A source whose
// name holds "broken" fails with an "ERROR " line and exit code 3; no source
// at all fails with exit code 2. PREPARAR_STANDIN_HOLD names a file: the run
// waits halfway until it exists (at most 30 s), so a test can look mid-run.
//
// PREPARAR_STANDIN_OUTCOME changes how a preparation verb ends: "nothing"
// exits 0 at once having written nothing; "silent-fail" exits 4 having
// printed nothing; "hang" prints one progress line, starts a helper of its
// own and waits for good (with PREPARAR_STANDIN_PIDS naming a file that
// receives both process ids, one a line); "flood" prints 8 MiB of progress
// lines at once, then an ERROR line, and exits 3.
//
// PREPARAR_STANDIN_RECORD names a file that receives every argument, NUL-separated.
//
// In the front-end modes, PREPARAR_STANDIN_PRINT names a file whose bytes are
// printed first, as they are, on standard output; PREPARAR_STANDIN_CRASH=1
// then ends the program as a crash would.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "standins/audio_donors.h"
#include "standins/portable.h"

namespace fs = std::filesystem;
using standin::path_of;
using standin::text_of;

namespace {

struct Options {
    std::string home, program, language = "es", folder;
    std::vector<std::string> roms;
};

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The names of the sources: every --rom and the disc files at most two
// folders below --folder.
std::vector<std::string> sources(const Options& o) {
    std::vector<std::string> names;
    for (const std::string& r : o.roms) names.push_back(lower(text_of(path_of(r).filename())));
    std::error_code ec;
    if (!o.folder.empty())
        for (fs::recursive_directory_iterator it(path_of(o.folder), ec), end; !ec && it != end; it.increment(ec)) {
            if (it.depth() >= 2) it.disable_recursion_pending();
            if (it->is_regular_file(ec)) names.push_back(lower(text_of(it->path().filename())));
        }
    return names;
}

bool any_holds(const std::vector<std::string>& names, const char* word) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.find(word) != n.npos; });
}

void progress(int percent, const char* text) {
    std::printf("PROGRESS %d %s\n", percent, text);
    std::fflush(stdout);
    int ms = 250;
    if (const std::string step = standin::env_text("PREPARAR_STANDIN_STEP_MS"); !step.empty()) ms = std::atoi(step.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void hold() {
    const std::string file = standin::env_text("PREPARAR_STANDIN_HOLD");
    if (file.empty()) return;
    for (int i = 0; i < 3000 && !fs::exists(path_of(file)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

[[noreturn]] void sleep_for_good() {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}

int hang() {
    std::printf("PROGRESS 5 Esperando…\n");
    std::fflush(stdout);
    // A helper of its own, as a real preparer may start: cancelling must end it too.
    const long helper = standin::leave_child();
    if (const std::string pids = standin::env_text("PREPARAR_STANDIN_PIDS"); !pids.empty()) {
        const fs::path tmp = path_of(pids + ".tmp");
        std::ofstream(tmp) << standin::process_id() << "\n" << helper << "\n";
        fs::rename(tmp, path_of(pids));
    }
    sleep_for_good();
}

// Replaces the file whole, so whatever was in its place (even a FIFO) goes.
void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    const fs::path temp = path_of(standin::text_of(p) + ".tmp");
    std::ofstream(temp, std::ios::binary | std::ios::trunc) << bytes;
    std::error_code ec;
    fs::rename(temp, p, ec);
}

std::string header(int disc) {
    std::string h(256, ' ');
    h.replace(0, 16, "SEGA SEGASATURN ");
    h.replace(32, 7, "MW-4410");
    h.replace(42, 6, "V1.005");
    h.replace(56, 8, "CD-" + std::to_string(disc) + "/2  ");
    h.resize(2048, '\0');
    return h;
}

void write_disc(const fs::path& folder, int disc) {
    write(folder / "game.bin", header(disc));
    write(folder / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
}

std::string version_of(const Options& o) {
    std::ifstream in(path_of(o.program) / "VERSION", std::ios::binary);
    std::string line;
    // Built afresh rather than assigned: GCC 12 at -O3 takes an assignment of
    // a literal here for an overlapping copy (-Wrestrict).
    if (!std::getline(in, line) || line.empty()) return std::string(1, '1');
    return line;
}

// Every prepared file below program/game and program/hd-resources, with its size.
void write_health(const Options& o) {
    std::string text = version_of(o) + "\n";
    const fs::path program = path_of(o.program);
    for (const char* top : {"game", "hd-resources"}) {
        std::error_code ec;
        std::vector<fs::path> files;
        for (fs::recursive_directory_iterator it(program / top, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec)) files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files)
            text += "P\t" + std::to_string(fs::file_size(f)) + "\t" + standin::generic_text_of(fs::relative(f, program)) + "\n";
    }
    write(path_of(o.home) / "prepared-health.txt", text);
}

int fail(int code, const std::string& text) {
    std::printf("ERROR %s\n", text.c_str());
    std::fflush(stdout);
    return code;
}

int prepare(const Options& o) {
    const std::vector<std::string> names = sources(o);
    progress(0, "Buscando tus discos…");
    if (names.empty()) return fail(2, "No se encontraron tus discos de Saturn.");
    progress(15, "Leyendo el disco 1…");
    if (any_holds(names, "broken")) return fail(3, "El disco está dañado o no es de Marble Wars.");
    progress(40, "Preparando Español…");
    hold();
    const fs::path game = path_of(o.program) / "game";
    write_disc(game / "disc1-es", 1);
    progress(60, "Preparando inglés…");
    write_disc(game / "disc1", 1);
    if (any_holds(names, "ja")) write_disc(game / "disc1-ja", 1);
    progress(75, "Leyendo el disco 2…");
    write_disc(game / "disc2", 2);
    if (any_holds(names, "pc")) {
        progress(90, "Instalando el mod HD…");
        write(path_of(o.program) / "hd-resources" / "hd-pack.lfpk", "LFPK stand-in pack\n");
    }
    write_health(o);
    write(path_of(o.home) / "prepared-release.txt", version_of(o) + "\n");
    std::printf("PROGRESS 100 Listo\n");
    return 0;
}

int prepare_audio(const Options& o) {
    const std::vector<std::string> names = sources(o);
    progress(0, "Buscando tu edición de PC…");
    if (any_holds(names, "broken")) return fail(3, "La edición de PC está dañada.");
    if (!any_holds(names, "pc")) return fail(2, "No se encontró tu edición de PC.");
    progress(50, "Extrayendo efectos…");
    const fs::path se = path_of(o.home) / "audio-hd" / "MARBLE2" / "SE";
    write(se / "0042.WAV", standin::donor_bytes(0, 31020));
    write(se / "0045.WAV", standin::donor_bytes(1, 23340));
    std::printf("PROGRESS 100 Listo\n");
    return 0;
}

int frontend(const std::vector<std::string>& options) {
    for (size_t i = 0; i < options.size(); ++i) {
        const std::string& o = options[i];
        if (o == "--fullscreen") continue;
        if ((o == "--rom" || o == "--language" || o == "--widescreen") && i + 1 < options.size()) {
            const std::string& v = options[++i];
            if (o == "--rom" && !fs::exists(path_of(v))) {
                std::printf("Comprobando %s\nERROR No se encuentra la imagen del disco: %s\n", v.c_str(), v.c_str());
                return 2;
            }
            continue;
        }
        std::printf("ERROR Opción desconocida: %s\n", o.c_str());
        return 2;
    }
    std::printf("Ajustes de la interfaz guardados.\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], standin::kLingerArgument) == 0) return standin::linger();
    standin::Arguments utf8(argc, argv);
    std::vector<std::string> a(utf8.values() + 1, utf8.values() + utf8.count());
    if (const std::string record = standin::env_text("PREPARAR_STANDIN_RECORD"); !record.empty()) {
        std::ofstream out(path_of(record), std::ios::binary | std::ios::app);
        for (const std::string& s : a) out << s << '\0';
        out << '\n';
    }
    if (a.empty()) {
        std::fprintf(stderr, "ERROR falta el modo\n");
        return 2;
    }
    Options o;
    std::vector<std::string> rest;
    for (size_t i = 1; i < a.size(); ++i) {
        const bool valued = i + 1 < a.size();
        if (a[i] == "--home" && valued) o.home = a[++i];
        else if (a[i] == "--program" && valued) o.program = a[++i];
        else rest.push_back(a[i]);
    }
    const std::string& mode = a[0];
    if (mode == "help" || mode == "info" || mode == "frontend") {
        if (const std::string file = standin::env_text("PREPARAR_STANDIN_PRINT"); !file.empty()) {
            std::ifstream in(path_of(file), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        }
        if (standin::env_text("PREPARAR_STANDIN_CRASH") == "1") standin::crash();
    }
    if (mode == "help") {
        std::printf("Uso: lanternfield [--play] [--fullscreen] [--rom DISCO] [--language es|en] [--widescreen 0|1]\n"
                    "Prepara Marble Wars a partir de tus propios discos de Saturn.\n");
        return 0;
    }
    if (mode == "info") {
        std::printf("name=Marble Wars\nlauncher=lanternfield\nhome=%s\nprogram=%s\nplay=--play\n", o.home.c_str(),
                    o.program.c_str());
        return 0;
    }
    if (mode == "frontend") return frontend(rest);

    for (size_t i = 0; i < rest.size(); ++i) {
        const bool valued = i + 1 < rest.size();
        if (rest[i] == "--language" && valued) o.language = rest[++i];
        else if (rest[i] == "--rom" && valued) o.roms.push_back(rest[++i]);
        else if (rest[i] == "--folder" && valued) o.folder = rest[++i];
        else return fail(2, "Opción desconocida: " + rest[i]);
    }
    if (mode == "find-pc") return any_holds(sources(o), "pc") ? 0 : 1;
    if (o.home.empty() || o.program.empty()) return fail(2, "Faltan --home o --program.");
    if (const char* outcome = std::getenv("PREPARAR_STANDIN_OUTCOME")) {
        const std::string how = outcome;
        if (how == "nothing") return 0;
        if (how == "silent-fail") return 4;
        if (how == "hang") return hang();
        if (how == "flood") {
            const std::string line = "PROGRESS 10 Leyendo el disco 1…\n";
            for (size_t n = 0; n < 8u * 1024 * 1024; n += line.size()) std::fwrite(line.data(), 1, line.size(), stdout);
            return fail(3, "El disco 2 no se puede leer.");
        }
    }
    if (mode == "prepare") return prepare(o);
    if (mode == "prepare-audio") return prepare_audio(o);
    if (mode == "refresh-prepared") {
        progress(50, "Comprobando el contenido preparado…");
        hold();
        write_health(o);
        std::printf("PROGRESS 100 Listo\n");
        return 0;
    }
    std::printf("ERROR Modo desconocido: %s\n", mode.c_str());
    return 2;
}
