// Answers from anywhere: whatever the nesting check lets through never takes
// a reader built like rcheevos's (recursive, keys ending at the next quote)
// past the limit, and the real rcheevos reads any answer the login hands it.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "port/ra/client.h"
#include "port/ra/json_nesting.h"

namespace {

constexpr size_t kLimit = 6;

// rcheevos's JSON reader step by step, noting the deepest level it reaches and
// stopping one past the limit, so that this reader itself stays shallow.
class Mirror {
public:
    explicit Mirror(std::string_view text) : at(text.data()), end(text.data() + text.size()) {}
    bool went_too_deep() const { return too_deep; }

    bool Field() {
        if (at >= end) return false;
        switch (*at) {
            case '"':
                ++at;
                while (at < end && *at != '"') {
                    if (*at == '\\' && ++at == end) return false;
                    if (*at == '\0') return false;
                    ++at;
                }
                if (at >= end) return false;
                ++at;
                return true;
            case '[':
                return Container('[', ']', false);
            case '{':
                return Container('{', '}', true);
            case '-':
            case '+':
                ++at;
                [[fallthrough]];
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
                while (at < end && *at >= '0' && *at <= '9') ++at;
                if (Match('.'))
                    while (at < end && *at >= '0' && *at <= '9') ++at;
                return true;
            default:
                if (!std::isalpha(static_cast<unsigned char>(*at))) return false;
                while (at < end && std::isalnum(static_cast<unsigned char>(*at))) ++at;
                return true;
        }
    }

private:
    bool Match(char c) {
        if (at < end && *at == c) {
            ++at;
            return true;
        }
        return false;
    }
    void Space() {
        while (at < end && std::isspace(static_cast<unsigned char>(*at))) ++at;
    }
    // rcheevos ends a key at the next double quote, backslash or not.
    bool Key() {
        Space();
        if (!Match('"')) return false;
        while (at < end && *at != '"') {
            if (*at == '\0') return false;
            ++at;
        }
        if (at == end) return false;
        ++at;
        Space();
        if (!Match(':')) return false;
        Space();
        return true;
    }
    bool Container(char open, char close, bool object) {
        Match(open);
        if (++depth > kLimit) {
            too_deep = true;
            return false;
        }
        if (!Match(close)) {
            do {
                if (object ? !Key() : (Space(), false)) return false;
                if (!Field()) return false;
                Space();
            } while (Match(','));
            if (!Match(close)) return false;
        }
        --depth;
        return true;
    }

    const char* at;
    const char* end;
    size_t depth = 0;
    bool too_deep = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (port::ra::JsonNestingWithin(text, kLimit)) {
        Mirror mirror(text);
        mirror.Field();
        if (mirror.went_too_deep()) std::abort();
    }
    // The login path itself, answered with these bytes.
    port::ra::Client client({});
    if (!client.Login("Tester", "token")) std::abort();
    const std::vector<port::ra::Request> requests = client.TakeRequests();
    if (requests.size() != 1 || !client.Respond(requests[0].id, 200, text)) std::abort();
    return 0;
}
