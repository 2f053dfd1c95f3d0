// The achievements files: account sealing and validation, the progress
// grammar, bounded reads and the replace that never loses the old file.
#include "port/ra/files.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "platform/files.h"
#include "platform/protected_store.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using namespace port::ra;

namespace {

void WriteFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class RaFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing_support::temp_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        root = dir / "game";
        platform::test_hooks::key_folder = dir / "config" / "lanternfield";
    }
    void TearDown() override {
        platform::test_hooks::key_folder.clear();
        platform::test_hooks::before_rename = nullptr;
        fs::remove_all(dir);
    }
    fs::path Account() const { return Folder(root) / "account.dat"; }

    fs::path dir, root;
};

const Credentials kGood{"Tester", "0123456789abcdefABCDEF0123456789"};

}  // namespace

TEST_F(RaFiles, SavedAccountLoadsBackAndHoldsNoPieceOfTheSecretInTheClear) {
    ASSERT_TRUE(SaveCredentials(root, kGood));
    auto loaded = LoadCredentials(root);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->user, kGood.user);
    EXPECT_EQ(loaded->token, kGood.token);

    const std::string file = testing_support::slurp(Account());
    ASSERT_FALSE(file.empty());
    // No run of six bytes from the token (nor the user name) appears anywhere.
    for (const std::string& secret : {kGood.token, kGood.user})
        for (size_t i = 0; i + 6 <= secret.size(); ++i)
            EXPECT_EQ(file.find(secret.substr(i, 6)), std::string::npos) << secret.substr(i, 6);
    EXPECT_FALSE(fs::exists(root / "account.key")) << "the key must live outside the game folder";
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) {
            EXPECT_EQ(entry.path().filename(), "account.dat") << entry.path() << " left behind";
        }
}

TEST_F(RaFiles, InvalidCredentialsAreRefusedAndNothingIsWritten) {
    const Credentials cases[] = {
        {std::string(129, 'u'), "token"},
        {"", "token"},
        {"user", ""},
        {"user", std::string(513, 't')},
        {"user", "tok\ten"},
        {"us\x7f" "er", "token"},
        {"user", std::string("to\0ken", 6)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(SaveCredentials(root, c)) << c.user << " / " << c.token;
        EXPECT_FALSE(fs::exists(Account()));
    }
    EXPECT_FALSE(SaveCredentials("", kGood));
    // The widest valid pair still fits.
    EXPECT_TRUE(SaveCredentials(root, {std::string(128, 'u'), std::string(512, 't')}));
    EXPECT_TRUE(LoadCredentials(root));
}

TEST_F(RaFiles, DamagedOrForeignAccountReadsAsNoAccount) {
    ASSERT_TRUE(SaveCredentials(root, kGood));
    const std::string good = testing_support::slurp(Account());

    for (size_t at : {size_t(0), size_t(10), good.size() / 2, good.size() - 1}) {
        std::string flipped = good;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
        WriteFile(Account(), flipped);
        EXPECT_FALSE(LoadCredentials(root)) << "byte " << at;
    }
    WriteFile(Account(), good.substr(0, good.size() - 1));
    EXPECT_FALSE(LoadCredentials(root));
    WriteFile(Account(), good + "x");
    EXPECT_FALSE(LoadCredentials(root));
    WriteFile(Account(), std::string(9000, 'a'));
    EXPECT_FALSE(LoadCredentials(root));

    // The same folder under another user's key: no account, and no key is
    // made up on the way.
    WriteFile(Account(), good);
    platform::test_hooks::key_folder = dir / "other-user";
    EXPECT_FALSE(LoadCredentials(root));
    EXPECT_FALSE(fs::exists(dir / "other-user"));
    ASSERT_TRUE(platform::protect("x"));  // gives the other user a key of their own
    EXPECT_FALSE(LoadCredentials(root));

    platform::test_hooks::key_folder = dir / "config" / "lanternfield";
    EXPECT_TRUE(LoadCredentials(root));
}

TEST_F(RaFiles, SealedPlainTextMustSplitIntoAValidPair) {
    const struct {
        std::string plain;
        bool loads;
    } cases[] = {
        {"no-zero-byte", false},
        {std::string("us\ter\0token", 11), false},
        {std::string("user\0tok\x01", 9), false},
        {std::string("\0token", 6), false},
        {std::string("user\0", 5), false},
        {std::string("user\0tok\0en", 11), false},  // the token holds a zero byte
        {std::string("user\0token", 10), true},
    };
    for (const auto& c : cases) {
        auto sealed = platform::protect(c.plain);
        ASSERT_TRUE(sealed);
        WriteFile(Account(), *sealed);
        EXPECT_EQ(LoadCredentials(root).has_value(), c.loads);
    }
}

TEST_F(RaFiles, FailedWriteKeepsThePreviousAccount) {
    ASSERT_TRUE(SaveCredentials(root, kGood));
    const std::string before = testing_support::slurp(Account());
    platform::test_hooks::before_rename = [] { return false; };
    EXPECT_FALSE(SaveCredentials(root, {"Other", "other-token"}));
    platform::test_hooks::before_rename = nullptr;
    EXPECT_EQ(testing_support::slurp(Account()), before);
    auto loaded = LoadCredentials(root);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->user, "Tester");
    for (const auto& entry : fs::directory_iterator(Folder(root)))
        EXPECT_EQ(entry.path().filename(), "account.dat") << "temporary file left: " << entry.path();
}

