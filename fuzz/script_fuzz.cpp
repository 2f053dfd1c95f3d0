// Command lines and --press scripts from anywhere: never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/script.h"
#include "app/start_options.h"

// Feeds one input to both readers: split at newlines as a list of arguments, then whole as a
// script played for at most 4000 frames.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            args.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parse_start_options(args);
    ScriptPlayer player(text);
    int n = 0;
    for (int frame = 0; frame < 4000 && !player.empty(); ++frame) {
        bool finished = false;
        player.step(n, frame % 7 != 3, 4, finished);
        // n counts the steps since the last finished one, going back to 0 when step reports
        // finished.
        n = finished ? 0 : n + 1;
    }
    return 0;
}
