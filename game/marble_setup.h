// The game's own content on the launcher's pages: the home page's option
// bubbles with the preparer's status, and the files card of the options page.
// Main thread, inside a Dear ImGui frame.
#pragma once
#include "launcher/description.h"

namespace game {

void DrawMarbleHome(const launcher::PageContext& ctx);
void DrawMarbleFiles(const launcher::PageContext& ctx);

// A preparer run is going on.
bool MarbleSetupBusy();
// Lets go of the setup state; a running preparer keeps running on its own.
void ShutdownMarbleSetup();

}  // namespace game
