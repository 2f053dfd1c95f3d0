// How deeply an answer of the service nests, counted the way rcheevos reads
// JSON, so that an answer deeper than any real one never reaches rcheevos's
// recursive reader. Pure function, any thread.
#pragma once
#include <cstddef>
#include <string_view>

namespace port::ra {

// rcheevos descends two calls per array or object level on the thread that
// hands it the answer (the main thread, whose stack is 1 MiB on Windows). The
// deepest answer the service gives, a game's achievement data, nests four
// levels; 64 leaves room for any later format and costs rcheevos a few
// kilobytes of stack at most.
inline constexpr size_t kMaxJsonNesting = 64;

// True when text never has more than limit arrays and objects open at once.
// Brackets inside strings do not count; in a string value a backslash takes
// the next byte with it. rcheevos ends an object key at the next double quote
// whatever comes before it, so a key holding a backslash (no answer of the
// service has one) would be read two ways: such text counts as too deep.
// Reads the text once, front to back, without recursion.
bool JsonNestingWithin(std::string_view text, size_t limit = kMaxJsonNesting);

}  // namespace port::ra
