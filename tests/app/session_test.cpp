// The window's size: a --size far beyond any display is capped to the usable
// area before it becomes a whole number of pixels.
#include <gtest/gtest.h>

#include <climits>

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

}  // namespace
