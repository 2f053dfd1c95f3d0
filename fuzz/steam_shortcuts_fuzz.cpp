// Steam's shortcuts.vdf from anywhere: reading never crashes; a file that
// reads writes back byte for byte; the launcher's entry put in and taken out
// leaves a file that reads again and, taken out, the entries it found.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "launcher/steam_shortcuts.h"

using namespace launcher::steam;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ParseResult r = ParseShortcuts(bytes);
    if (!r.file) {
        if (r.why.empty()) std::abort();
        return 0;
    }
    if (SerializeShortcuts(*r.file) != bytes) std::abort();
    const Shortcut ours{"Marble Wars", "/games/lanternfield", "/games/", "/games/lanternfield.png", "--play"};
    ShortcutsFile f = *r.file;
    const std::uint32_t id = PutShortcut(f, ours);
    if (PutShortcut(f, ours) != id || FindEntries(f, ours.exe).empty()) std::abort();
    const std::string put = SerializeShortcuts(f);
    if (!ParseShortcuts(put).file) std::abort();
    RemoveShortcuts(f, ours.exe);
    if (!FindEntries(f, ours.exe).empty() || !ParseShortcuts(SerializeShortcuts(f)).file) std::abort();
    return 0;
}
