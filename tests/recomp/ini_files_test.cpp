// Settings files as an unlucky or careless player leaves them: unreadable,
// linked, read-only, not regular, huge, left half-saved, or changed by the
// game behind the launcher's back. Each case is judged by the bytes on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/files.h"
#include "recomp/ini.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr const char* kOriginal = "[features]\npreset=enhanced\n[keyboard1]\njump=Space\n; the game's own key\nfoo=bar\n";
// The setpriv arguments below spell out the same number; the two must agree, or files handed over
// with chown would not belong to the user the child runs as.
constexpr unsigned kNobody = 65534;

// Switching user needs root, and setpriv must be present and work here, which a trial run of true
// settles. The result is static, so the trial runs at most once per process, and without root the
// && stops before setpriv is started.
bool can_become_nobody() {
    static const bool ok = ::geteuid() == 0 && run("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "true"}).code == 0;
    return ok;
}

// Binary mode keeps CR LF and NUL bytes as given. The temporary stream closes at the end of the
// statement, so the bytes are in the file before the next step looks at it.
void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

struct Edit {
    bool readable = false, saved = false;
    bool finished = false;
};

// Loads, sets and saves file through the launcher's own code in another
// process (as nobody when asked), bounded in time.
Edit edit(const fs::path& file, bool as_nobody) {
    std::vector<std::string> args;
    std::string program = "timeout";
    // Each tool runs the rest of its arguments as a command, so the order matters: timeout takes
    // its 10 seconds, then comes setpriv if asked for, then the editing program with the file,
    // section, key and value.
    args = {"10"};
    if (as_nobody) {
        args.insert(args.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    args.insert(args.end(), {INI_EDIT, file.string(), "features", "preset", "classic"});
    const Result r = run(program, args);
    Edit e;
    // timeout exits with 124 when the limit strikes, so a load stuck on a FIFO or an endless
    // device gives finished=false here instead of hanging the test run.
    e.finished = r.code == 0;
    e.readable = r.out.find("readable=1") != std::string::npos;
    e.saved = r.out.find("saved=1") != std::string::npos;
    return e;
}

// One row of the table: make runs first, as the test's own user, then edit works on the path it
// returned, then check looks at the folder. Readable and saved are separate answers because a file
// may be read and still refuse the save, as the read-only row expects.
struct FileCase {
    const char* name;
    // Root passes over permission bits, so rows that turn on mode or ownership need an ordinary
    // user to mean anything.
    bool as_nobody;
    // Makes the player folder's settings file; returns the path the game reads.
    std::function<fs::path(const fs::path& folder)> make;
    bool expect_readable, expect_saved;
    // What must hold on disk afterwards.
    std::function<void(const fs::path& folder)> check;
};

void expect_bytes(const fs::path& p, const std::string& bytes) { EXPECT_EQ(slurp(p), bytes) << p; }

}  // namespace

TEST(IniFiles, FilesTheLauncherMustNotDestroy) {
    const std::vector<FileCase> cases = {
        {"unreadable by mode", true,
         [](const fs::path& d) {
             write(d / "settings.ini", kOriginal);
             ::chown((d / "settings.ini").c_str(), kNobody, kNobody);
             ::chmod((d / "settings.ini").c_str(), 0000);
             return d / "settings.ini";
         },
         false, false, [](const fs::path& d) { expect_bytes(d / "settings.ini", kOriginal); }},
        {"owned by another user", true,
         [](const fs::path& d) {
             // Left without chown, so root stays the owner and 0600 gives the child nothing. The
             // folder does belong to the child, so the system would allow a rename over the file;
             // the refusal has to come from the launcher's code.
             write(d / "settings.ini", kOriginal);  // root's, after one sudo run
             ::chmod((d / "settings.ini").c_str(), 0600);
             return d / "settings.ini";
         },
         false, false, [](const fs::path& d) { expect_bytes(d / "settings.ini", kOriginal); }},
        {"read-only", true,
         [](const fs::path& d) {
             // Mode 0444 lets the child read. Replacing by rename needs write permission on the
             // folder, not on the file, and the child has that, so the save must respect the
             // read-only mode by itself.
             write(d / "settings.ini", kOriginal);
             ::chown((d / "settings.ini").c_str(), kNobody, kNobody);
             ::chmod((d / "settings.ini").c_str(), 0444);
             return d / "settings.ini";
         },
         true, false, [](const fs::path& d) { expect_bytes(d / "settings.ini", kOriginal); }},
        // Read through, never written through: the page says the save failed.
        {"link into a synced folder", false,
         [](const fs::path& d) {
             fs::create_directories(d / "synced");
             write(d / "synced" / "real.ini", kOriginal);
             fs::create_symlink("synced/real.ini", d / "settings.ini");
             return d / "settings.ini";
         },
         true, false,
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "settings.ini"));
             expect_bytes(d / "synced" / "real.ini", kOriginal);
             for (const auto& e : fs::directory_iterator(d / "synced")) EXPECT_EQ(e.path().filename(), "real.ini");
             for (const auto& e : fs::directory_iterator(d))
                 EXPECT_TRUE(e.path().filename() == "settings.ini" || e.path().filename() == "synced") << e.path();
         }},
        {"link to a file that does not exist", false,
         [](const fs::path& d) {
             // This folder exists, so a save that followed the link could make made.ini in it.
             // Loading counts as readable, as with a missing file, though the save is refused.
             fs::create_directories(d / "elsewhere");
             fs::create_symlink(d / "elsewhere" / "made.ini", d / "settings.ini");
             return d / "settings.ini";
         },
         true, false,
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "settings.ini"));
             EXPECT_TRUE(fs::is_empty(d / "elsewhere")) << "nothing made where the link points";
         }},
        {"FIFO", false,
         [](const fs::path& d) {
             ::mkfifo((d / "settings.ini").c_str(), 0644);
             // Opening a FIFO to read normally waits for a writer, and none comes here, so a plain
             // open would run into the ten-second limit.
             return d / "settings.ini";
         },
         false, false, [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(d / "settings.ini")); }},
        {"link to an endless device", false,
         [](const fs::path& d) {
             fs::create_symlink("/dev/zero", d / "settings.ini");
             return d / "settings.ini";
         },
         false, false, [](const fs::path& d) { EXPECT_TRUE(fs::is_symlink(d / "settings.ini")); }},
        {"oversized", false,
         [](const fs::path& d) {
             write(d / "settings.ini", kOriginal);
             fs::resize_file(d / "settings.ini", recomp::Ini::kMaxBytes + 1);  // sparse: cheap to make
             return d / "settings.ini";
         },
         false, false,
         [](const fs::path& d) { EXPECT_EQ(fs::file_size(d / "settings.ini"), recomp::Ini::kMaxBytes + 1); }},
        {"UTF-16 from a Windows editor", false,
         [](const fs::path& d) {
             // The length 12 is needed because the text holds NUL bytes: without it the string
             // would end three bytes in, after the mark and the first bracket.
             write(d / "settings.ini", std::string("\xFF\xFE[\0f\0]\0\r\0\n\0", 12));
             return d / "settings.ini";
         },
         false, false,
         [](const fs::path& d) { expect_bytes(d / "settings.ini", std::string("\xFF\xFE[\0f\0]\0\r\0\n\0", 12)); }},
        {"UTF-8 with a byte-order mark and CR LF", false,
         [](const fs::path& d) {
             write(d / "settings.ini", "\xEF\xBB\xBF[features]\r\npreset=enhanced\r\n");
             return d / "settings.ini";
         },
         true, true,
         [](const fs::path& d) { expect_bytes(d / "settings.ini", "\xEF\xBB\xBF[features]\r\npreset=classic\r\n"); }},
        {"missing", false, [](const fs::path& d) { return d / "settings.ini"; }, true, true,
         [](const fs::path& d) { expect_bytes(d / "settings.ini", "[features]\npreset=classic\n"); }},
    };
    std::string skipped;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.as_nobody && !can_become_nobody()) {
            skipped += std::string(skipped.empty() ? "" : ", ") + c.name;
            continue;
        }
        const fs::path folder = temp_folder(std::string("ini-files-") + std::to_string(&c - cases.data()));
        // The child must be able to create and rename files here, or a refused save would prove
        // nothing about how the file itself was handled.
        if (c.as_nobody) ::chown(folder.c_str(), kNobody, kNobody);
        const fs::path file = c.make(folder);
        const Edit e = edit(file, c.as_nobody);
        ASSERT_TRUE(e.finished) << "the launcher's load or save did not return";
        EXPECT_EQ(e.readable, c.expect_readable);
        EXPECT_EQ(e.saved, c.expect_saved);
        c.check(folder);
        fs::remove_all(folder);
    }
    // Skipping waits until the loop is over, so the rows that could run have been checked and the
    // message names the ones that could not.
    if (!skipped.empty()) GTEST_SKIP() << "cannot run as user 65534 (needs root and setpriv); not run: " << skipped;
}

