// The application menu's entry the launcher writes: byte for byte what
// tools/add-to-menu writes for the same folder (hostile names included, and
// the names neither can express refused by both), accepted by Debian's
// desktop-file-validate, put where XDG_DATA_HOME says, and never written
// through a link at the applications folder or at the entry's name.
#include <gtest/gtest.h>
#include <unistd.h>

#include "launcher/shortcuts.h"
#include "platform/desktop_entry.h"
#include "platform/shortcuts.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// An optional tool: the test looks for it at run time and compares the two entries with or without
// it.
const std::string kValidator = "/usr/bin/desktop-file-validate";

// What tools/add-to-menu --entry-only writes for dir (a copy of it lies in dir).
std::optional<std::string> script_entry(const fs::path& dir) {
    fs::copy_file(fs::path(LANTERN_SOURCE_DIR) / "tools" / "add-to-menu", dir / "add-to-menu",
                  fs::copy_options::overwrite_existing);
    // Going through /bin/sh means the copy needs no execute permission.
    const Result r = run("/bin/sh", {(dir / "add-to-menu").string(), "--entry-only", dir.string()});
    // A non-zero exit counts as the script's refusal, so the caller can compare it with an empty
    // result from desktop_entry_text.
    if (r.code != 0) return std::nullopt;
    return slurp(dir / "lanternfield.desktop");
}

