// The preparer's log as the progress reader sees it: any bytes, any lines.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/setup_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string progress = "0 % · Iniciando…";
    game::ReadProgressText(text, progress);
    // The result is always some part of the log, or the text it had.
    if (progress != "0 % · Iniciando…" && progress.size() > text.size() + 8) __builtin_trap();
    return 0;
}