// The sweep on every load takes only the launcher's own leftovers, and only
// once they are a minute old; every name that merely looks like one is a
// player's or another tool's file and stays, however old.
TEST(IniFiles, OnlyTheLaunchersOwnLeftoversAreSweptOnceTheyAreAMinuteOld) {
    const fs::path d = temp_folder("ini-leftovers");
    write(d / "settings.ini", kOriginal);
    write(d / "launcher.ini", "[launcher]\npreset_chosen=1\n");

    // A name the launcher's replace really gives, left as a crash would leave it.
    static fs::path seen;
    // The hook is called while the temporary file still has its own name, so listing the folder
    // catches that name. The lambda captures nothing, hence the static seen. Returning true lets
    // the replace go on.
    platform::test_hooks::before_rename = [] {
        for (const auto& e : fs::directory_iterator(seen.parent_path()))
            if (e.path().filename().string().starts_with("settings.ini.")) seen = e.path();
        return true;
    };
    seen = d / "settings.ini";
    const bool replaced = platform::replace_file(d / "settings.ini", kOriginal);
    // Cleared before the asserts, since a failing one leaves the test at once and the hook would
    // stay set for later tests.
    platform::test_hooks::before_rename = nullptr;
    ASSERT_TRUE(replaced);
    ASSERT_NE(seen, d / "settings.ini");
    const std::string own = seen.filename().string();

    // The replace renamed its temporary file away, so own is written again below as a leftover.
    // The two names written by hand have the same shape: sixteen lower-case hex digits, a dash,
    // eight more, then .tmp.
    const std::vector<std::string> stale = {
        own,
        "settings.ini.lanternfield-0123456789abcdef-00000001.tmp",
        "launcher.ini.lanternfield-00000000000000ff-0000002a.tmp",
    };
    // Among these are near misses that differ in digit case, length, separator, prefix or ending;
    // a looser match in the sweep would delete them.
    const std::vector<std::string> kept = {
        ".settings.ini.backup", ".settings.ini.240101", ".launcher.ini.before", ".settings.ini.Ab12Cd",
        "settings.ini.2024-1.tmp", "launcher.ini.20240101-2.tmp", "settings.ini.123456789-1.tmp",
        "settings.ini.bak", "notes.tmp", "settings.ini.tmp", "settings.ini.lanternfield-notes.tmp",
        "settings.ini.lanternfield-0123456789ABCDEF-00000001.tmp",   // not the launcher's digits
        "settings.ini.lanternfield-0123456789abcdef-0000001.tmp",    // one digit short
        "settings.ini.lanternfield-0123456789abcdef-000000001.tmp",  // one digit long
        "settings.ini.lanternfield-0123456789abcdef_00000001.tmp",
        "settings.ini.lanternfield-0123456789abcdef-00000001.tmp.bak",
        "settings.ini.lanternfield-0123456789abcdef-00000001.TMP",
        ".settings.ini.lanternfield-0123456789abcdef-00000001.tmp",
        "game.ini.lanternfield-0123456789abcdef-00000001.tmp",  // another file's, not these two's
    };
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const auto& n : stale) write(d / n, "partial");
    for (const auto& n : kept) write(d / n, "the player's own");
    // Writing sets the time to now, so the files are aged after they are written. Five minutes
    // leaves a wide margin over the one-minute limit.
    for (const auto& n : stale) fs::last_write_time(d / n, old);
    for (const auto& n : kept) fs::last_write_time(d / n, old);
    // Young: maybe a save in progress in another launcher.
    const std::string young = "settings.ini.lanternfield-fedcba9876543210-00000007.tmp";
    write(d / young, "partial");

    for (const char* name : {"settings.ini", "launcher.ini"}) {
        recomp::Ini ini(d / name);
        ini.load();
    }
    for (const auto& n : stale) EXPECT_FALSE(fs::exists(d / n)) << n;
    for (const auto& n : kept) EXPECT_EQ(slurp(d / n), "the player's own") << n;
    EXPECT_TRUE(fs::exists(d / young));
    expect_bytes(d / "settings.ini", kOriginal);
    fs::remove_all(d);
}

