/*
 * Checks the text of a Windows command line, from the quoting of one argument to a whole line
 * widened from UTF-8.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, QuotingFollowsTheWindowsSplittingRule) {
    // Backslashes are doubled just where a quote follows, the closing one included.
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"", L"\"\""},
        {L"plain", L"\"plain\""},
        {L"with space", L"\"with space\""},
        {L"a\"b", L"\"a\\\"b\""},
        {L"trailing\\", L"\"trailing\\\\\""},
        {L"C:\\dir\\file", L"\"C:\\dir\\file\""},
        {L"\\\\\"", L"\"\\\\\\\\\\\"\""},  // two backslashes and a quote: five backslashes and a quote
        {L"a\\\\b", L"\"a\\\\b\""},
        {L"end\\\\", L"\"end\\\\\\\\\""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::quoted(c.in), c.out);
}

TEST(CommandLine, ProgramAndArgumentsAreAllQuotedAndWidened) {
    EXPECT_EQ(platform::command_line(L"C:\\Games\\marble.exe", {"--disc", "D:\\Mí disco.cue", ""}),
              L"\"C:\\Games\\marble.exe\" \"--disc\" \"D:\\M\u00ed disco.cue\" \"\"");
    // A character beyond U+FFFF takes two 16-bit units or one 32-bit unit.
    EXPECT_EQ(platform::widen("\xF0\x9D\x84\x9E").size(), sizeof(wchar_t) == 2 ? 2u : 1u);
    // A lead byte with nothing after it becomes U+FFFD.
    EXPECT_EQ(platform::widen("bad\xC3"), L"bad\uFFFD");
}

}  // namespace
