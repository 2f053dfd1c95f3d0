// The one way every file is read: what lies in a file's place (a FIFO with no
// writer, a device, a folder, a link to one of them, a sparse giant) is
// refused at once, and no more than the bound is ever kept.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/fifo.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using namespace testing_support;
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

}  // namespace
