#include "app/folders.h"

#include <gtest/gtest.h>

#include <memory>

#include <SDL3/SDL_stdinc.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/text_path.h"
#include "recomp/portable.h"
#include "tests/support/disc_images.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Records what prepare_folders would have shown, and answers the question.
struct Dialogs {
    // 1 accepts the offered copy and 0 declines it. The callback reads this through the captured
    // object, so a test can set it until the question is asked.
    int answer = 1;
    std::vector<std::string> questions, messages;
    FolderDialogs get() {
        FolderDialogs d;
        // Both callbacks hold a pointer to this object, so it must stay alive and in place for as
        // long as the returned FolderDialogs is used.
        d.ask = [this](const std::string& q) {
            questions.push_back(q);
            return answer;
        };
        d.say = [this](SDL_MessageBoxFlags, const std::string&, const std::string& text) { messages.push_back(text); };
        return d;
    }
};

// A launcher folder with portable.txt, no player-folder override, and its own
// per-user data folder (where SDL's preference folders are made). SDL keeps a
// copy of the environment taken on first use, so the data folder is set there
// too: otherwise a second test in the same process would see the first's.
struct PortableInstall {
    fs::path base, data_home;
    ScopedEnv home{"LANTERN_FIELD_FIRST_HOME", static_cast<const char*>(nullptr)};
    std::unique_ptr<ScopedEnv> xdg;
    explicit PortableInstall(const std::string& name)
        : base(temp_folder(name)), data_home(temp_folder(name + "-xdg")) {
        write_file(base / "portable.txt", "");
        xdg = std::make_unique<ScopedEnv>("XDG_DATA_HOME", data_home.string());
        // The last argument lets the call replace a value SDL already holds, such as one inherited
        // from the shell.
        SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "XDG_DATA_HOME", data_home.c_str(), true);
    }
    // This body runs before the members are destroyed, so SDL's copy loses the variable first and
    // the ScopedEnv members end after it.
    ~PortableInstall() { SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), "XDG_DATA_HOME"); }
};

TEST(Folders, InstallFolderWalksOutOfBundlesAndFollowsAppImage) {
    // Paths compare element by element, and a trailing slash adds an empty last one, so this also
    // requires the slash to be dropped.
    EXPECT_EQ(recomp::InstallFolder("/opt/game/"), fs::path("/opt/game"));
    EXPECT_EQ(recomp::InstallFolder("/Apps/Lanternfield.app/Contents/MacOS/"), fs::path("/Apps"));
    // The depth below Contents does not matter: the result is still the folder that holds the
    // bundle.
    EXPECT_EQ(recomp::InstallFolder("/Apps/Lanternfield.app/Contents/Resources/data/"), fs::path("/Apps"));
    // The suffix is matched by case: ".APP" is an ordinary folder, so the path stays whole.
    EXPECT_EQ(recomp::InstallFolder("/Apps/Lanternfield.APP/Contents/MacOS/"), fs::path("/Apps/Lanternfield.APP/Contents/MacOS"));
    EXPECT_EQ(recomp::InstallFolder("/x/contents/y/"), fs::path("/x/contents/y"));
    ScopedEnv e("APPIMAGE", "/home/me/Games/Lanternfield.AppImage");
    // With APPIMAGE set, the folder of the image is the answer, not the temporary mount the
    // program runs from.
    EXPECT_EQ(recomp::InstallFolder("/tmp/.mount_abc/usr/bin/"), fs::path("/home/me/Games"));
}

TEST(Folders, PortableByMarkerFileAndPlayerFolderOverride) {
    fs::path base = temp_folder("portable-marker");
    // An empty path means the install is not portable.
    EXPECT_EQ(recomp::PortableFolder(base), fs::path());
    write_file(base / "portable.txt", "");
    EXPECT_EQ(recomp::PortableFolder(base), base / "user");
    fs::remove(base / "portable.txt");
    fs::create_directories(base / "portable.txt");  // a folder is no marker
    EXPECT_EQ(recomp::PortableFolder(base), fs::path());

    ScopedEnv home("LANTERN_FIELD_FIRST_HOME", "/some/where");
    // The override is used as given; the application name is not appended to it.
    EXPECT_EQ(player_folder("LANTERN_FIELD_FIRST_HOME", "Lanternfield"), fs::path("/some/where"));
}

