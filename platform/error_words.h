// The launcher's own words for file-system errors, shared by both systems'
// error_text (files.h), so a page shows valid UTF-8 Spanish whatever the
// system's language. Any thread.
#pragma once
#include <string>

namespace platform::error_words {

// Words for a C library error number (both systems' runtimes use these), or
// nullptr for one without words of its own.
const char* for_errno(int value);

// "words (código N)"; without words, "error del sistema (código N)".
std::string with_code(const char* words, int value);

}  // namespace platform::error_words
