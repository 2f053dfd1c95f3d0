// The player-folder override on Windows: a relative, drive-relative or
// untidy value is made absolute and tidy once, as the system reads it; one
// that names no usable folder is refused in one line.
#include <gtest/gtest.h>

#include "app/folders.h"
#include "tests/windows/support.h"

namespace fs = std::filesystem;
using namespace win_test;

namespace {

TEST(WindowsFolders, TheOverrideIsMadeAbsoluteAndTidyOrRefusedInOneLine) {
    const fs::path dir = temp_folder("override-tidy");
    write_file(dir / "a-file", "");
    struct CurrentFolder {
        fs::path was = fs::current_path();
        explicit CurrentFolder(const fs::path& to) { fs::current_path(to); }
        ~CurrentFolder() { fs::current_path(was); }
    } cwd(dir);
    const std::string d = utf8(dir);
    const std::string drive = utf8(dir.root_name());  // "C:": the current folder's drive
    const struct {
        std::string value;
        fs::path home;  // empty: refused
    } cases[] = {
        {d + "\\home", dir / "home"},
        {d + "\\home ", dir / "home"},      // what "set V=... && lanternfield" leaves in cmd
        {d + "\\home. \t", dir / "home"},   // Windows drops trailing dots and blanks
        {d + "/x/../home/", dir / "home"},
        {"home", dir / "home"},
        {drive + "home", dir / "home"},     // drive-relative: against that drive's current folder
        {"nested\\home\\", dir / "nested" / "home"},
        {"   ", {}},
        {d + "\\a-file", {}},
        {d + "\\NUL", {}},                   // a device, in any folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.value + "\"");
        ScopedEnv home("LANTERN_FIELD_FIRST_HOME", c.value);
        std::vector<std::string> said;
        FolderDialogs dialogs;
        dialogs.ask = [](const std::string&) { return 0; };
        dialogs.say = [&](SDL_MessageBoxFlags, const std::string&, const std::string& text) { said.push_back(text); };
        const bool started = prepare_folders_in(dir, false, dialogs);
        EXPECT_EQ(started, !c.home.empty());
        if (!c.home.empty()) {
            EXPECT_EQ(player_folder("LANTERN_FIELD_FIRST_HOME", "Lanternfield"), c.home);
            EXPECT_TRUE(fs::is_directory(c.home));
            EXPECT_TRUE(said.empty());
        } else {
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(said[0], "LANTERN_FIELD_FIRST_HOME is \"" + c.value + "\", which names no folder the launcher can use.");
        }
    }
}

}  // namespace