// Another program turns the settings file into a link to a file elsewhere
// (or puts another file at its name) after the launcher read it: the save
// writes neither over nor through what is there now, and says it failed.
TEST(IniFiles, AFileSwappedAtTheNameAfterTheReadIsNeverWritten) {
    static fs::path name, outside;
    static bool link;
    // Builds the replacement under another name and renames it over the real one, so the name
    // changes hands in one step. Renaming a link moves the link itself, and neither branch touches
    // the file at outside.
    static const auto swap = [] {
        const fs::path swapped = name.parent_path() / "swapped";
        if (link) fs::create_symlink(outside, swapped);
        else write(swapped, "[theirs]\nk=v\n");
        fs::rename(swapped, name);
    };
    const struct {
        const char* what;
        bool link;
        bool at_the_last_moment;  // else before the save starts
    } cases[] = {
        {"a link, before the save", true, false},
        {"a link, just before the rename", true, true},
        {"another file, just before the rename", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path d = temp_folder("ini-swap-" + std::to_string(&c - cases));
        name = d / "player" / "settings.ini";
        outside = d / "elsewhere" / "notes.ini";
        link = c.link;
        fs::create_directories(name.parent_path());
        fs::create_directories(outside.parent_path());
        write(name, kOriginal);
        write(outside, "[mine]\nkeep=me\n");

        recomp::Ini ini(name);
        ini.load();
        ASSERT_TRUE(ini.set("features", "preset", "classic"));
        // With the hook the swap happens inside save, when the temporary file is already there, so
        // a check made only as the save begins would miss it. Otherwise the swap is done before
        // save is called.
        if (c.at_the_last_moment) {
            platform::test_hooks::before_rename = [] {
                swap();
                return true;
            };
        } else {
            swap();
        }
        const bool saved = ini.save();
        platform::test_hooks::before_rename = nullptr;

        EXPECT_FALSE(saved);
        expect_bytes(outside, "[mine]\nkeep=me\n");
        if (c.link) {
            EXPECT_TRUE(fs::is_symlink(name));
            EXPECT_EQ(fs::read_symlink(name), outside);
        } else {
            EXPECT_FALSE(fs::is_symlink(name));
            expect_bytes(name, "[theirs]\nk=v\n");
        }
        for (const auto& e : fs::directory_iterator(name.parent_path()))
            EXPECT_EQ(e.path().filename(), "settings.ini") << "nothing left beside it";
        fs::remove_all(d);
    }
}

TEST(IniFiles, AChangeOnDiskIsReadBeforeSavingAndTheLaunchersEditsAreKept) {
    const fs::path d = temp_folder("ini-stale");
    write(d / "settings.ini", kOriginal);
    recomp::Ini launcher(d / "settings.ini");
    launcher.load();

    // The game's menu writes while the launcher sits open.
    write(d / "settings.ini", std::string(kOriginal) + "[video]\nscale=3\n");
    // This edit is made on lines loaded before scale=3 was written. The save has to read the file
    // again and carry the edit over, or one of the two changes would be lost.
    launcher.set("features", "preset", "classic");
    ASSERT_TRUE(launcher.save());
    const std::string text = slurp(d / "settings.ini");
    EXPECT_NE(text.find("scale=3"), std::string::npos) << text;
    EXPECT_NE(text.find("preset=classic"), std::string::npos) << text;

    // Unchanged since the launcher wrote it: nothing to read again.
    EXPECT_FALSE(launcher.reload_if_changed());
    // Changed with the same size: the modification time and identity tell.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string same_size = text;
    same_size.replace(same_size.find("scale=3"), 7, "scale=4");
    // Writing beside and renaming puts a different file at the name, so its identity changes as
    // well as its time, while scale=3 and scale=4 are both seven characters and leave the size
    // alone.
    write(d / "settings.ini.new", same_size);
    fs::rename(d / "settings.ini.new", d / "settings.ini");
    EXPECT_TRUE(launcher.reload_if_changed());
    EXPECT_EQ(launcher.get("video", "scale"), "4");
    fs::remove_all(d);
}