// Each name becomes a real folder, and both writers are asked for its entry. They must agree on
// whether the name can be expressed and, where it can, on each byte of the text.
TEST(MenuEntry, MatchesTheScriptsEntryForEveryFolderNameAndIsValid) {
    const fs::path base = temp_folder("menu-entry");
    const bool validator = fs::exists(kValidator);
    // Tab and carriage return count as expressible, while a line break and the bell do not. "\351"
    // is the single byte 0xE9, which without continuation bytes is not valid UTF-8.
    struct Case {
        std::string name;
        bool expressible;
    } cases[] = {
        {"Lanternfield", true},
        {"100%", true},
        {"%f %u %%", true},
        {"tab\tx", true},
        {"cr\rx", true},
        {"quote\"d", true},
        {"back\\slash\\\\", true},
        {"dollar$HOME", true},
        {"back`tick`", true},
        {"sp ace", true},
        {"José ñ 游戏", true},
        {"it's;semi=eq#hash", true},
        {"[group] ~tilde *star? <a>|b&c", true},
        {"line\nbreak", false},
        {"bell\a", false},
        {"latin1\351", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = base / c.name;
        fs::create_directories(dir);
        std::string why;
        const std::optional<std::string> ours = platform::desktop_entry_text(dir.string(), why);
        const std::optional<std::string> script = script_entry(dir);
        // Fatal checks, because both optionals are dereferenced below once the name is known to be
        // expressible.
        ASSERT_EQ(ours.has_value(), c.expressible) << why;
        ASSERT_EQ(script.has_value(), c.expressible);
        if (!c.expressible) {
            // The reason must stay on one line even for the folder whose own name holds a line
            // break.
            EXPECT_EQ(why.find('\n'), std::string::npos);
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(*ours, *script);
        if (validator) {
            // Saved under a second name, since lanternfield.desktop in this folder is the script's
            // output.
            write_file(dir / "ours.desktop", *ours);
            const Result v = run(kValidator, {(dir / "ours.desktop").string()});
            EXPECT_EQ(v.code, 0) << v.out << v.err;
        }
    }
    if (!validator) std::cout << "desktop-file-validate is not installed: the entries were not validated\n";
    fs::remove_all(base);
}

TEST(MenuEntry, GoesWhereXdgDataHomeSaysWithTheFoldersCopyBesideTheLauncher) {
    const fs::path base = temp_folder("menu-made");
    const fs::path folder = base / "Lanternfield José";
    fs::create_directories(folder);
    std::string why;
    const std::string entry = *platform::desktop_entry_text(folder.string(), why);
    const struct {
        const char* xdg;  // nullptr: unset
        fs::path menu;
    } cases[] = {
        {"share", base / "share" / "applications" / "lanternfield.desktop"},
        // A relative XDG_DATA_HOME means nothing: the home's own is used.
        {"relative/share", base / "home" / ".local" / "share" / "applications" / "lanternfield.desktop"},
        {nullptr, base / "home" / ".local" / "share" / "applications" / "lanternfield.desktop"},
    };
    // HOME points into the temporary folder for the whole loop, so the cases that fall back to it
    // never touch the real user's menu.
    ScopedEnv home("HOME", (base / "home").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "unset");
        // The first letter picks the form: "share" becomes an absolute path below base, while
        // "relative/share" starts with 'r' and is passed as it stands. A new absolute case must
        // therefore not begin with 'r'.
        const std::string xdg = c.xdg && c.xdg[0] != 'r' ? (base / c.xdg).string() : c.xdg ? c.xdg : "";
        ScopedEnv data("XDG_DATA_HOME", c.xdg ? xdg.c_str() : nullptr);
        // Clears the copy left by the previous case, so the check at the end of the loop sees only
        // what this call wrote. On the first pass there is nothing to remove, which is no error.
        fs::remove(folder / "lanternfield.desktop");
        // The trailing separator SDL's base path has changes nothing.
        const launcher::ShortcutOutcome out = launcher::add_shortcuts({folder / "", folder / "lanternfield"});
        ASSERT_TRUE(out.ok) << out.line;
        EXPECT_EQ(out.line, "Lanternfield está en el menú de aplicaciones: " + c.menu.string() + ".");
        EXPECT_EQ(slurp(c.menu), entry);
        EXPECT_EQ(slurp(folder / "lanternfield.desktop"), entry);
    }
    fs::remove_all(base);
}

TEST(MenuEntry, ALinkAtTheFolderOrTheNameIsRefusedAndWhatItPointsAtKept) {
    const fs::path base = temp_folder("menu-links");
    const fs::path folder = base / "game";
    const fs::path elsewhere = base / "elsewhere";
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    write_file(elsewhere / "lanternfield.desktop", "someone else's\n");
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so both folders come in as
        // arguments.
        void (*arrange)(const fs::path& share, const fs::path& elsewhere);
    } cases[] = {
        {"applications folder",
         [](const fs::path& share, const fs::path& other) {
             // Only the parent is made, because the link itself has to take the name
             // "applications".
             fs::create_directories(share);
             fs::create_directory_symlink(other, share / "applications");
         }},
        {"entry",
         [](const fs::path& share, const fs::path& other) {
             fs::create_directories(share / "applications");
             fs::create_symlink(other / "lanternfield.desktop", share / "applications" / "lanternfield.desktop");
         }},
        {"dangling entry",
         [](const fs::path& share, const fs::path& other) {
             fs::create_directories(share / "applications");
             // The target does not exist, so a write that followed the link would create
             // new.desktop in the other folder; the loop checks that it stays absent.
             fs::create_symlink(other / "new.desktop", share / "applications" / "lanternfield.desktop");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A share folder for each case keeps one case's link out of the next.
        const fs::path share = base / (std::string("share-") + c.what);
        c.arrange(share, elsewhere);
        ScopedEnv data("XDG_DATA_HOME", share.string());
        const launcher::ShortcutOutcome out = launcher::add_shortcuts({folder, folder / "lanternfield"});
        EXPECT_FALSE(out.ok);
        // rfind with position 0 matches only at the start, so this tests the prefix.
        EXPECT_EQ(out.line.rfind("No se añadió al menú: ", 0), 0u) << out.line;
        EXPECT_EQ(out.line.find('\n'), std::string::npos);
        EXPECT_EQ(slurp(elsewhere / "lanternfield.desktop"), "someone else's\n");
        EXPECT_FALSE(fs::exists(elsewhere / "new.desktop"));
        // The link must survive the refusal too. is_symlink looks at the name itself and not at
        // its target, so the dangling link counts as well.
        EXPECT_TRUE(fs::is_symlink(share / "applications") ||
                    fs::is_symlink(share / "applications" / "lanternfield.desktop"));
    }
    fs::remove_all(base);
}

}  // namespace
