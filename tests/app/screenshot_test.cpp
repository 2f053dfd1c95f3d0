// Pictures asked for in folders that do not exist yet.
#include <gtest/gtest.h>

#include "platform/text_path.h"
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

// The picture is encoded in memory and written through the path, so a folder
// named in UTF-8 gets a whole PNG of the window's size.
TEST(Screenshot, NonAsciiFoldersGetWholePictures) {
    AppHarness h("shot-utf8", 640, 480);
    App& app = h.start(false);
    StartOptions o;
    const fs::path folder = h.home / launcher::path_from_utf8("Capturas ñ");
    o.screenshot = launcher::utf8(folder / launcher::path_from_utf8("José"));
    run_main_loop(h.session->window(), h.session->renderer(), app, o);
    const std::string bytes = slurp(folder / launcher::path_from_utf8("José0.png"));
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(0, 16), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    const auto be32 = [&](size_t at) {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(bytes[at + k]);
        return v;
    };
    int out_w = 0, out_h = 0;
    SDL_GetCurrentRenderOutputSize(h.session->renderer(), &out_w, &out_h);
    EXPECT_EQ(be32(16), uint32_t(out_w));
    EXPECT_EQ(be32(20), uint32_t(out_h));
    EXPECT_EQ(bytes[25], 6);  // RGBA
    EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string("IEND\xAE\x42\x60\x82", 8));  // nothing cut off
}

}  // namespace
