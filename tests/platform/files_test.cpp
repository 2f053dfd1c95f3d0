// The one way every file is read: what lies in a file's place (a FIFO with no
// writer, a device, a folder, a link to one of them, a sparse giant) is
// refused at once, and no more than the bound is ever kept. The launcher's own
// files (a secret to clear, zero or remove, a lock) are changed on the name
// itself, never through a link, and only when a regular file is there.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <sys/time.h>

#include "platform/file_lock.h"
#include "tests/support/fifo.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using namespace testing_support;
using platform::FileRefusal;
using platform::LockAttempt;
using platform::ReadStatus;

namespace {

const char* name_of(ReadStatus s) {
    switch (s) {
        case ReadStatus::ok: return "ok";
        case ReadStatus::missing: return "missing";
        case ReadStatus::unreadable: return "unreadable";
        case ReadStatus::too_large: return "too_large";
    }
    return "?";
}

// In the enumerations' own order.
const char* name_of(FileRefusal r) {
    static const char* const kNames[] = {"none",      "no_permission",  "read_only",  "read_only_folder",
                                         "in_use",    "read_only_disk", "not_a_file", "other"};
    return kNames[static_cast<int>(r)];
}

const char* name_of(LockAttempt a) {
    static const char* const kNames[] = {"taken", "busy", "failed"};
    return kNames[static_cast<int>(a)];
}

void write_bytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    ReadStatus whole;       // read_regular_file with a bound of 8 bytes
    std::string whole_bytes;
    ReadStatus head;        // read_file_head of 8 bytes
    std::string head_bytes;
};

TEST(ReadFile, WhateverLiesThereIsRefusedAtOnceOrReadWithinTheBound) {
    const fs::path dir = temp_folder("read-file");
    const std::vector<Case> cases = {
        {"missing", [](const fs::path&) {}, ReadStatus::missing, "", ReadStatus::missing, ""},
        {"missing folder on the way", [](const fs::path&) {}, ReadStatus::missing, "", ReadStatus::missing, ""},
        {"empty file", [](const fs::path& p) { write_bytes(p, ""); }, ReadStatus::ok, "", ReadStatus::ok, ""},
        {"short file", [](const fs::path& p) { write_bytes(p, "abc"); }, ReadStatus::ok, "abc", ReadStatus::ok, "abc"},
        {"exactly the bound", [](const fs::path& p) { write_bytes(p, "12345678"); }, ReadStatus::ok, "12345678",
         ReadStatus::ok, "12345678"},
        {"one byte over the bound", [](const fs::path& p) { write_bytes(p, "123456789"); }, ReadStatus::too_large, "",
         ReadStatus::ok, "12345678"},
        {"folder", [](const fs::path& p) { fs::create_directories(p); }, ReadStatus::unreadable, "",
         ReadStatus::unreadable, ""},
        {"link to a folder",
         [&](const fs::path& p) {
             fs::create_directories(dir / "a-folder");
             fs::create_symlink(dir / "a-folder", p);
         },
         ReadStatus::unreadable, "", ReadStatus::unreadable, ""},
        {"device of endless zeros", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         ReadStatus::unreadable, "", ReadStatus::unreadable, ""},
        {"terminal-like device", [](const fs::path& p) { fs::create_symlink("/dev/tty", p); },
         ReadStatus::unreadable, "", ReadStatus::unreadable, ""},
        {"link to a file", [&](const fs::path& p) {
             write_bytes(dir / "target", "linked");
             fs::create_symlink(dir / "target", p);
         },
         ReadStatus::ok, "linked", ReadStatus::ok, "linked"},
        {"dangling link", [&](const fs::path& p) { fs::create_symlink(dir / "nowhere", p); }, ReadStatus::missing, "",
         ReadStatus::missing, ""},
        {"sparse file of 2 GiB",
         [](const fs::path& p) {
             write_bytes(p, "");
             ASSERT_EQ(::truncate(p.c_str(), off_t(2) << 30), 0);
         },
         ReadStatus::too_large, "", ReadStatus::ok, std::string(8, '\0')},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path file = std::string(c.what) == "missing folder on the way"
                                  ? dir / "no-such-folder" / "file"
                                  : dir / ("case-" + std::to_string(n++));
        c.make(file);
        std::string bytes = "left over";
        EXPECT_STREQ(name_of(platform::read_regular_file(file, 8, bytes)), name_of(c.whole)) << c.what;
        EXPECT_EQ(bytes, c.whole_bytes) << c.what;
        bytes = "left over";
        EXPECT_STREQ(name_of(platform::read_file_head(file, 8, bytes)), name_of(c.head)) << c.what;
        EXPECT_EQ(bytes, c.head_bytes) << c.what;
    }
}

