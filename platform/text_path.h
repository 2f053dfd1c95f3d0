// Paths as UTF-8 text (settings values, command-line arguments, messages) and
// back: the one place that converts at the operating-system boundary.
//
// The standard library's own conversions are no use here: on Windows
// path(std::string) and path::string() go through the ANSI code page (so "José"
// becomes another name), and path::u8string() throws on a name holding a lone
// UTF-16 surrogate, which Windows allows. These never throw: what cannot be
// converted becomes U+FFFD.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace launcher {
namespace text_path_detail {

inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A path's own characters as UTF-8: bytes are taken as they are (POSIX names
// are bytes, UTF-8 by convention); UTF-16 units (Windows) are decoded.
template <class Char>
std::string to_utf8(const std::basic_string<Char>& native) {
    static_assert(sizeof(Char) == 1 || sizeof(Char) == 2);
    if constexpr (sizeof(Char) == 1) {
        return std::string(native.begin(), native.end());
    } else {
        std::string out;
        out.reserve(native.size());
        for (size_t i = 0; i < native.size(); ++i) {
            char32_t cp = static_cast<char16_t>(native[i]);
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < native.size()) {
                const char32_t low = static_cast<char16_t>(native[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
            append_utf8(out, cp);
        }
        return out;
    }
}

// UTF-8 text as a path's own characters: bytes unchanged for POSIX, UTF-16 for
// Windows, where every malformed sequence becomes one U+FFFD.
template <class Char>
std::basic_string<Char> from_utf8(std::string_view text) {
    static_assert(sizeof(Char) == 1 || sizeof(Char) == 2);
    if constexpr (sizeof(Char) == 1) {
        return std::basic_string<Char>(text.begin(), text.end());
    } else {
        std::basic_string<Char> out;
        out.reserve(text.size());
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        const auto cont = [&](size_t k) { return k < text.size() && (byte(k) & 0xC0) == 0x80; };
        size_t i = 0;
        while (i < text.size()) {
            const unsigned char b = byte(i);
            char32_t cp = 0xFFFD;
            size_t length = 1;
            if (b < 0x80) {
                cp = b;
            } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
                cp = ((b & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
                length = 2;
            } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
                cp = ((b & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
                length = 3;
                if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
            } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
                cp = ((b & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) | ((byte(i + 2) & 0x3Fu) << 6) |
                     (byte(i + 3) & 0x3Fu);
                length = 4;
                if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
            }
            if (cp >= 0x10000) {
                out += static_cast<Char>(0xD800 + ((cp - 0x10000) >> 10));
                out += static_cast<Char>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                out += static_cast<Char>(cp);
            }
            i += length;
        }
        return out;
    }
}

using NativeChar = std::filesystem::path::value_type;

}  // namespace text_path_detail

// The path as UTF-8 text, with the system's separators.
inline std::string utf8(const std::filesystem::path& p) {
    return text_path_detail::to_utf8(p.native());
}

// The path as UTF-8 text with "/" as the separator (for URLs).
inline std::string generic_utf8(const std::filesystem::path& p) {
    return text_path_detail::to_utf8(p.generic_string<text_path_detail::NativeChar>());
}

// The path UTF-8 text names; invalid UTF-8 gives a path that names nothing
// the user has, never an exception.
inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(text_path_detail::from_utf8<text_path_detail::NativeChar>(text));
}

}  // namespace launcher