// Folder names reach the program as UTF-8 (environment, SDL) and must come out
// as the same bytes: on Windows a detour through the ANSI code page named
// another folder.
TEST(Folders, NonAsciiFoldersComeOutAsTheirUtf8Bytes) {
    using launcher::path_from_utf8;
    using launcher::utf8;
    {
        ScopedEnv home("LANTERN_FIELD_FIRST_HOME", "/home/José/Partidas ñ");
        EXPECT_EQ(utf8(player_folder("LANTERN_FIELD_FIRST_HOME", "Lanternfield")), "/home/José/Partidas ñ");
    }
    {
        ScopedEnv image("APPIMAGE", "/home/José/Juegos ñ/Lanternfield.AppImage");
        EXPECT_EQ(utf8(recomp::InstallFolder("/tmp/.mount_x/usr/bin/")), "/home/José/Juegos ñ");
    }
    const fs::path base = temp_folder("portable-utf8") / path_from_utf8("Instalación José ñ");
    write_file(base / "portable.txt", "");
    const std::string root = utf8(base / "user");
    // Checked on its own because the next comparison would also hold if both strings had been
    // damaged in the same way.
    EXPECT_NE(root.find("Instalación José ñ"), std::string::npos);
    EXPECT_EQ(utf8(recomp::PortableFolder(base)), root);
    ScopedEnv home("LANTERN_FIELD_FIRST_HOME", static_cast<const char*>(nullptr));
    Dialogs d;
    EXPECT_TRUE(prepare_folders_in(base, false, d.get()));
    EXPECT_TRUE(fs::is_directory(path_from_utf8(root)));
    EXPECT_TRUE(d.messages.empty());
}

TEST(Folders, OverrideSkipsEveryPortableCheck) {
    fs::path base = temp_folder("portable-override");
    write_file(base / "portable.txt", "");
    ScopedEnv home("LANTERN_FIELD_FIRST_HOME", (base / "home").string());
    Dialogs d;
    EXPECT_TRUE(prepare_folders_in(base, true, d.get()));
    // The marker is present and questions are allowed, so only the override can account for the
    // missing folder and the silence.
    EXPECT_FALSE(fs::exists(base / "user"));
    EXPECT_TRUE(d.questions.empty());
}

// The override is made absolute and tidy once, whatever the game's own
// current folder will be: a relative value, trailing blanks (what cmd's
// "set V=x && lanternfield" leaves), doubled separators, "." and "..". One
// that names no usable folder stops the start with one line.
TEST(Folders, TheOverrideIsMadeAbsoluteAndTidyOrRefusedInOneLine) {
    const fs::path dir = temp_folder("override-tidy");
    write_file(dir / "a-file", "");
    struct CurrentFolder {
        fs::path was = fs::current_path();
        explicit CurrentFolder(const fs::path& to) { fs::current_path(to); }
        ~CurrentFolder() { fs::current_path(was); }
    } cwd(dir);
    const std::string d = dir.string();
    const struct {
        std::string value;
        fs::path home;  // empty: refused
    } cases[] = {
        {d + "/home", dir / "home"},
        {d + "/home  \t ", dir / "home"},
        {d + "//home/", dir / "home"},
        {d + "/x/../home/./", dir / "home"},
        {"home", dir / "home"},
        {"./nested/home ", dir / "nested" / "home"},
        {".", dir},
        {"  \t", {}},
        {d + "/a-file", {}},             // a file, no folder
        {d + "/a-file/home", {}},        // cannot be made
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.value + "\"");
        ScopedEnv home("LANTERN_FIELD_FIRST_HOME", c.value);
        Dialogs dialogs;
        const bool started = prepare_folders_in(dir, false, dialogs.get());
        EXPECT_EQ(started, !c.home.empty());
        if (!c.home.empty()) {
            EXPECT_EQ(player_folder("LANTERN_FIELD_FIRST_HOME", "Lanternfield"), c.home);
            EXPECT_TRUE(fs::is_directory(c.home));
            EXPECT_TRUE(dialogs.messages.empty());
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0],
                      "LANTERN_FIELD_FIRST_HOME is \"" + c.value + "\", which names no folder the launcher can use.");
        }
    }
}