// A FIFO with no writer, reached directly or through a link, and one with a
// writer waiting: each refused without waiting for anyone.
TEST(ReadFile, AFifoIsRefusedWithoutWaitingForAWriter) {
    const fs::path dir = temp_folder("read-fifo");
    FifoGuard fifo(dir / "fifo");
    ASSERT_TRUE(fifo.made());
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    for (const fs::path& file : {dir / "fifo", dir / "link-to-fifo"}) {
        std::string bytes;
        EXPECT_EQ(platform::read_regular_file(file, 1024, bytes), ReadStatus::unreadable) << file;
        EXPECT_EQ(platform::read_file_head(file, 1024, bytes), ReadStatus::unreadable) << file;
        EXPECT_TRUE(bytes.empty());
    }
    EXPECT_FALSE(fifo.waited()) << "a read sat in open() until a writer came";

    // With a writer holding it open, the open succeeds, but the kind still refuses it.
    const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int writer = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "data", 4), 4);
    std::string bytes;
    EXPECT_EQ(platform::read_regular_file(dir / "fifo", 1024, bytes), ReadStatus::unreadable);
    EXPECT_TRUE(bytes.empty());
    ::close(writer);
    ::close(reader);
}

// Signing out in the order the account file goes: its read-only mark
// cleared, its first bytes zeroed, then the name removed. Each step works on
// what is at the name itself: a link is never followed (what it points at
// keeps its mode and bytes), and a folder or FIFO is refused as no file,
// without waiting for a FIFO's other end.
TEST(OwnFile, ClearZeroAndRemoveActOnTheNameItselfAndOnlyOnAFile) {
    const fs::path dir = temp_folder("own-file");
    const fs::path outside = dir / "outside";
    struct Outcome {
        bool ok;
        FileRefusal why;
    };
    const struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        Outcome clear, zero, remove;
        const char* bytes_after_zero;  // nullptr: nothing to read there
        bool gone;                     // the name is free after the removal
    } cases[] = {
        {"missing", [](const fs::path&) {}, {true, FileRefusal::none}, {false, FileRefusal::other},
         {true, FileRefusal::none}, nullptr, true},
        {"writable file", [](const fs::path& p) { write_bytes(p, "secret"); }, {true, FileRefusal::none},
         {true, FileRefusal::none}, {true, FileRefusal::none}, "\0\0\0\0et", true},
        {"read-only file",
         [](const fs::path& p) {
             write_bytes(p, "secret");
             ::chmod(p.c_str(), 0444);
         },
         {true, FileRefusal::none}, {true, FileRefusal::none}, {true, FileRefusal::none}, "\0\0\0\0et", true},
        {"link to a read-only file",
         [&](const fs::path& p) {
             write_bytes(outside, "outside");
             ::chmod(outside.c_str(), 0444);
             fs::create_symlink(outside, p);
         },
         {true, FileRefusal::none}, {false, FileRefusal::not_a_file}, {true, FileRefusal::none}, nullptr, true},
        {"dangling link", [&](const fs::path& p) { fs::create_symlink(dir / "nowhere", p); }, {true, FileRefusal::none},
         {false, FileRefusal::not_a_file}, {true, FileRefusal::none}, nullptr, true},
        {"read-only folder",
         [](const fs::path& p) {
             fs::create_directories(p);
             ::chmod(p.c_str(), 0555);
         },
         {false, FileRefusal::not_a_file}, {false, FileRefusal::not_a_file}, {false, FileRefusal::not_a_file}, nullptr,
         false},
        {"FIFO without a reader",
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0444), 0); },
         {false, FileRefusal::not_a_file}, {false, FileRefusal::not_a_file}, {true, FileRefusal::none}, nullptr, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(outside);
        const fs::path file = dir / ("case-" + std::to_string(n++));
        c.make(file);
        FileRefusal why = FileRefusal::other;
        EXPECT_EQ(platform::clear_read_only(file, why), c.clear.ok);
        EXPECT_STREQ(name_of(why), name_of(c.clear.why));
        struct stat st {};
        if (c.clear.ok && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !fs::is_symlink(file)) {
            EXPECT_TRUE(st.st_mode & S_IWUSR) << "the mark is still there";
        }

        why = FileRefusal::other;
        EXPECT_EQ(platform::zero_file(file, 4, why), c.zero.ok);
        EXPECT_STREQ(name_of(why), name_of(c.zero.why));
        std::string bytes;
        if (c.bytes_after_zero) {
            EXPECT_EQ(platform::read_regular_file(file, 100, bytes), ReadStatus::ok);
            EXPECT_EQ(bytes, std::string(c.bytes_after_zero, 6));
        }

        why = FileRefusal::other;
        EXPECT_EQ(platform::remove_file(file, why), c.remove.ok);
        EXPECT_STREQ(name_of(why), name_of(c.remove.why));
        EXPECT_EQ(!fs::exists(fs::symlink_status(file)), c.gone);

        // What a link pointed at is as it was: its bytes and its read-only mode.
        if (fs::exists(outside)) {
            EXPECT_EQ(platform::read_regular_file(outside, 100, bytes), ReadStatus::ok);
            EXPECT_EQ(bytes, "outside");
            ASSERT_EQ(::stat(outside.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0444u);
        }
        ::chmod(file.c_str(), 0755);
    }
}

