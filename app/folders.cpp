#include "app/folders.h"

bool prepare_folders(bool) { return true; }
