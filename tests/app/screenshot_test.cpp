// Pictures asked for in folders that do not exist yet.
#include <gtest/gtest.h>

#include "tests/support/app_harness.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

TEST(Screenshot, MissingFoldersOfThePathAreCreated) {
    AppHarness h("shot-folders");
    App& app = h.start(false);
    StartOptions o;
    o.screenshot = (h.home / "not" / "yet" / "p").string();
    run_main_loop(h.session->window(), h.session->renderer(), app, o);
    for (int k = 0; k < app.page_count(); ++k)
        EXPECT_TRUE(fs::is_regular_file(h.home / "not" / "yet" / ("p" + std::to_string(k) + ".png"))) << k;
}

}  // namespace