// A lock is taken only on a regular file reached without a link, made when
// missing if asked; anything else fails at once, a FIFO without waiting.
TEST(OwnFile, ALockIsTakenOnlyOnARegularFileOfItsOwn) {
    const fs::path dir = temp_folder("own-lock");
    write_bytes(dir / "target", "");
    const struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool create;
        LockAttempt first, second;  // the second by another holder while the first holds it
    } cases[] = {
        {"missing, made", [](const fs::path&) {}, true, LockAttempt::taken, LockAttempt::busy},
        {"missing, not to be made", [](const fs::path&) {}, false, LockAttempt::failed, LockAttempt::failed},
        {"regular file", [](const fs::path& p) { write_bytes(p, "x"); }, false, LockAttempt::taken, LockAttempt::busy},
        {"link to a regular file", [&](const fs::path& p) { fs::create_symlink(dir / "target", p); }, true,
         LockAttempt::failed, LockAttempt::failed},
        {"folder", [](const fs::path& p) { fs::create_directories(p); }, true, LockAttempt::failed,
         LockAttempt::failed},
        {"FIFO without a writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, true,
         LockAttempt::failed, LockAttempt::failed},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / ("case-" + std::to_string(n++));
        c.make(file);
        platform::FileLock first, second;
        EXPECT_STREQ(name_of(platform::try_lock(file, first, c.create)), name_of(c.first));
        EXPECT_EQ(first.held(), c.first == LockAttempt::taken);
        EXPECT_STREQ(name_of(platform::try_lock(file, second, c.create)), name_of(c.second));
        EXPECT_FALSE(second.held());
        // Let go, the lock is free for the next holder.
        first.release();
        if (c.first == LockAttempt::taken) {
            EXPECT_STREQ(name_of(platform::try_lock(file, second, c.create)), name_of(LockAttempt::taken));
        }
    }
    std::string bytes;
    EXPECT_EQ(platform::read_regular_file(dir / "target", 100, bytes), ReadStatus::ok);
    EXPECT_EQ(bytes, "") << "nothing was written through the link";
}

