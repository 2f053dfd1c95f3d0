// The preparer's log as the progress reader sees it: any bytes, any lines,
// arriving in pieces split anywhere; and a failed run's outcome, read from
// the log's end.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/setup_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string progress = "0 % · Iniciando…";
    game::ReadProgressText(text, progress);
    // The result is always some part of the log, or the text it had, and
    // never longer than the bound.
    if (progress != "0 % · Iniciando…" && progress.size() > text.size() + 8) __builtin_trap();
    if (progress.size() > game::kProgressTextBytes) __builtin_trap();

    // The same log in two pieces, split where its first byte says: the
    // reader keeps a line that straddles the split.
    const size_t split = size ? data[0] % (size + 1) : 0;
    game::ProgressReader reader;
    reader.feed(text.data(), split);
    reader.feed(text.data() + split, size - split);
    reader.finish();
    std::string pieces = "0 % · Iniciando…";
    reader.apply(pieces);
    if (pieces != progress) __builtin_trap();

    // The outcome read from the end of the log names the same last ERROR
    // line as the reader over the whole log; from the middle of a line on,
    // it never names more than the reader saw.
    const std::optional<std::string> error = game::LastErrorIn(text, true);
    if (error.has_value() != reader.saw_error()) __builtin_trap();
    if (error && *error != pieces) __builtin_trap();
    const std::optional<std::string> tail = game::LastErrorIn(std::string_view(text).substr(split), false);
    if (tail && !reader.saw_error()) __builtin_trap();
    if (tail && tail->size() > game::kProgressTextBytes) __builtin_trap();
    return 0;
}
