// The sealed account across starts of the launcher with a keyring that is
// sometimes late: each start is a process of its own (keyring_start) with a
// stand-in keyring library that keeps its password in a file and can be held
// from answering, as a keyring still starting or waiting for its password.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

struct Starts {
    fs::path dir = temp_folder("keyring-starts");
    fs::path keyring = dir / "keyring.txt";  // what the stand-in keyring holds
    fs::path key_file = dir / "config" / "lanternfield" / "account.key";

    // One start doing steps; hold names a file that keeps the keyring from
    // answering until it exists. Its lines, one per step.
    std::vector<std::string> start(const std::vector<std::string>& steps, const fs::path& hold = {}) {
        std::vector<std::string> args = {KEYRING_STANDIN};
        args.insert(args.end(), steps.begin(), steps.end());
        const Result r = run("timeout", [&] {
            std::vector<std::string> a = {"60", KEYRING_START};
            a.insert(a.end(), args.begin(), args.end());
            return a;
        }(),
                             {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "bus").string(),
                              "XDG_CONFIG_HOME=" + (dir / "config").string(), "HOME=" + dir.string(),
                              "LANTERN_KEYRING_STANDIN_STORE=" + keyring.string(),
                              "LANTERN_KEYRING_STANDIN_HOLD=" + hold.string()});
        EXPECT_EQ(r.code, 0) << r.err;
        std::vector<std::string> lines;
        for (size_t at = 0; at < r.out.size();) {
            const size_t end = r.out.find('\n', at);
            lines.push_back(r.out.substr(at, end - at));
            at = end == std::string::npos ? r.out.size() : end + 1;
        }
        return lines;
    }
    ~Starts() { fs::remove_all(dir); }
};

using Lines = std::vector<std::string>;

}  // namespace

// Connected while the keyring answered at once; then a start where it was
// late and given up on, and the player connected again (a file key); then
// starts where the keyring answers at once again with its old key: the
// account sealed with the file key still opens, and so does one sealed with
// the keyring's key, and the keyring's key is never stored over.
TEST(KeyringStarts, AnAccountSealedWithEitherKeyOpensWhicheverAnswers) {
    Starts s;
    const std::string first = (s.dir / "account-first.dat").string(), second = (s.dir / "account.dat").string(),
                      third = (s.dir / "account-third.dat").string();
    EXPECT_EQ(s.start({"seal:" + first + ":first"}), (Lines{"sealed"}));
    ASSERT_TRUE(fs::exists(s.keyring)) << "the first key went to the keyring";
    EXPECT_FALSE(fs::exists(s.key_file));
    const std::string keyring_key = slurp(s.keyring);

    // Held for the whole start: given up on, so the player's new connection
    // is sealed with a new key file.
    EXPECT_EQ(s.start({"open:" + first, "seal:" + second + ":second"}, s.dir / "never"),
              (Lines{"closed", "sealed"}));
    EXPECT_TRUE(fs::exists(s.key_file));
    EXPECT_EQ(slurp(s.keyring), keyring_key) << "the keyring's key, which could not be checked, stays";

    // The keyring answers at once again, with its old key.
    EXPECT_EQ(s.start({"open:" + second, "open:" + first, "seal:" + third + ":third", "open:" + third}),
              (Lines{"opened second", "opened first", "sealed", "opened third"}));
    EXPECT_EQ(slurp(s.keyring), keyring_key);

    // Late in a start of its own: what the file key sealed opens at once,
    // what the keyring's sealed once it answers, which is not dropped for
    // having come late.
    const fs::path hold = s.dir / "answer-now";
    EXPECT_EQ(s.start({"open:" + second, "open:" + first, "release:" + hold.string(), "answered", "open:" + first,
                       "open:" + third},
                      hold),
              (Lines{"opened second", "closed", "released", "answered", "opened first", "opened third"}));
}

// A keyring that holds something under the launcher's name that is no key of
// ours (another version's, a damaged entry): it is never stored over, and a
// key file serves.
TEST(KeyringStarts, AKeyringEntryThatIsNoKeyOfOursIsNeverStoredOver) {
    Starts s;
    write_file(s.keyring, "not a key of ours");
    const std::string account = (s.dir / "account.dat").string();
    EXPECT_EQ(s.start({"seal:" + account + ":mine", "open:" + account}), (Lines{"sealed", "opened mine"}));
    EXPECT_EQ(slurp(s.keyring), "not a key of ours");
    EXPECT_TRUE(fs::exists(s.key_file));
}
