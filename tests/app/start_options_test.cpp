/*
 * Checks how a list of command-line arguments becomes a StartOptions. Each test passes its list
 * through one helper and compares the resulting fields, so no window or other state is involved.
 * The cases cover fallbacks, which of two competing options wins, and which arguments are handed
 * on in frontend or passthrough.
 */
#include "app/start_options.h"

#include <gtest/gtest.h>

namespace {

StartOptions parse(std::vector<std::string> a) { return parse_start_options(a); }

TEST(StartOptions, SizesFallBackAsAPairWhenMalformedOrTooSmall) {
    // 320 by 240 is the smallest size accepted. One bad half discards both: 319x800 gives 980 by
    // 660, not 980 by 800.
    struct Case { const char* arg; int w, h; } cases[] = {
        {"1200x800", 1200, 800}, {"320x240", 320, 240}, {"300x200", 980, 660}, {"319x800", 980, 660},
        {"800x239", 980, 660},   {"big", 980, 660},     {"800", 980, 660},     {"800x", 980, 660},
    };
    for (const auto& c : cases) {
        StartOptions o = parse({"--size", c.arg});
        EXPECT_EQ(o.width, c.w) << c.arg;
        EXPECT_EQ(o.height, c.h) << c.arg;
    }
}

TEST(StartOptions, PlayTakesATargetOnlyWhenTheNextArgumentIsNoOption) {
    // The word after --play starts with a dash, so it is not the target and is still parsed as an
    // option, hence the width of 800.
    StartOptions a = parse({"--play", "--size", "800x600"});
    EXPECT_TRUE(a.direct);
    EXPECT_EQ(a.target, "");
    EXPECT_EQ(a.width, 800);

    StartOptions b = parse({"--play", "marble"});
    EXPECT_EQ(b.target, "marble");

    StartOptions c = parse({"--play", "x", "--setup"});
    EXPECT_FALSE(c.direct);

    // Unlike --setup, this keeps the direct start but drops the target already read.
    StartOptions d = parse({"--play", "x", "--no-launcher"});
    EXPECT_TRUE(d.direct);
    EXPECT_EQ(d.target, "");
}

TEST(StartOptions, PassthroughStopsParsing) {
    StartOptions o = parse({"--fullscreen", "--", "--foo", "bar", "--help"});
    EXPECT_EQ(o.passthrough, (std::vector<std::string>{"--foo", "bar", "--help"}));
    EXPECT_FALSE(o.help);
    EXPECT_EQ(o.frontend, (std::vector<std::string>{"--fullscreen"}));
}

TEST(StartOptions, MissingValuesAndUnknownArgumentsAreIgnored) {
    StartOptions o = parse({"--bogus", "-x", "--page"});
    EXPECT_EQ(o.page, "");
    StartOptions s = parse({"--screenshot"});
    EXPECT_FALSE(s.screenshot_mode());
    StartOptions p = parse({"--press"});
    EXPECT_FALSE(p.press_mode());
    // Without its value the option's name is not forwarded either.
    StartOptions r = parse({"--rom"});
    EXPECT_TRUE(r.frontend.empty());
}

TEST(StartOptions, LaterOccurrencesWinAndFrontendOptionsKeepOrder) {
    // Only the options from --rom to --widescreen are forwarded, each value right after its name.
    StartOptions o = parse({"--screenshot", "a", "--screenshot", "b", "--size", "800x600", "--size", "900x700",
                            "--rom", "r.cue", "--fullscreen", "--language", "es", "--widescreen", "1", "-h",
                            "--integration-info", "--page", "x"});
    EXPECT_EQ(o.screenshot, "b");
    EXPECT_EQ(o.width, 900);
    EXPECT_EQ(o.frontend, (std::vector<std::string>{"--rom", "r.cue", "--fullscreen", "--language", "es",
                                                    "--widescreen", "1"}));
    EXPECT_TRUE(o.help);
    EXPECT_TRUE(o.info);
    EXPECT_EQ(o.page, "x");
}

TEST(StartOptions, TheLaterSteamOptionWins) {
    EXPECT_EQ(parse({}).steam, StartOptions::Steam::none);
    EXPECT_EQ(parse({"--remove-from-steam", "--add-to-steam"}).steam, StartOptions::Steam::add);
    EXPECT_EQ(parse({"--add-to-steam", "--play", "--remove-from-steam"}).steam, StartOptions::Steam::remove);
}

TEST(StartOptions, OptionValuesAreTakenWhateverTheyLookLike) {
    // Here --play is the script and -- is the page, so neither starts a game nor ends parsing.
    StartOptions o = parse({"--press", "--play", "--page", "--"});
    EXPECT_TRUE(o.press_mode());
    EXPECT_EQ(o.script, "--play");
    EXPECT_FALSE(o.direct);
    EXPECT_EQ(o.page, "--");
    EXPECT_TRUE(o.passthrough.empty());
}

}  // namespace
