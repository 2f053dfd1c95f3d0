/*
 * Checks the feature list parser, the rules that turn settings into feature values, the edits that
 * write them back, and the repair of wrongly encoded text. The settings() and feature() helpers
 * build inputs in memory, so no test here touches the disk. A feature's position in the list is
 * its identity: FeatureValues returns one value per position and SetFeature takes that index, so
 * the expected vectors depend on the order in which each test lists its features.
 */
#include "recomp/features.h"

#include <gtest/gtest.h>

#include "recomp/ini.h"

namespace {

using recomp::FeatureInfo;

recomp::Ini settings(std::vector<std::string> lines) {
    recomp::Ini ini("unused");
    ini.lines = std::move(lines);
    return ini;
}

FeatureInfo feature(std::string name, std::uint32_t flags, std::vector<std::string> choices = {},
                    std::string group = "g") {
    FeatureInfo f;
    f.name = std::move(name);
    f.group = std::move(group);
    f.flags = flags;
    f.choices = std::move(choices);
    return f;
}

TEST(Features, ParseFollowsTheFieldRules) {
    // Fields are separated by tabs: name, group, flags, label, detail, then optional choices split
    // at "|". Six lines give four entries, since the row with four fields and the blank line are
    // dropped. Flags take their leading digits, so "2x" is 2 and "none" is 0. In "A||B|" the inner
    // empty choice stays and the trailing one goes, and fields after the sixth are ignored.
    const std::string text =
        "a\tg\t6\tLabel\tDetail\n"
        "b\tg\t2x\tL\tD\tOff|On\r\n"
        "short\tg\t1\tonly four\n"
        "c\tg\tnone\tL\tD\t\textra\tfields\n"
        "d\tg\t128\tL\tD\tA||B|\n"
        "\n";
    auto list = recomp::ParseFeatureList(text);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "a");
    EXPECT_EQ(list[0].flags, 6u);
    EXPECT_TRUE(list[0].choices.empty());
    EXPECT_EQ(list[1].flags, 2u);
    EXPECT_EQ(list[1].choices, (std::vector<std::string>{"Off", "On"}));
    EXPECT_EQ(list[2].flags, 0u);
    EXPECT_TRUE(list[2].choices.empty());
    EXPECT_EQ(list[3].choices, (std::vector<std::string>{"A", "", "B"}));
}