TEST_F(RaFiles, ForgetRemovesTheAccountAndCountsAMissingOneAsRemoved) {
    EXPECT_TRUE(ForgetCredentials(root));
    ASSERT_TRUE(SaveCredentials(root, kGood));
    EXPECT_TRUE(ForgetCredentials(root));
    EXPECT_FALSE(fs::exists(Account()));
    EXPECT_FALSE(LoadCredentials(root));
    EXPECT_FALSE(ForgetCredentials(""));
}

namespace {

constexpr unsigned kNobody = 65534;

// Runs act as user 65534 when the test runs as root, who passes every
// permission check (nothing is read-only for root), else as the test's own
// user; returns what act returned. dir is handed to that user for the while,
// all but keep.
std::string AsPlayer(const fs::path& dir, const std::function<std::string()>& act, const fs::path& keep = {}) {
    if (::geteuid() != 0) return act();
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path() != keep) (void)::lchown(e.path().c_str(), kNobody, kNobody);
    (void)::chown(dir.c_str(), kNobody, kNobody);
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string out = "could not become the player";
        if (::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
            ::setresuid(kNobody, kNobody, kNobody) == 0)
            out = act();
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Back to root, whose key file must be its own.
    for (const auto& e : fs::recursive_directory_iterator(dir)) (void)::lchown(e.path().c_str(), 0, 0);
    (void)::chown(dir.c_str(), 0, 0);
    return out;
}

}  // namespace

