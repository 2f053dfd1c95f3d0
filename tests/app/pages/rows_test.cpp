// Where a row's control goes: beside its text only while the text keeps 230
// logical pixels.
#include <gtest/gtest.h>

#include "app/pages/rows.h"

namespace {

TEST(SettingRow, TheControlMovesUnderTheTextBelow230PixelsOfText) {
    struct Case {
        const char* control;
        float width, row;
        bool beside;
    } cases[] = {
        // A row of w leaves w - 36 - control - 24 for its text.
        {"display switch", 42, 331, false},
        {"display switch", 42, 332, true},
        {"dropdown", 190, 479, false},
        {"dropdown", 190, 480, true},
        {"Choose button", 120, 409, false},
        {"Choose button", 120, 410, true},
        {"key chips", 350, 639, false},
        {"key chips", 350, 640, true},
    };
    for (const auto& c : cases) EXPECT_EQ(pages::control_beside(c.row, c.width), c.beside) << c.control << " " << c.row;
}

TEST(SettingRow, HeadingsAreRaisedAndSearchesLoweredByTheAsciiRule) {
    EXPECT_EQ(pages::ascii_upper("Pantalla ñu é"), "PANTALLA ñU é");
    EXPECT_EQ(pages::ascii_lower("ÁRBOL Crt"), "Árbol crt");
}

}  // namespace
