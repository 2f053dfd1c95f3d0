// The account file sealed by the data protection API, and the replace that
// readers see whole: both on the real Windows calls.
#include <windows.h>
#include <dpapi.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/protected_store.h"
#include "port/ra/files.h"
#include "tests/windows/support.h"

namespace fs = std::filesystem;
using namespace win_test;

namespace {

const port::ra::Credentials kGood{"Jugador ñ", "0123456789abcdefABCDEF0123456789"};

class WindowsStore : public ::testing::Test {
protected:
    void SetUp() override {
        dir = temp_folder(std::string("José ") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        root = dir / "game";
    }
    void TearDown() override {
        platform::test_hooks::before_rename = nullptr;
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir, root;
};

TEST_F(WindowsStore, AccountRoundTripsAndTheFileHoldsNoRunOfTheToken) {
    ASSERT_TRUE(port::ra::SaveCredentials(root, kGood));
    const auto loaded = port::ra::LoadCredentials(root);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->user, kGood.user);
    EXPECT_EQ(loaded->token, kGood.token);

    const fs::path account = port::ra::Folder(root) / "account.dat";
    const std::string file = slurp(account);
    ASSERT_FALSE(file.empty());
    for (const std::string& secret : {kGood.token, kGood.user})
        for (size_t i = 0; i + 6 <= secret.size(); ++i)
            EXPECT_EQ(file.find(secret.substr(i, 6)), std::string::npos) << secret.substr(i, 6);
    for (const auto& entry : fs::directory_iterator(port::ra::Folder(root)))
        EXPECT_EQ(entry.path().filename(), "account.dat") << "left behind: " << utf8(entry.path());

    // The file is the data protection API's own blob, carrying the description
    // the launcher gave it, and the plain text is user, NUL, token.
    DATA_BLOB in{static_cast<DWORD>(file.size()), reinterpret_cast<BYTE*>(const_cast<char*>(file.data()))};
    DATA_BLOB out{};
    LPWSTR description = nullptr;
    ASSERT_TRUE(CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    EXPECT_EQ(std::wstring(description ? description : L""), L"Lanternfield RetroAchievements");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.pbData), out.cbData), kGood.user + '\0' + kGood.token);
    LocalFree(description);
    LocalFree(out.pbData);

    // A file that is not a protected blob at all reads as no account. (A blob
    // with one byte changed is refused by Windows, but Wine 8.0 checks no
    // integrity when it unprotects, so that case is left to Windows.)
    write_file(account, std::string(file.size(), 'x'));
    EXPECT_FALSE(port::ra::LoadCredentials(root));
}

TEST_F(WindowsStore, ReplaceIsWholeAndAFailedOneKeepsTheOldFile) {
    const fs::path target = dir / "Partidas ñ" / "settings.ini";
    fs::create_directories(target.parent_path());
    ASSERT_TRUE(platform::replace_file(target, "first\n"));
    ASSERT_TRUE(platform::replace_file(target, "second\n"));
    EXPECT_EQ(slurp(target), "second\n");

    platform::test_hooks::before_rename = [] { return false; };
    EXPECT_FALSE(platform::replace_file(target, "third\n"));
    platform::test_hooks::before_rename = nullptr;
    EXPECT_EQ(slurp(target), "second\n");
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
        EXPECT_EQ(entry.path().filename(), "settings.ini") << "left behind: " << utf8(entry.path());

    // A read-only file is refused, as writing it in place would be.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(platform::replace_file(target, "fourth\n"));
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(slurp(target), "second\n");

    // The achievements' own writer replaces the same way and makes its folders.
    const fs::path relative = fs::path(u8"a ñ") / "b" / "progress.txt";
    ASSERT_TRUE(port::ra::AtomicWrite(dir, relative, "one"));
    ASSERT_TRUE(port::ra::AtomicWrite(dir, relative, "two"));
    EXPECT_EQ(slurp(dir / relative), "two");
}

// A read-only account.dat (copied from read-only media, or set so by a sync
// tool) neither blocks signing out nor reconnecting: the attribute is
// cleared on the file itself first.
TEST_F(WindowsStore, ReadOnlyAccountSignsOutAndReconnects) {
    const fs::path account = port::ra::Folder(root) / "account.dat";
    ASSERT_TRUE(port::ra::SaveCredentials(root, kGood));
    ASSERT_TRUE(SetFileAttributesW(account.c_str(), FILE_ATTRIBUTE_READONLY));
    const port::ra::SignOut out = port::ra::SignOutAccount(root);
    EXPECT_TRUE(out.signed_out);
    EXPECT_EQ(out.message, "Sesión cerrada");
    EXPECT_FALSE(fs::exists(account));

    ASSERT_TRUE(port::ra::SaveCredentials(root, kGood));
    ASSERT_TRUE(SetFileAttributesW(account.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(port::ra::SaveCredentials(root, {"Otro", "otro-token"}));
    const auto loaded = port::ra::LoadCredentials(root);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->user, "Otro");
}

// Another program holding account.dat open without letting it be deleted:
// the file stays, but its bytes become zeros, so no token is left, and the
// player reads why.
TEST_F(WindowsStore, AnAccountFileThatCannotBeRemovedIsZeroed) {
    const fs::path account = port::ra::Folder(root) / "account.dat";
    ASSERT_TRUE(port::ra::SaveCredentials(root, kGood));
    ASSERT_TRUE(SetFileAttributesW(account.c_str(), FILE_ATTRIBUTE_READONLY));
    const size_t size = slurp(account).size();
    const HANDLE holder = CreateFileW(account.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const port::ra::SignOut out = port::ra::SignOutAccount(root);
    CloseHandle(holder);
    EXPECT_TRUE(out.signed_out) << out.message;
    EXPECT_NE(out.message.find("otro programa lo tiene abierto"), std::string::npos) << out.message;
    EXPECT_NE(out.message.find("ceros"), std::string::npos) << out.message;
    EXPECT_EQ(slurp(account), std::string(size, '\0'));
    EXPECT_FALSE(port::ra::LoadCredentials(root));
    EXPECT_FALSE(GetFileAttributesW(account.c_str()) & FILE_ATTRIBUTE_READONLY);
}

}  // namespace
