// The supported game's one description record.
#include "game/description.h"

#include <gtest/gtest.h>

TEST(Description, RecordHoldsTheGamesValues) {
    const launcher::Description& d = launcher::describe();
    // The same address on both calls: one shared record, not a copy made for each caller.
    EXPECT_EQ(&d, &launcher::describe());
    // Ends the test here if the count is wrong, before pages[0] is read.
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_STREQ(d.pages[0].name, "RetroAchievements");
    EXPECT_STREQ(d.file_key, "disc");
    EXPECT_STREQ(d.options_title, "Opciones");
    EXPECT_STREQ(d.info_title, "DURANTE LA PARTIDA");
    EXPECT_TRUE(d.own_home && d.has_options && d.make_saves_folder);
    ASSERT_EQ(d.toggles.size(), 1u);
    EXPECT_STREQ(d.toggles[0].key, "fullscreen");
    EXPECT_EQ(d.bindings.count, 13);
    EXPECT_EQ(d.bindings.players, 2);
}
