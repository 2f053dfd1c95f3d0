// The nesting check in front of rcheevos's JSON reader: one pass, a stack of
// open containers no deeper than the limit, strings skipped as rcheevos skips them.
#include "port/ra/json_nesting.h"

#include <vector>

namespace port::ra {

bool JsonNestingWithin(std::string_view text, size_t limit) {
    // One entry per open container: true for an object.
    std::vector<bool> open;
    // Right after "{" or after "," inside an object the next string is a key.
    // Nothing but a string, a bracket or a comma changes that: rcheevos stops
    // reading at anything else there, so what follows cannot nest it deeper.
    bool key_next = false;
    for (size_t at = 0; at < text.size(); ++at) {
        switch (text[at]) {
            case '"': {
                if (key_next) {
                    const size_t end = text.find('"', at + 1);
                    if (end == std::string_view::npos) return true;  // rcheevos stops at the unended key
                    if (text.substr(at + 1, end - at - 1).find('\\') != std::string_view::npos) return false;
                    at = end;
                } else {
                    ++at;
                    while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
                    if (at >= text.size()) return true;  // an unended string: nothing after it is read
                }
                key_next = false;
                break;
            }
            case '[':
            case '{':
                if (open.size() >= limit) return false;
                open.push_back(text[at] == '{');
                key_next = text[at] == '{';
                break;
            case ']':
            case '}':
                if (!open.empty()) open.pop_back();
                key_next = false;
                break;
            case ',':
                key_next = !open.empty() && open.back();
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace port::ra
