// The one description of the supported game, built on first use.
#pragma once
#include "launcher/description.h"

namespace launcher {

// The game's description, built on first use; the same object ever after.
const Description& describe();

}  // namespace launcher