// On POSIX a file's mode does not stop its removal, its folder's does: a
// read-only folder (copied from read-only media, or locked by a sync tool)
// is the case where the token would stay on disk. Signing out then zeroes the
// file in place and says why; a 0444 account file is simply replaced on
// reconnecting.
TEST_F(RaFiles, SigningOutGetsPastReadOnlyFilesAndFolders) {
    const struct Case {
        const char* name;
        mode_t file_mode, folder_mode;
        bool removed;  // else zeroed in place
        const char* words;
    } cases[] = {
        {"read-only file", 0444, 0755, true, "Sesión cerrada"},
        {"read-only folder", 0644, 0555, false, "su carpeta «retroachievements» es de solo lectura"},
        {"both read-only", 0444, 0555, false, "su carpeta «retroachievements» es de solo lectura"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        ASSERT_TRUE(SaveCredentials(root, kGood));
        const std::string sealed = testing_support::slurp(Account());
        ::chmod(Account().c_str(), c.file_mode);
        ::chmod(Folder(root).c_str(), c.folder_mode);
        const std::string said = AsPlayer(dir, [this] {
            const SignOut out = SignOutAccount(root);
            return std::string(out.signed_out ? "1" : "0") + out.message;
        });
        ::chmod(Folder(root).c_str(), 0755);
        EXPECT_EQ(said.substr(0, 1), "1") << said;
        EXPECT_NE(said.find(c.words), std::string::npos) << said;
        if (c.removed) {
            EXPECT_FALSE(fs::exists(Account()));
        } else {
            EXPECT_NE(said.find("ceros"), std::string::npos) << said;
            EXPECT_EQ(testing_support::slurp(Account()), std::string(sealed.size(), '\0'));
        }
        EXPECT_FALSE(LoadCredentials(root));
    }

    // Reconnecting over a read-only account file replaces it.
    fs::remove_all(root);
    ASSERT_TRUE(SaveCredentials(root, kGood));
    ::chmod(Account().c_str(), 0444);
    const std::string saved = AsPlayer(dir, [this] {
        return std::string(SaveCredentials(root, {"Otro", "otro-token"}) ? "1" : "0");
    });
    EXPECT_EQ(saved, "1");
    const auto loaded = LoadCredentials(root);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->user, "Otro");
}

// When neither removing nor overwriting is allowed, the player reads why and
// what to do. Needs a file of another user: only a root run can make one.
TEST_F(RaFiles, SigningOutThatCannotTouchTheFileSaysWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave a file of another user";
    ASSERT_TRUE(SaveCredentials(root, kGood));
    const std::string sealed = testing_support::slurp(Account());
    ::chmod(Account().c_str(), 0444);
    ::chmod(Folder(root).c_str(), 0555);
    const std::string said = AsPlayer(
        dir,
        [this] {
            const SignOut out = SignOutAccount(root);
            return std::string(out.signed_out ? "1" : "0") + out.message;
        },
        Account());  // stays root's
    ::chmod(Folder(root).c_str(), 0755);
    EXPECT_EQ(said.substr(0, 1), "0") << said;
    EXPECT_NE(said.find("No se pudo cerrar la sesión"), std::string::npos) << said;
    EXPECT_NE(said.find("Bórralo a mano"), std::string::npos) << said;
    EXPECT_EQ(testing_support::slurp(Account()), sealed);
}

TEST_F(RaFiles, ProgressFileIsReadExactly) {
    WriteFile(Folder(root) / "progress.txt",
              "SATURN-RA-PROGRESS-1\n\"Tester\" \"ready\"\n3\n"
              "11 5 1 \"First \\\"quoted\\\" \\\\ title\" \"Do a thing\" \"00011\"\n"
              "12 10 1 \"Second\" \"\" \"00012\"\n"
              "13 25 0 \"Third\" \"Unicode: \xc3\xa9\" \"\"\n");
    auto progress = LoadProgress(root);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->user, "Tester");
    EXPECT_EQ(progress->state, "ready");
    ASSERT_EQ(progress->rows.size(), 3u);
    EXPECT_EQ(progress->rows[0].id, 11u);
    EXPECT_EQ(progress->rows[0].points, 5u);
    EXPECT_TRUE(progress->rows[0].unlocked);
    EXPECT_EQ(progress->rows[0].title, "First \"quoted\" \\ title");
    EXPECT_EQ(progress->rows[0].description, "Do a thing");
    EXPECT_EQ(progress->rows[0].badge, "00011");
    EXPECT_EQ(progress->rows[1].description, "");
    EXPECT_FALSE(progress->rows[2].unlocked);
    EXPECT_EQ(progress->rows[2].points, 25u);
    EXPECT_EQ(progress->rows[2].description, "Unicode: \xc3\xa9");
}

