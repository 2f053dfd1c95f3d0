// The Windows file layer in folders longer than the system's 260 characters,
// and a replace that waits out another program holding the file.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/file_lock.h"
#include "platform/file_tail.h"
#include "platform/files.h"
#include "tests/windows/support.h"

namespace fs = std::filesystem;
using namespace win_test;

namespace {

// A folder of about 320 characters below a fresh temporary folder, made
// through the "\\?\" form (the plain one stops at 260 on Windows).
fs::path long_folder(const std::string& name) {
    const fs::path base = temp_folder(name);
    fs::path relative;
    while ((base / relative).native().size() < 320) relative /= L"carpeta con un nombre largo ñ";
    EXPECT_TRUE(platform::make_own_folders(base, relative));
    return base / relative;
}

size_t temporaries_in(const fs::path& folder) {
    size_t n = 0;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((L"\\\\?\\" + folder.native() + L"\\*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do ++n;
    while (FindNextFileW(search, &found));
    FindClose(search);
    return n;
}

TEST(WindowsFiles, EveryFileCallTakesAFolderOfAnyLength) {
    const fs::path dir = long_folder("long");
    ASSERT_GT(dir.native().size(), 300u);
    const fs::path file = dir / "settings.ini";

    ASSERT_TRUE(platform::replace_file(file, "[features]\npreset=enhanced\n"));
    ASSERT_TRUE(platform::replace_file(file, "[features]\npreset=original\n"));
    std::string bytes;
    EXPECT_EQ(platform::read_regular_file(file, 1 << 20, bytes), platform::ReadStatus::ok);
    EXPECT_EQ(bytes, "[features]\npreset=original\n");
    EXPECT_EQ(platform::read_file_head(file, 10, bytes), platform::ReadStatus::ok);
    EXPECT_EQ(bytes, "[features]");
    EXPECT_EQ(platform::read_regular_file(dir / "missing.ini", 100, bytes), platform::ReadStatus::missing);
    EXPECT_EQ(temporaries_in(dir), 0u);

    const auto stamp = platform::stamp_of(file);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, 27u);

    std::string tail;
    EXPECT_TRUE(platform::read_tail(file, 11, 6, tail).ok);
    EXPECT_EQ(tail, "preset");

    EXPECT_TRUE(platform::make_own_folders(dir, "logs"));
    platform::FileLock lock;
    EXPECT_EQ(platform::try_lock(dir / "logs" / "prepare.lock", lock), platform::LockAttempt::taken);
    platform::FileLock other;
    EXPECT_EQ(platform::try_lock(dir / "logs" / "prepare.lock", other), platform::LockAttempt::busy);

    // A leftover of an interrupted replace, old enough to sweep, and a file
    // that only looks like one.
    HANDLE left = CreateFileW((L"\\\\?\\" + (dir / "settings.ini.lanternfield-0000000000000005-00000001.tmp").native()).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(left, INVALID_HANDLE_VALUE);
    CloseHandle(left);
    ASSERT_TRUE(platform::replace_file(dir / "settings.ini.notes.tmp", "mine"));
    ASSERT_TRUE(platform::replace_file(dir / "settings.ini.5-1.tmp", "mine too"));  // as earlier versions named theirs
    platform::remove_stale_temporaries(file, std::chrono::seconds(0));
    EXPECT_EQ(temporaries_in(dir), 2u);
    EXPECT_EQ(platform::read_regular_file(dir / "settings.ini.notes.tmp", 100, bytes), platform::ReadStatus::ok);
}

// Held open by another program that shares reading and writing but not its
// replacement, as antivirus scanners and cloud-drive clients do for a moment.
HANDLE hold(const fs::path& file) {
    return CreateFileW((L"\\\\?\\" + file.native()).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(WindowsFiles, AReplaceWaitsForABusyFileToBeLetGo) {
    const fs::path dir = temp_folder("busy");
    const fs::path file = dir / "launcher.ini";
    ASSERT_TRUE(platform::replace_file(file, "old"));

    HANDLE held = hold(file);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        CloseHandle(held);
    });
    const bool saved = platform::replace_file(file, "new");
    release.join();
    EXPECT_TRUE(saved);
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(temporaries_in(dir), 0u);

    // Held for good: the save fails in the end, and nothing is left behind.
    held = hold(file);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(platform::replace_file(file, "newer"));
    CloseHandle(held);
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(temporaries_in(dir), 0u);
}

TEST(WindowsFiles, FileSystemErrorsAreSaidInTheLaunchersOwnWords) {
    const struct {
        std::error_code error;
        const char* text;
    } cases[] = {
        {std::error_code(ERROR_ACCESS_DENIED, std::system_category()), "permiso denegado (código 5)"},
        {std::error_code(ERROR_DISK_FULL, std::system_category()), "no queda espacio en el disco (código 112)"},
        {std::error_code(ERROR_SHARING_VIOLATION, std::system_category()), "otro programa lo tiene abierto (código 32)"},
        {std::make_error_code(std::errc::permission_denied), "permiso denegado (código 13)"},
        {std::error_code(1234, std::system_category()), "error del sistema (código 1234)"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::error_text(c.error), c.text);
}

// The launcher's own files in a long folder: a read-only secret has its mark
// cleared, its first bytes zeroed and its name removed; a missing one is
// as good as removed; a folder is no file to remove or lock.
TEST(WindowsFiles, OwnFilesAreChangedOnlyWhenAFileIsThere) {
    const fs::path dir = long_folder("own-files");
    const fs::path secret = dir / "account.dat", missing = dir / "missing.dat", folder = dir / "a folder";
    ASSERT_TRUE(platform::replace_file(secret, "secret"));
    ASSERT_TRUE(SetFileAttributesW((L"\\\\?\\" + secret.native()).c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(platform::make_own_folders(dir, "a folder"));

    platform::FileRefusal why = platform::FileRefusal::other;
    EXPECT_TRUE(platform::clear_read_only(secret, why));
    EXPECT_EQ(why, platform::FileRefusal::none);
    EXPECT_FALSE(GetFileAttributesW((L"\\\\?\\" + secret.native()).c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(platform::zero_file(secret, 4, why));
    std::string bytes;
    EXPECT_EQ(platform::read_regular_file(secret, 100, bytes), platform::ReadStatus::ok);
    EXPECT_EQ(bytes, std::string("\0\0\0\0et", 6));
    EXPECT_TRUE(platform::remove_file(secret, why));
    EXPECT_EQ(platform::read_regular_file(secret, 100, bytes), platform::ReadStatus::missing);

    EXPECT_TRUE(platform::clear_read_only(missing, why));
    EXPECT_TRUE(platform::remove_file(missing, why));
    EXPECT_FALSE(platform::zero_file(missing, 4, why));
    platform::FileLock lock;
    EXPECT_EQ(platform::try_lock(missing, lock, false), platform::LockAttempt::failed);

    EXPECT_FALSE(platform::remove_file(folder, why));
    EXPECT_EQ(why, platform::FileRefusal::not_a_file);
    EXPECT_EQ(platform::try_lock(folder, lock), platform::LockAttempt::failed);
    EXPECT_FALSE(lock.held());
}

// A file read and written back edited goes only over the very file read (by
// its volume and file index): one put in its place since, even at the last
// moment before the rename, is never written over.
TEST(WindowsFiles, AnEditedFileGoesOnlyOverTheFileThatWasRead) {
    static fs::path file;
    const fs::path dir = temp_folder("read-file");
    file = dir / "settings.ini";
    ASSERT_TRUE(platform::replace_read_file(file, "first\n", std::nullopt));
    EXPECT_FALSE(platform::replace_read_file(file, "over\n", std::nullopt)) << "no longer free";
    EXPECT_EQ(slurp(file), "first\n");

    const auto read = platform::stamp_of(file);
    ASSERT_TRUE(read);
    ASSERT_TRUE(platform::replace_read_file(file, "second\n", read));
    EXPECT_EQ(slurp(file), "second\n");
    EXPECT_FALSE(platform::replace_read_file(file, "third\n", read)) << "another file now";
    EXPECT_EQ(slurp(file), "second\n");

    platform::test_hooks::before_rename = [] {
        platform::test_hooks::before_rename = nullptr;  // the other program's own replace goes through
        return platform::replace_file(file, "theirs\n");
    };
    const bool saved = platform::replace_read_file(file, "mine\n", platform::stamp_of(file));
    platform::test_hooks::before_rename = nullptr;
    EXPECT_FALSE(saved);
    EXPECT_EQ(slurp(file), "theirs\n");
    EXPECT_EQ(temporaries_in(dir), 0u);
}

}  // namespace
