// Read-only data compiled into the program (the Inter typeface), found by name.
#pragma once
#include <cstddef>

struct Blob {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// "font_regular" and "font_semibold"; any other name gives {nullptr, 0}.
Blob blob(const char* name);
