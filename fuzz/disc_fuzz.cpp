// Cue sheets and disc headers from anywhere: the check never crashes and reads
// whatever the bytes are as a cue sheet, a track and an image.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/disc_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("lf-fuzz-disc-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream(dir / "game.cue", std::ios::binary | std::ios::trunc) << bytes;
        std::ofstream(dir / "game.bin", std::ios::binary | std::ios::trunc) << bytes;
        std::ofstream(dir / "game.iso", std::ios::binary | std::ios::trunc) << bytes;
    }
    launcher::check_disc((dir / "game.cue").string());
    launcher::check_disc((dir / "game.iso").string());
    launcher::first_track_of((dir / "game.cue").string());
    std::array<unsigned char, 256> header{};
    if (launcher::read_disc_header((dir / "game.bin").string(), header)) launcher::parse_disc_header(header);
    return 0;
}
