// Stand-in for the preparation program. Front-end modes:
//   preparar-juego help|info|frontend --home H --program P [options...]
// "help" and "info" print text and exit 0. "frontend" accepts --fullscreen,
// --rom X, --language X and --widescreen X; a --rom naming no file, or an
// unknown option, fails with an "ERROR " line and exit code 2.
// PREPARAR_STANDIN_RECORD names a file that receives every argument, NUL-separated.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (const char* record = std::getenv("PREPARAR_STANDIN_RECORD")) {
        std::ofstream out(record, std::ios::binary | std::ios::app);
        for (const std::string& s : a) out << s << '\0';
        out << '\n';
    }
    if (a.empty()) {
        std::fprintf(stderr, "ERROR falta el modo\n");
        return 2;
    }
    std::string home, program;
    std::vector<std::string> options;
    for (size_t i = 1; i < a.size(); ++i) {
        if (a[i] == "--home" && i + 1 < a.size()) home = a[++i];
        else if (a[i] == "--program" && i + 1 < a.size()) program = a[++i];
        else options.push_back(a[i]);
    }
    const std::string& mode = a[0];
    if (mode == "help") {
        std::printf("Uso: lanternfield [--play] [--fullscreen] [--rom DISCO] [--language es|en] [--widescreen 0|1]\n"
                    "Prepara Marble Wars a partir de tus propios discos de Saturn.\n");
        return 0;
    }
    if (mode == "info") {
        std::printf("name=Marble Wars\nlauncher=lanternfield\nhome=%s\nprogram=%s\nplay=--play\n", home.c_str(),
                    program.c_str());
        return 0;
    }
    if (mode == "frontend") {
        for (size_t i = 0; i < options.size(); ++i) {
            const std::string& o = options[i];
            if (o == "--fullscreen") continue;
            if ((o == "--rom" || o == "--language" || o == "--widescreen") && i + 1 < options.size()) {
                const std::string& v = options[++i];
                if (o == "--rom" && !std::filesystem::exists(v)) {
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
    std::printf("ERROR Modo desconocido: %s\n", mode.c_str());
    return 2;
}
