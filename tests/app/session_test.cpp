// The window's size: a --size far beyond any display is capped to the usable
// area before it becomes a whole number of pixels; the renderer without a display.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/session.h"

namespace {

TEST(Session, AHugeSizeOpensAWindowCappedToTheUsableArea) {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Rect usable{};
    ASSERT_TRUE(SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable)) << SDL_GetError();
    for (int size : {INT_MAX, 2'000'000'000, 100'000}) {
        std::string error;
        auto session = Session::open(size, size, error);
        ASSERT_TRUE(session) << size << ": " << error;
        int w = 0, h = 0;
        SDL_GetWindowSize(session->window(), &w, &h);
        EXPECT_GT(w, 0) << size;
        EXPECT_LE(w, usable.w) << size;
        EXPECT_LE(h, usable.h) << size;
    }
    SDL_Quit();
}

// Without a display the launcher draws with the software renderer: on SDL's
// offscreen driver the OpenGL ones keep part of every frame in the driver and
// a busy launcher grows without bound. A renderer the user names is kept.
TEST(Session, OffscreenDrawsWithTheSoftwareRendererUnlessOneIsNamed) {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    {
        std::string error;
        auto session = Session::open(640, 480, error);
        ASSERT_TRUE(session) << error;
        EXPECT_STREQ(SDL_GetRendererName(session->renderer()), SDL_SOFTWARE_RENDERER);
    }
    // Whatever this machine has besides software, asked for by name, is what it gets.
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        const std::string name = SDL_GetRenderDriver(i);
        if (name == SDL_SOFTWARE_RENDERER || name == "gpu") continue;
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, name.c_str());
        std::string error;
        auto session = Session::open(640, 480, error);
        if (session) {
            EXPECT_EQ(SDL_GetRendererName(session->renderer()), name);
        }
        SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
        break;
    }
    SDL_Quit();
}

}  // namespace
