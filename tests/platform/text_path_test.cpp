// The UTF-8 path helpers, on this system's paths and on the UTF-16 form Windows
// keeps (run here through char16_t, so the Windows road is tested everywhere).
#include "platform/text_path.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
namespace detail = launcher::text_path_detail;

namespace {

constexpr bool kNativeIsBytes = sizeof(fs::path::value_type) == 1;

TEST(TextPath, NonAsciiNamesRoundTripByteForByte) {
    const std::string names[] = {
        "José",
        "Partidas ñ",
        "/home/José/Partidas ñ/disc1/game.cue",
        "C:\\Users\\José\\Partidas ñ",
        "日本語のディスク",
        "\xF0\x9F\x98\x80 fuera del plano básico",
        "",
    };
    for (const std::string& name : names) {
        EXPECT_EQ(launcher::utf8(launcher::path_from_utf8(name)), name);
        EXPECT_EQ(detail::to_utf8(detail::from_utf8<char16_t>(name)), name);
    }
    EXPECT_EQ(detail::from_utf8<char16_t>("José ñ"), u"José ñ");
    EXPECT_EQ(detail::from_utf8<char16_t>("\xF0\x9F\x98\x80"), std::u16string(u"\U0001F600"));
    EXPECT_EQ(detail::from_utf8<char16_t>("\xF0\x9F\x98\x80").size(), 2u);
    // The same name the standard library makes of UTF-8 code units.
    EXPECT_EQ(launcher::path_from_utf8("/home/José/Partidas ñ"), fs::path(u8"/home/José/Partidas ñ"));
    EXPECT_EQ(launcher::generic_utf8(launcher::path_from_utf8("a/José/ñ")), "a/José/ñ");
}

TEST(TextPath, MalformedTextBecomesReplacementCharactersWithoutThrowing) {
    struct Case {
        std::string utf8;
        std::u16string wide;
    } cases[] = {
        {"bad\xFF", u"bad\uFFFD"},
        {"cut\xC3", u"cut\uFFFD"},
        {"\xC3(", u"\uFFFD("},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},   // an overlong "/" must not become a separator
        {"\xED\xA0\x80", u"\uFFFD"},     // a surrogate written as UTF-8
        {"\xF4\x90\x80\x80", u"\uFFFD"},  // past U+10FFFF
        {"\xE2\x82", u"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::from_utf8<char16_t>(c.utf8), c.wide) << c.utf8;
        fs::path p;
        EXPECT_NO_THROW(p = launcher::path_from_utf8(c.utf8));
        // POSIX names are bytes and keep them; Windows names hold what was decoded.
        EXPECT_EQ(launcher::utf8(p), kNativeIsBytes ? c.utf8 : detail::to_utf8(c.wide)) << c.utf8;
    }
}

TEST(TextPath, LoneSurrogatesInWindowsNamesBecomeReplacementCharacters) {
    struct Case {
        std::u16string wide;
        std::string utf8;
    } cases[] = {
        {u"a\xD800" u"b", "a\xEF\xBF\xBD" "b"},
        {u"\xDC00", "\xEF\xBF\xBD"},
        {u"x\xD83D", "x\xEF\xBF\xBD"},
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // the right halves in the wrong order
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::to_utf8(c.wide), c.utf8);
}

}  // namespace
