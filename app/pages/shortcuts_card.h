// The options page's "ACCESOS DIRECTOS" card: ways to start the game from
// outside the launcher, one row each (Steam's library first). Main thread,
// inside a frame, except where said.
#pragma once

namespace pages {

// The heading and the card, width pixels wide, at the cursor: the system's
// own shortcuts (shortcut_buttons.h), then the Steam row.
void shortcuts_card(float width);
// The Steam row: "Añadir a Steam", "Quitar de Steam" and what came of the last press.
void steam_row(float width);

// Work of the card's rows runs off the main thread: the loop keeps drawing while it goes.
bool shortcuts_busy();
// Waits for that work to end (its files are bounded in size). Once, as the App ends.
void shortcuts_shutdown();

}  // namespace pages