TEST(Folders, UnwritablePortableRootStopsTheLauncher) {
    fs::path base = temp_folder("portable-readonly");
    write_file(base / "portable.txt", "");
    // A plain file at this name stops the folder from being created even when the tests run as
    // root, whom permission bits would not stop.
    write_file(base / "user", "a file where the folder should be");
    ScopedEnv home("LANTERN_FIELD_FIRST_HOME", static_cast<const char*>(nullptr));
    Dialogs d;
    EXPECT_FALSE(prepare_folders_in(base, true, d.get()));
    // An ASSERT, because the next line indexes the first message.
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_NE(d.messages[0].find("but that folder cannot be written to."), std::string::npos);
    EXPECT_FALSE(fs::exists(base / "user" / ".writable"));
}

// Whatever was left at the probe's name in a shared portable folder is not
// written through: the probe works, and the file a link names is as it was.
TEST(Folders, TheWriteProbeNeverWritesThroughWhatStandsAtItsName) {
    const fs::path outside = temp_folder("portable-probe-outside");
    write_file(outside / "victim", "keep");
    fs::create_directories(outside / "folder");
    struct Case {
        const char* what;
        fs::path target;  // where a link points; empty for a FIFO
    };
    for (const Case& c : {Case{"link to a file outside", outside / "victim"},
                          Case{"dangling link", outside / "absent"},
                          Case{"link to a folder outside", outside / "folder"}, Case{"FIFO", {}}}) {
        const fs::path base = temp_folder(std::string("portable-probe-") + c.what);
        write_file(base / "portable.txt", "");
        fs::create_directories(base / "user");
        const fs::path probe = base / "user" / ".writable";
        // Opening a FIFO for writing normally blocks until a reader comes, so a probe that simply
        // opened this name would hang here.
        if (c.target.empty()) ASSERT_EQ(::mkfifo(probe.c_str(), 0644), 0);
        else fs::create_symlink(c.target, probe);
        ScopedEnv home("LANTERN_FIELD_FIRST_HOME", static_cast<const char*>(nullptr));
        Dialogs d;
        EXPECT_TRUE(prepare_folders_in(base, false, d.get())) << c.what;
        EXPECT_TRUE(d.messages.empty()) << c.what;
        // symlink_status looks at the link itself. Plain exists() follows it and would call a
        // dangling link absent even while it is still there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(probe))) << c.what;
    }
    EXPECT_EQ(slurp(outside / "victim"), "keep");
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "absent")));
    EXPECT_TRUE(fs::is_empty(outside / "folder"));
}

TEST(Folders, CopyQuestionOnceAndTheCopyNeverOverwrites) {
    PortableInstall in("portable-copy");
    const fs::path& base = in.base;
    const fs::path& data_home = in.data_home;
    write_file(data_home / "Lanternfield" / "launcher.ini", "[game]\ndisc=/old\n");
    write_file(data_home / "Lanternfield" / "saves" / "backup.bin", "save");

    // Screenshot mode: the root is created and checked, nothing is asked.
    Dialogs quiet;
    EXPECT_TRUE(prepare_folders_in(base, false, quiet.get()));
    EXPECT_TRUE(quiet.questions.empty());
    EXPECT_TRUE(fs::is_directory(base / "user"));
    // Removes the root that the quiet run made, so the next call starts without one, as a first
    // launch does.
    fs::remove_all(base / "user");

    Dialogs first;
    EXPECT_TRUE(prepare_folders_in(base, true, first.get()));
    ASSERT_EQ(first.questions.size(), 1u);
    EXPECT_NE(first.questions[0].find((data_home / "Lanternfield").string()), std::string::npos);
    // The copy keeps the application's folder name below the root and descends into subfolders.
    EXPECT_EQ(slurp(base / "user" / "Lanternfield" / "saves" / "backup.bin"), "save");
    EXPECT_EQ(slurp(data_home / "Lanternfield" / "launcher.ini"), "[game]\ndisc=/old\n");  // source untouched

    Dialogs second;
    EXPECT_TRUE(prepare_folders_in(base, true, second.get()));
    // The root now holds the copied data, so the question does not come back.
    EXPECT_TRUE(second.questions.empty());
}

