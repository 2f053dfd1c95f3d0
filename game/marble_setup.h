// The game's own content on the launcher's pages: the home page's option
// bubbles with the preparer's status, and the files card of the options page.
// Main thread, inside a Dear ImGui frame.
#pragma once
#include "ui/page.h"

namespace game {

void DrawMarbleHome(const launcher::PageContext& ctx);
void DrawMarbleFiles(const launcher::PageContext& ctx);

// A preparer run is going on: this launcher's, or another one it follows.
bool MarbleSetupBusy();
// Lets go of the setup state and ends this launcher's running preparer
// (with whatever it started) and probe.
void ShutdownMarbleSetup();

}  // namespace game
