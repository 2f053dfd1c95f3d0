// Quoting by the rule Windows programs use to split their command line.
#include "platform/command_line.h"

namespace platform {

// Builds one wide string that splits back into the arguments it was given. command_line quotes the
// program path, which is already wide, then sends each argument through widen and quoted in that
// order. Quoting without exception keeps an empty argument in its place.
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes three: two stand for the backslash, the third
        // escapes the quote.
        if (c == L'"') out.append(2 * backslashes + 1, L'\\');
        else out.append(backslashes, L'\\');
        out += c;
        backslashes = 0;
    }
    // Doubled so that a path ending in a backslash does not escape the closing quote.
    out.append(2 * backslashes, L'\\');
    out += L'"';
    return out;
}

std::wstring widen(const std::string& s) {
    std::wstring out;
    size_t i = 0;
    auto cont = [&](size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        // A byte that fits no branch gives one U+FFFD, and decoding resumes at the next byte.
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
            cp = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
            cp = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            len = 3;
            // Overlong forms and surrogates are refused, all three bytes becoming one U+FFFD.
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            cp = ((b & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        if (cp >= 0x10000 && sizeof(wchar_t) == 2) {
            // U+1F600 leaves 0xF600 here, giving the pair D83D DE00.
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
        i += len;
    }
    return out;
}

std::wstring command_line(const std::wstring& program, const std::vector<std::string>& arguments) {
    std::wstring line = quoted(program);
    for (const std::string& a : arguments) {
        line += L' ';
        line += quoted(widen(a));
    }
    return line;
}

}  // namespace platform