TEST(Folders, CopySkipsFilesThePortableRootAlreadyHas) {
    PortableInstall in("portable-keep");
    const fs::path& base = in.base;
    const fs::path& data_home = in.data_home;
    write_file(data_home / "Lanternfield" / "launcher.ini", "system");
    write_file(data_home / "Lanternfield" / "settings.ini", "system");
    // A file lands in the portable root while the question is on screen.
    FolderDialogs d;
    // The callback runs after the decision to ask and before the copy, so a list of existing files
    // made before the question would miss this one.
    d.ask = [&](const std::string&) {
        write_file(base / "user" / "Lanternfield" / "launcher.ini", "portable");
        return 1;
    };
    std::vector<std::string> said;
    d.say = [&](SDL_MessageBoxFlags, const std::string&, const std::string& t) { said.push_back(t); };
    EXPECT_TRUE(prepare_folders_in(base, true, d));
    EXPECT_EQ(slurp(base / "user" / "Lanternfield" / "launcher.ini"), "portable");
    // Skipping is per file: launcher.ini keeps its "portable" text while settings.ini, absent from
    // the root, is still copied.
    EXPECT_EQ(slurp(base / "user" / "Lanternfield" / "settings.ini"), "system");
    // A skipped file is not reported as a failure.
    EXPECT_TRUE(said.empty());
}

TEST(Folders, TheCopyNeverWritesThroughALinkInThePortableRoot) {
    PortableInstall in("portable-links");
    const fs::path& base = in.base;
    const fs::path& data_home = in.data_home;
    const fs::path outside = temp_folder("portable-links-outside");
    fs::create_directories(outside / "folder");
    write_file(data_home / "Lanternfield" / "settings.ini", "system");
    write_file(data_home / "Lanternfield" / "launcher.ini", "system");
    write_file(data_home / "Lanternfield" / "saves" / "backup.bin", "save");
    // Links land in the portable root while the question is on screen: a
    // folder leading elsewhere, and a file's name pointing at nothing yet.
    FolderDialogs d;
    d.ask = [&](const std::string&) {
        fs::create_directories(base / "user" / "Lanternfield");
        fs::create_directory_symlink(outside / "folder", base / "user" / "Lanternfield" / "saves");
        fs::create_symlink(outside / "absent", base / "user" / "Lanternfield" / "settings.ini");
        return 1;
    };
    std::vector<std::string> said;
    d.say = [&](SDL_MessageBoxFlags, const std::string&, const std::string& t) { said.push_back(t); };
    EXPECT_TRUE(prepare_folders_in(base, true, d));
    EXPECT_TRUE(fs::is_empty(outside / "folder"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "absent")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(base / "user" / "Lanternfield" / "settings.ini")));
    // The linked folder is told as not copied, never silently skipped.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("Not everything could be copied:"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("saves"), std::string::npos) << said[0];
}

TEST(Folders, DecliningLeavesTheRootEmptyAndEmptySourcesAreNotOffered) {
    PortableInstall in("portable-decline");
    const fs::path& base = in.base;
    const fs::path& data_home = in.data_home;
    Dialogs empty;
    EXPECT_TRUE(prepare_folders_in(base, true, empty.get()));
    EXPECT_TRUE(empty.questions.empty());
    EXPECT_FALSE(fs::exists(data_home / "Lanternfield"));  // asking SDL created it; it was taken away again

    // Clears the root made by the first call, so the second half differs only in having something
    // to offer.
    fs::remove_all(base / "user");
    write_file(data_home / "Lanternfield" / "settings.ini", "system");
    Dialogs no;
    no.answer = 0;
    EXPECT_TRUE(prepare_folders_in(base, true, no.get()));
    EXPECT_EQ(no.questions.size(), 1u);
    // Declining still creates the root and lets the launcher go on; only the copy is left out.
    EXPECT_TRUE(fs::is_empty(base / "user"));
}

}  // namespace
