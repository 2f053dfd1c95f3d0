// The nesting check in front of rcheevos: what counts as a level, what is
// skipped as string text, and answers far deeper than any stack would take.
#include "port/ra/json_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace port::ra {
namespace {

std::string nested(size_t levels, const std::string& inside = "") {
    return std::string(levels, '[') + inside + std::string(levels, ']');
}

TEST(JsonNesting, LevelsCountedAsRcheevosReadsThem) {
    const struct Case {
        std::string text;
        size_t limit;
        bool within;
    } cases[] = {
        {"", 0, true},
        {"plain text, no JSON", 0, true},
        {"{}", 1, true},
        {"{}", 0, false},
        {R"({"Success":true,"User":"Tester","Token":"abc","Score":0})", 1, true},
        {R"({"a":[{"b":[1,2]},{"c":{}}]})", 4, true},
        {R"({"a":[{"b":[1,2]},{"c":{}}]})", 3, false},
        // Closed levels give their room back: width is not depth.
        {"[[],[],[],[[]],[]]", 3, true},
        {"[[],[],[],[[[]]],[]]", 3, false},
        {nested(64), 64, true},
        {nested(65), 64, false},
        // Brackets inside strings are text, in keys as in values.
        {R"({"[[[[":"]]]]{{{{"})", 1, true},
        {R"(["[[[[", "]]]]", "{{{{"])", 1, true},
        // An escaped quote does not end a value; an escaped backslash does not escape the quote after it.
        {R"(["\"[[[[\"", 1])", 1, true},
        {R"(["\\", [[1]]])", 2, false},
        {R"(["\\", [[1]]])", 3, true},
        {R"(["a\\\"[[", []])", 2, true},
        // Closers hidden in strings do not make room for more openers.
        {R"([[["]]]]]"[[[1]]]]]])", 5, false},
        {R"([[["]]]]]"[[[1]]]]]])", 6, true},
        // A key with a backslash ends, for rcheevos, at the quote the backslash
        // would escape; what follows would nest it without this check seeing it.
        {R"({"a\": [[[[[[1]]]]]] }})", 64, false},
        {R"({"ok":1,"a\\b":2})", 64, false},
        {R"({"x":{"k\"": 1}})", 64, false},
        // ...while the same bytes in a value are ordinary escapes.
        {R"({"a":"\\\"[[[[[[[[","b":1})", 1, true},
        // Text rcheevos stops reading cannot nest it further.
        {"[\"unended [[[[[[[[", 1, true},
        {"{\"unended key [[[[[[", 1, true},
        {"[1]]]]]]]]][", 1, true},
        {std::string("[\"a\0b\", [1]]", 12), 2, true},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonNestingWithin(c.text, c.limit), c.within) << c.text << " / " << c.limit;
}

TEST(JsonNesting, AnswersThatWouldExhaustAStackAreRefusedInOnePass) {
    for (const std::string& text :
         {std::string(R"({"Success":true,"User":)") + nested(100000) + "}", std::string(100000, '['),
          std::string(100000, '{'), "{\"a\":" + std::string(1000000, '[')}) {
        EXPECT_FALSE(JsonNestingWithin(text)) << text.substr(0, 40);
    }
    // Long but shallow is fine: a list of a thousand achievements.
    std::string many = R"({"Achievements":[)";
    for (int i = 0; i < 1000; ++i) many += (i ? "," : "") + std::string(R"({"ID":1,"Title":"[x]"})");
    many += "]}";
    EXPECT_TRUE(JsonNestingWithin(many));
}

}  // namespace
}  // namespace port::ra