TEST_F(RaFiles, DamagedProgressFilesReadAsAbsent) {
    auto rows = [](int n, const std::string& extra = "") {
        std::string text = "SATURN-RA-PROGRESS-1\n\"u\" \"ready\"\n" + std::to_string(n) + "\n";
        for (int i = 1; i <= n; ++i) text += std::to_string(i) + " 1 0 \"t\" \"d\" \"b\"\n";
        return text + extra;
    };
    EXPECT_TRUE(ParseProgress(rows(512)));
    EXPECT_TRUE(ParseProgress(rows(0)));
    EXPECT_TRUE(ParseProgress(rows(2, " \n\t\r\n")));
    const std::string bad[] = {
        rows(513),
        rows(2, "extra"),
        rows(2, "3 1 0 \"t\" \"d\" \"b\"\n"),
        "SATURN-RA-PROGRESS-2\n\"u\" \"ready\"\n0\n",
        "SATURN-RA-PROGRESS-1x\n\"u\" \"ready\"\n0\n",
        "SATURN-RA-PROGRESS-1\n\"u\" \"ready\"\n1\n0 1 0 \"t\" \"d\" \"b\"\n",       // id 0
        "SATURN-RA-PROGRESS-1\n\"u\" \"ready\"\n1\n1 1 2 \"t\" \"d\" \"b\"\n",       // unlocked 2
        "SATURN-RA-PROGRESS-1\n\"u\" \"ready\"\n1\n1 -1 0 \"t\" \"d\" \"b\"\n",      // negative points
        "SATURN-RA-PROGRESS-1\n\"u\" \"ready\"\n1\n4294967296 1 0 \"t\" \"d\" \"b\"\n",  // id past 32 bits
        "SATURN-RA-PROGRESS-1\n\"u\" \"ready\"\n2\n1 1 0 \"t\" \"d\" \"b\"\n",       // a row short
        "SATURN-RA-PROGRESS-1\n\"u\" \"ready\"\n1\n1 1 0 \"t\" \"d\" \"b\n",         // unterminated
        "SATURN-RA-PROGRESS-1\n\"u\" \"ready\"\n1\n1 1 0 \"t\" \"d\" b\n",           // unquoted
        "SATURN-RA-PROGRESS-1\nu \"ready\"\n0\n",
        "SATURN-RA-PROGRESS-1\n\"u\" \"ready\"\n",
        "SATURN-RA-PROGRESS-1\n\"u\" \"ready\\",
        "",
    };
    for (const auto& text : bad) EXPECT_FALSE(ParseProgress(text)) << text.substr(0, 80);

    // Through the file: empty and oversized files are absent too.
    WriteFile(Folder(root) / "progress.txt", "");
    EXPECT_FALSE(LoadProgress(root));
    std::string big = rows(1, std::string(kProgressLimit, ' '));
    WriteFile(Folder(root) / "progress.txt", big);
    EXPECT_FALSE(LoadProgress(root));
    WriteFile(Folder(root) / "progress.txt", big.substr(0, kProgressLimit));
    EXPECT_TRUE(LoadProgress(root));
}

TEST_F(RaFiles, ActivityIsRawTextUpToItsLimit) {
    EXPECT_EQ(ReadActivity(root), "");
    const std::string line = "1700000000 unlock 11\n";
    WriteFile(Folder(root) / "activity.log", line);
    EXPECT_EQ(ReadActivity(root), line);
    WriteFile(Folder(root) / "activity.log", std::string(kActivityLimit, 'a'));
    EXPECT_EQ(ReadActivity(root).size(), kActivityLimit);
    WriteFile(Folder(root) / "activity.log", std::string(kActivityLimit + 1, 'a'));
    EXPECT_EQ(ReadActivity(root), "");
    EXPECT_EQ(ReadActivity(""), "");
}

