// What sealing means beyond the system's own calls, the same on every system.
// Sealing and the key are in posix/ and win32/protected_store.cpp.
#include "platform/protected_store.h"

namespace platform {

namespace test_hooks {
// Windows' data protection API keeps its keys itself and has no folder to move.
std::filesystem::path key_folder;
}  // namespace test_hooks

void wipe(std::string& text) {
    wipe(text.data(), text.size());
    text.clear();
}

}  // namespace platform