TEST(Features, ValuesFollowPresetStoredTextAndExclusivity) {
    const std::vector<FeatureInfo> f = {
        feature("onoff", 0), feature("enh", recomp::kFeatureEnhanced),
        feature("multi", recomp::kFeatureEnhanced, {"Off", "Low", "High"}), feature("hidden", recomp::kFeatureHidden),
        feature("x1", recomp::kFeatureExclusive, {}, "ex"), feature("x2", recomp::kFeatureExclusive, {}, "ex"),
    };
    // The values stand in the order of f. Words such as yes and no work as on and off, and other
    // text counts as 1, so multi=abc gives 1. A number past the choices gives 0, as multi=7 does
    // with three choices. A hidden feature stays 0 whatever is stored, and when two exclusive
    // features of one group are both on, the first in the list wins.
    struct Case {
        std::vector<std::string> lines;
        std::vector<int> values;
    } cases[] = {
        {{}, {0, 0, 0, 0, 0, 0}},
        {{"[features]", "preset=enhanced"}, {0, 1, 1, 0, 0, 0}},
        {{"[features]", "onoff=yes", "enh=off", "multi=7", "hidden=1"}, {1, 0, 0, 0, 0, 0}},
        {{"[features]", "multi=2", "onoff=false", "enh=no"}, {0, 0, 2, 0, 0, 0}},
        {{"[features]", "multi=abc"}, {0, 0, 1, 0, 0, 0}},
        {{"[features]", "x1=1", "x2=1"}, {0, 0, 0, 0, 1, 0}},
        {{"[features]", "x1=0", "x2=1"}, {0, 0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(recomp::FeatureValues(settings(c.lines), f), c.values);
}

TEST(Features, LeavingAPresetKeepsWhatThePlayerSaw) {
    const std::vector<FeatureInfo> f = {
        feature("enh", recomp::kFeatureEnhanced), feature("plain", 0), feature("hidden", recomp::kFeatureHidden),
        feature("x1", recomp::kFeatureExclusive, {}, "ex"), feature("x2", recomp::kFeatureExclusive, {}, "ex"),
    };
    recomp::Ini s = settings({"[features]", "preset=enhanced", "x1=1"});
    // Index 4 is x2. Changing one feature switches the preset to custom, so the values the preset
    // had implied must be written out first, or enh would fall back to 0 once the preset no longer
    // applies.
    recomp::SetFeature(s, f, 4, 1);
    EXPECT_EQ(s.get("features", "preset"), "custom");
    EXPECT_EQ(s.get("features", "enh"), "1");
    EXPECT_EQ(s.get("features", "plain"), "0");
    // Hidden features are not written out with the others.
    EXPECT_EQ(s.get("features", "hidden"), "");
    EXPECT_EQ(s.get("features", "x1"), "0");  // its exclusive partner goes off
    EXPECT_EQ(s.get("features", "x2"), "1");
    EXPECT_EQ(recomp::FeatureValues(s, f), (std::vector<int>{1, 0, 0, 0, 1}));

    const auto before = s.lines;
    recomp::SetFeature(s, f, 2, 1);  // hidden
    recomp::SetFeature(s, f, 9, 1);  // out of range
    recomp::SetFeature(s, f, -1, 1);
    EXPECT_EQ(s.lines, before);

    // Without a preset enh was 0, so 0 is what gets stored for it when plain is changed.
    recomp::Ini pure = settings({});
    recomp::SetFeature(pure, f, 1, 1);
    EXPECT_EQ(pure.get("features", "enh"), "0");
    EXPECT_EQ(pure.get("features", "preset"), "custom");
}

TEST(Features, MenuChoices) {
    FeatureInfo menu = feature("m", recomp::kFeatureMenu, {"a", "b", "c", "d"});
    // Of the stored indexes, 9 is past the four choices and x is no number, so only 2 and 0 count.
    // Their order does not matter.
    recomp::Ini s = settings({"[menu]", "m=2,9,x,0"});
    EXPECT_EQ(recomp::MenuChoices(s, menu), (std::vector<bool>{true, false, true, false}));
    FeatureInfo not_menu = feature("m", 0, {"a", "b", "c", "d"});
    EXPECT_EQ(recomp::MenuChoices(s, not_menu), (std::vector<bool>(4, true)));

    // The stored list names the choices after the first. With all of those on the key is empty,
    // with none of them on it is "0", and with only choice 1 on it is "1".
    recomp::SetMenuChoices(s, menu, {false, true, true, true});
    EXPECT_EQ(s.get("menu", "m"), "");
    recomp::SetMenuChoices(s, menu, {true, false, false, false});
    EXPECT_EQ(s.get("menu", "m"), "0");
    // This vector is one entry short of the four choices, and the missing entry counts as off.
    recomp::SetMenuChoices(s, menu, {true, true, false});
    EXPECT_EQ(s.get("menu", "m"), "1");
    recomp::SetMenuChoices(s, feature("one", recomp::kFeatureMenu, {"only"}), {true});
    EXPECT_EQ(s.get("menu", "one"), "");
}

TEST(Features, RepairUndoesDoubleEncodingOnly) {
    const std::string once = "C\xC3\xA1mara \xE2\x80\x9C" "r\xC3\xA1pida\xE2\x80\x9D";  // Cámara “rápida”
    // The same text read as Windows-1252 and encoded again, once and twice.
    auto reencode = [](const std::string& s) {
        // Windows-1252 places these characters at 0x80 to 0x9F.
        static const std::pair<unsigned char, const char*> high[] = {
            {0x80, "\xE2\x82\xAC"}, {0x82, "\xE2\x80\x9A"}, {0x83, "\xC6\x92"}, {0x84, "\xE2\x80\x9E"},
            {0x85, "\xE2\x80\xA6"}, {0x86, "\xE2\x80\xA0"}, {0x87, "\xE2\x80\xA1"}, {0x88, "\xCB\x86"},
            {0x89, "\xE2\x80\xB0"}, {0x8A, "\xC5\xA0"}, {0x8B, "\xE2\x80\xB9"}, {0x8C, "\xC5\x92"},
            {0x8E, "\xC5\xBD"}, {0x91, "\xE2\x80\x98"}, {0x92, "\xE2\x80\x99"}, {0x93, "\xE2\x80\x9C"},
            {0x94, "\xE2\x80\x9D"}, {0x95, "\xE2\x80\xA2"}, {0x96, "\xE2\x80\x93"}, {0x97, "\xE2\x80\x94"},
            {0x98, "\xCB\x9C"}, {0x99, "\xE2\x84\xA2"}, {0x9A, "\xC5\xA1"}, {0x9B, "\xE2\x80\xBA"},
            {0x9C, "\xC5\x93"}, {0x9E, "\xC5\xBE"}, {0x9F, "\xC5\xB8"}};
        // Each byte is taken as one Windows-1252 character and written as UTF-8. Bytes found in
        // the table use its text, and the rest are handled below.
        std::string out;
        for (unsigned char c : s) {
            bool done = false;
            for (auto [b, utf8] : high)
                if (b == c) {
                    out += utf8;
                    done = true;
                }
            if (done) continue;
            if (c < 0x80) out += static_cast<char>(c);
            else {
                // From 0x80 up, a byte outside the table has the code point of its own value,
                // which takes two bytes in UTF-8. For example 0xC3 becomes C3 83 and 0xA1 becomes
                // C2 A1, so the á of the sample grows from two bytes to four.
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    };
    const std::string twice = reencode(once), thrice = reencode(twice);
    // Guards the helper itself: if it changed nothing, the checks below would pass without testing
    // any repair.
    ASSERT_NE(twice, once);
    EXPECT_EQ(recomp::RepairFeatureText(twice), once);
    EXPECT_EQ(recomp::RepairFeatureText(thrice), once);
    EXPECT_EQ(recomp::RepairFeatureText(once), once);
    const std::string greek = "\xCE\xB1\xC3\x83\xC2\xA1";  // α beside a double-encoded á: no single byte for α
    EXPECT_EQ(recomp::RepairFeatureText(greek), greek);
    // The separators of the feature list survive the repair, so a whole list can be passed in at
    // once.
    EXPECT_EQ(recomp::RepairFeatureText("a\t" + twice + "|x\n" + twice), "a\t" + once + "|x\n" + once);
    // The byte FF never occurs in UTF-8, and text that is not valid UTF-8 comes back unchanged.
    EXPECT_EQ(recomp::RepairFeatureText("bad\xFF\tok"), "bad\xFF\tok");
}

}  // namespace
