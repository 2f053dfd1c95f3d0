// Settings files from anywhere: load, get, set and save never crash, a save
// of nothing edited keeps every byte, a save followed by a load gives back
// the same lines and byte-order mark, and a file that could not be read as
// text is left byte for byte.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "recomp/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("lf-fuzz-ini-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    const std::filesystem::path file = dir / "settings.ini";
    std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    recomp::Ini ini(file);
    ini.load();
    // Every line ends where the file ends one (LF, CR LF or a lone CR), so no
    // line holds either byte, and a save of nothing edited gives the file
    // back byte for byte, but for an end given to a last line that had none.
    for (const auto& l : ini.lines)
        if (l.find_first_of("\r\n") != std::string::npos) std::abort();
    if (ini.readable() && ini.save()) {
        std::ifstream in(file, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const bool ended = text.empty() || text.back() == '\n' || text.back() == '\r' || text == "\xEF\xBB\xBF";
        const std::string added = after.substr(std::min(after.size(), text.size()));
        if (after.compare(0, text.size(), text) != 0) std::abort();
        if (ended ? !added.empty() : added != "\n" && added != "\r\n" && added != "\r") std::abort();
    }
    // Use pieces of the input as section, key and value.
    const size_t a = size / 3, b = 2 * size / 3;
    const std::string section = text.substr(0, std::min<size_t>(a, 16));
    const std::string key = text.substr(a, std::min<size_t>(b - a, 16));
    const std::string value = text.substr(b, 32);
    ini.get(section, key);
    const bool refused = !ini.set(section, key, value);
    if (!refused && ini.get(section, key) != value) {
        // A value is trimmed on reading, so only untrimmed text may differ.
        const bool trimmed_differs = !value.empty() && (value.front() == ' ' || value.back() == ' ' ||
                                                        value.front() == '\t' || value.back() == '\t');
        if (!trimmed_differs && key.find_first_of("=[]#; \t") == std::string::npos && !key.empty() &&
            section.find_first_of("[] \t") == std::string::npos)
            std::abort();
    }
    const bool readable = ini.readable();
    const bool saved = ini.save();
    // A file that is no editable text (UTF-16, NUL bytes) is never written over.
    if (!readable) {
        if (saved) std::abort();
        std::ifstream in(file, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (after != text) std::abort();
    }
    if (saved) {
        recomp::Ini again(file);
        again.load();
        if (again.lines != ini.lines) std::abort();
        if (again.byte_order_mark() != ini.byte_order_mark()) std::abort();
    }
    return 0;
}