// What an interrupted replace leaves beside a file, and only that, is swept
// once old enough: the temporaries' own names in exactly their own form. A
// name that only looks like one (those earlier versions used included:
// nobody can tell them from a player's), another file's temporary, a fresh
// temporary, and a folder or link under such a name all stay.
TEST(ReplaceFile, OnlyOldTemporariesOfTheFileAreSweptUp) {
    const fs::path dir = temp_folder("sweep");
    const fs::path target = dir / "settings.ini";
    write_bytes(target, "kept");
    const struct {
        const char* name;
        bool regular;  // else a folder
        bool old;
        bool swept;
    } cases[] = {
        {"settings.ini.lanternfield-0000000000000001-00000002.tmp", true, true, true},
        {"settings.ini.lanternfield-0000000000000001-00000002.tmp", true, false, false},
        {"settings.ini.1234567-8.tmp", true, true, false},  // digits alone make nobody's name ours
        {".settings.ini.AbC123", true, true, false},
        {"settings.ini.notes.tmp", true, true, false},
        {"settings.ini.lanternfield--.tmp", true, true, false},
        {"settings.ini.lanternfield-0000000000000001-00000002.tmp.bak", true, true, false},
        {"settings.ini.lanternfield-000000000000000g-00000002.tmp", true, true, false},
        {"other.ini.lanternfield-0000000000000001-00000002.tmp", true, true, false},
        {"settings.ini.lanternfield-0000000000000005-00000006.tmp", false, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each in a folder of its own, beside a file of the same name.
        const fs::path folder = dir / std::to_string(n++);
        write_bytes(folder / "settings.ini", "kept");
        const fs::path file = folder / c.name;
        if (c.regular) write_bytes(file, "left");
        else fs::create_directories(file);
        if (c.old) {
            const struct timeval an_hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimes(file.c_str(), an_hour_ago), 0);
        }
        platform::remove_stale_temporaries(folder / "settings.ini", std::chrono::seconds(60));
        EXPECT_EQ(!fs::exists(fs::symlink_status(file)), c.swept) << c.name << (c.old ? " (old)" : " (fresh)");
        EXPECT_TRUE(fs::exists(folder / "settings.ini")) << c.name;
    }

    // A link under a temporary's name is left, and so is what it points at.
    const fs::path folder = dir / "link";
    write_bytes(folder / "settings.ini", "kept");
    const fs::path link = folder / "settings.ini.lanternfield-0000000000000001-00000002.tmp";
    fs::create_symlink(target, link);
    const struct timeval an_hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::lutimes(link.c_str(), an_hour_ago), 0);
    platform::remove_stale_temporaries(folder / "settings.ini", std::chrono::seconds(60));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(target));

    // The names replace_file gives its temporaries are the ones swept.
    static fs::path seen;
    static fs::path beside;
    beside = dir / "own";
    write_bytes(beside / "settings.ini", "kept");
    platform::test_hooks::before_rename = [] {
        for (const auto& entry : fs::directory_iterator(beside))
            if (entry.path().filename() != "settings.ini") seen = entry.path();
        return true;
    };
    const bool replaced = platform::replace_file(beside / "settings.ini", "new");
    platform::test_hooks::before_rename = nullptr;
    ASSERT_TRUE(replaced);
    ASSERT_FALSE(seen.empty());
    write_bytes(seen, "left");
    ASSERT_EQ(::utimes(seen.c_str(), an_hour_ago), 0);
    platform::remove_stale_temporaries(beside / "settings.ini", std::chrono::seconds(60));
    EXPECT_FALSE(fs::exists(seen)) << seen;
    std::string bytes;
    EXPECT_EQ(platform::read_regular_file(beside / "settings.ini", 100, bytes), ReadStatus::ok);
    EXPECT_EQ(bytes, "new");
}

}  // namespace
