// What each built-in page's file offers the table of pages besides its
// drawing (an App method): its busy check, its line after a failed save and
// the reset of its own state. Main thread only.
#pragma once
#include <string>

namespace pages {

// The game page (game_page.cpp): the title capture keeps frames coming.
bool game_page_busy();
std::string& game_page_note();
void reset_game_page();

// The options page (features_page.cpp); its shortcuts card's work
// (pages::shortcuts_busy) keeps frames coming but does not hold scripts.
std::string& options_page_note();
void reset_options_page();

// The controllers page (controllers_page.cpp).
std::string& controllers_page_note();
void reset_controllers_page();

}  // namespace pages
