// Where the launcher's files live: base folder, player folder, portable mode.
#pragma once

// Prepares portable mode at start-up; false when the launcher must not start.
bool prepare_folders(bool interactive);
