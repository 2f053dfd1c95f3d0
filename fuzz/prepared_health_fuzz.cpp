// prepared-health.txt against a VERSION line: the first input byte splits the
// two files; listed files answer with a size derived from their path.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "game/setup_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t split = data[0] % (size);
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::istringstream version(rest.substr(0, split)), health(rest.substr(std::min(split, rest.size())));
    const game::SizeOf size_of = [](const std::filesystem::path& p) -> std::int64_t {
        const std::string s = p.string();
        if (s.find("..") != std::string::npos) __builtin_trap();  // never asked for a path that climbs out
        return s.size() % 3 == 0 ? -1 : std::int64_t(s.size());
    };
    game::PreparedHealthOk(version, health, size_of, "/g", "/b");
    return 0;
}