TEST_F(RaFiles, ReadBoundedRefusesFoldersAndMissingFiles) {
    EXPECT_EQ(ReadBounded(dir / "missing", 10), "");
    EXPECT_EQ(ReadBounded(dir, 1 << 20), "");
    WriteFile(dir / "ten", "0123456789");
    EXPECT_EQ(ReadBounded(dir / "ten", 10), "0123456789");
    EXPECT_EQ(ReadBounded(dir / "ten", 9), "");
}

TEST_F(RaFiles, AtomicWriteCreatesFoldersAndReplacesWhole) {
    const fs::path target = dir / "a" / "b" / "file.txt";
    ASSERT_TRUE(AtomicWrite(dir, "a/b/file.txt", "first"));
    ASSERT_TRUE(AtomicWrite(dir, "a/b/file.txt", "second"));
    EXPECT_EQ(testing_support::slurp(target), "second");
    WriteFile(dir / "blocker", "x");
    EXPECT_FALSE(AtomicWrite(dir, "blocker/file.txt", "x"));
    EXPECT_FALSE(AtomicWrite(dir, "a/../../file.txt", "x"));
    EXPECT_FALSE(fs::exists(dir.parent_path() / "file.txt"));
}

// Every file below folder with its bytes (links as "-> target").
std::map<fs::path, std::string> Snapshot(const fs::path& folder) {
    std::map<fs::path, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_symlink()) files[e.path()] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file()) files[e.path()] = testing_support::slurp(e.path());
    }
    return files;
}

// The achievements files and badges are the launcher's own: a link in their
// place is replaced itself, a linked folder on the way refuses the write, and
// whatever lies outside the game folder keeps its bytes and gains no file.
TEST_F(RaFiles, LinksNeverTakeAWriteOutsideTheGameFolder) {
    const fs::path badge = fs::path("retroachievements") / "badges" / "10101.png";
    const auto save = [](const fs::path& root) { return SaveCredentials(root, kGood); };
    const auto forget = [](const fs::path& root) { return ForgetCredentials(root); };
    const auto fetch = [&badge](const fs::path& root) { return AtomicWrite(root, badge, "badge bytes"); };
    const struct Case {
        const char* what;
        fs::path link;    // below root
        fs::path points;  // below the outside folder; planted with bytes unless dangling
        bool dangling;
        std::function<bool(const fs::path&)> act;
        bool written;     // the act succeeds and the link's name is now a regular file
    } cases[] = {
        {"account.dat to a file", "retroachievements/account.dat", "secret.txt", false, save, true},
        {"account.dat dangling", "retroachievements/account.dat", "created.dat", true, save, true},
        {"folder to a folder", "retroachievements", "elsewhere", false, save, false},
        {"folder, forgetting", "retroachievements", "elsewhere", false, forget, false},
        {"badge to a file", badge, "picture.png", false, fetch, true},
        {"badge dangling", badge, "created.png", true, fetch, true},
        {"badges folder", "retroachievements/badges", "elsewhere", false, fetch, false},
    };
    for (const Case& c : cases) {
        const fs::path game = dir / "game", outside = dir / "outside";
        fs::remove_all(game);
        fs::remove_all(outside);
        fs::create_directories(outside);
        WriteFile(outside / "keep.txt", "outside bytes");
        fs::create_directories((game / c.link).parent_path());
        if (c.points.extension().empty()) {
            fs::create_directories(outside / c.points);
            // What a write through the folder would replace or remove.
            WriteFile(outside / c.points / "account.dat", "outside account");
            WriteFile(outside / c.points / "badges" / "10101.png", "outside badge");
        } else if (!c.dangling) {
            WriteFile(outside / c.points, "outside bytes");
        }
        fs::create_symlink(outside / c.points, game / c.link);
        const auto before = Snapshot(outside);

        EXPECT_EQ(c.act(game), c.written) << c.what;
        EXPECT_EQ(Snapshot(outside), before) << c.what;
        if (c.written) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(game / c.link))) << c.what;
        } else {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(game / c.link))) << c.what;
        }
    }
}
