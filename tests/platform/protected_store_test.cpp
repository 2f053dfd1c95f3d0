// Sealed secrets under the per-user key file: round trip, the key file's
// place and mode, and refusal of anything tampered or sealed elsewhere.
#include "platform/protected_store.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>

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

namespace {

// A listening socket standing for a session bus that never says a word.
struct SilentBus {
    fs::path path;
    int listener = -1;
    explicit SilentBus(const fs::path& dir) : path(dir / "bus") {
        listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (listener < 0 || path.string().size() >= sizeof address.sun_path) return;
        std::strcpy(address.sun_path, path.c_str());
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0) {
            ::close(listener);
            listener = -1;
        }
    }
    ~SilentBus() {
        if (listener >= 0) ::close(listener);
    }
    // True when somebody has connected.
    bool knocked() const {
        pollfd p{listener, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
};

struct KeyringLibrary {
    explicit KeyringLibrary(const char* soname) { platform::test_hooks::keyring_soname = soname; }
    ~KeyringLibrary() { platform::test_hooks::keyring_soname.clear(); }
};

}  // namespace

// A desktop whose keyring would be asked, on a system without libsecret: the
// key goes to the key file, as when no keyring answers, and neither the
// library nor GLib is loaded nor the session bus contacted. (First of its
// suite: a library once loaded stays for the life of the process.)
TEST(ProtectedStoreKeyring, MissingKeyringLibraryUsesTheConfigFolder) {
    const fs::path dir = testing_support::temp_folder("keyring-no-library");
    SilentBus bus(dir);
    ASSERT_GE(bus.listener, 0);
    testing_support::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.path.string());
    testing_support::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    platform::test_hooks::key_folder.clear();
    std::optional<std::string> sealed, opened;
    {
        KeyringLibrary missing("libsecret-missing.so.0");
        sealed = platform::protect("secret");
        ASSERT_TRUE(sealed);
        opened = platform::unprotect(*sealed);
    }
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, "secret");
    EXPECT_TRUE(fs::exists(dir / "config" / "lanternfield" / "account.key"));
    EXPECT_FALSE(bus.knocked());
    EXPECT_FALSE(testing_support::library_loaded("libsecret-1.so"));
    EXPECT_FALSE(testing_support::library_loaded("libglib-2.0.so"));
    fs::remove_all(dir);
}

// "disabled:" is the address the launcher sets for itself when it finds no
// bus, or one that does not answer: it is no bus, and no keyring is asked,
// even with the user's bus socket in its usual place.
TEST(ProtectedStoreKeyring, TheDisabledBusAddressMeansNoBus) {
    const fs::path dir = testing_support::temp_folder("keyring-disabled");
    SilentBus bus(dir);
    ASSERT_GE(bus.listener, 0);
    testing_support::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.string());
    testing_support::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    platform::test_hooks::key_folder.clear();
    EXPECT_TRUE(platform::key_ready());
    const std::optional<std::string> sealed = platform::protect("secret");
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(platform::unprotect(*sealed));
    EXPECT_TRUE(fs::exists(dir / "config" / "lanternfield" / "account.key"));
    EXPECT_FALSE(bus.knocked());
    EXPECT_FALSE(testing_support::library_loaded("libsecret-1.so"));
    fs::remove_all(dir);
}

// Without the test folder the key is asked of the session's keyring first. A
// bus that takes the connection but never says a word must not stall the
// launcher: the key lands in the user's config folder within the time limit.
TEST(ProtectedStoreKeyring, SilentSessionBusFallsBackToTheConfigFolderInTime) {
    const fs::path dir = testing_support::temp_folder("keyring-silent");
    const fs::path bus = dir / "bus";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(bus.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, bus.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    testing_support::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.string());
    testing_support::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    platform::test_hooks::key_folder.clear();
    const auto start = std::chrono::steady_clock::now();
    auto sealed = platform::protect("secret");
    const auto first = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(sealed);
    EXPECT_LT(first, std::chrono::seconds(5));
    EXPECT_TRUE(fs::exists(dir / "config" / "lanternfield" / "account.key"));
    // The silent keyring is not asked again.
    const auto again = std::chrono::steady_clock::now();
    auto opened = platform::unprotect(*sealed);
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(500));
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, "secret");
    // The keyring library came when it was first needed.
    EXPECT_TRUE(testing_support::library_loaded("libsecret-1.so"));
    ::close(listener);
    fs::remove_all(dir);
}

TEST(ProtectedStoreKeyring, MissingSessionBusUsesTheConfigFolder) {
    const fs::path dir = testing_support::temp_folder("keyring-missing");
    testing_support::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
    testing_support::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    platform::test_hooks::key_folder.clear();
    auto sealed = platform::protect("secret");
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(fs::exists(dir / "config" / "lanternfield" / "account.key"));
    EXPECT_TRUE(platform::unprotect(*sealed));
    fs::remove_all(dir);
}
