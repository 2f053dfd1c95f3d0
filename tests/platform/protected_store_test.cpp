// Sealed secrets under the per-user key file: round trip, the key file's
// place and mode, and refusal of anything tampered or sealed elsewhere.
#include "platform/protected_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/run.h"

namespace fs = std::filesystem;

namespace {

class ProtectedStore : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing_support::temp_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        platform::test_hooks::key_folder = dir / "config" / "lanternfield";
    }
    void TearDown() override {
        platform::test_hooks::key_folder.clear();
        fs::remove_all(dir);
    }
    fs::path KeyFile() const { return dir / "config" / "lanternfield" / "account.key"; }

    fs::path dir;
};

}  // namespace

TEST_F(ProtectedStore, RoundTripsAndKeepsTheKeyPrivate) {
    const std::string plain("user\0secret-token", 17);
    auto sealed = platform::protect(plain);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->find("secret"), std::string::npos);
    auto opened = platform::unprotect(*sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, plain);

    // A fresh nonce every time: the same secret never seals the same way twice.
    EXPECT_NE(*platform::protect(plain), *sealed);

    struct stat st{};
    ASSERT_EQ(::stat(KeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(KeyFile().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the key folder is the user's alone";
}

TEST_F(ProtectedStore, TamperedTruncatedOrForeignDataDoesNotOpen) {
    auto sealed = platform::protect("secret");
    ASSERT_TRUE(sealed);
    for (size_t at = 0; at < sealed->size(); ++at) {
        std::string flipped = *sealed;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x80);
        EXPECT_FALSE(platform::unprotect(flipped)) << "byte " << at;
    }
    for (size_t n = 0; n < sealed->size(); ++n) EXPECT_FALSE(platform::unprotect(sealed->substr(0, n))) << n;
    EXPECT_FALSE(platform::unprotect(*sealed + "x"));

    // Another user's key: nothing opens, and reading never creates a key.
    platform::test_hooks::key_folder = dir / "elsewhere";
    EXPECT_FALSE(platform::unprotect(*sealed));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    ASSERT_TRUE(platform::protect("theirs"));
    EXPECT_FALSE(platform::unprotect(*sealed));
}

TEST_F(ProtectedStore, DamagedKeyFileIsNotUsed) {
    auto sealed = platform::protect("secret");
    ASSERT_TRUE(sealed);
    // A key file of the wrong length is no key, and it is never overwritten.
    { std::ofstream(KeyFile(), std::ios::binary | std::ios::trunc) << "short"; }
    EXPECT_FALSE(platform::unprotect(*sealed));
    EXPECT_FALSE(platform::protect("new"));
    EXPECT_EQ(testing_support::slurp(KeyFile()), "short");
}

TEST_F(ProtectedStore, LooseKeyFileModeIsTightened) {
    ASSERT_TRUE(platform::protect("secret"));
    ASSERT_EQ(::chmod(KeyFile().c_str(), 0644), 0);
    ASSERT_TRUE(platform::protect("again"));
    struct stat st{};
    ASSERT_EQ(::stat(KeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ProtectedStoreWipe, ZeroesAndEmpties) {
    std::string secret(64, 's');
    const char* data = secret.data();
    platform::wipe(secret);
    EXPECT_TRUE(secret.empty());
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(data[i], '\0');
}
