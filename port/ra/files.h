// The achievements files below a game folder's "retroachievements" folder:
// the protected account, the progress summary and the activity log the game
// program writes, with their size limits and the crash-safe replace.
// Every function keeps no state of its own and may be called from any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace port::ra {

struct Credentials {
    std::string user;
    std::string token;
};

struct ProgressRow {
    uint32_t id = 0;
    uint32_t points = 0;
    bool unlocked = false;
    std::string title;
    std::string description;
    std::string badge;
};

struct Progress {
    std::string user;
    std::string state;
    std::vector<ProgressRow> rows;
};

inline constexpr size_t kAccountLimit = 8192;
inline constexpr size_t kProgressLimit = 1024 * 1024;
inline constexpr size_t kActivityLimit = 16384;
inline constexpr size_t kMaxProgressRows = 512;

// root/"retroachievements".
std::filesystem::path Folder(const std::filesystem::path& root);

// User 1..128 bytes, token 1..512 bytes, no control byte (below 0x20 or 0x7F).
bool Valid(const Credentials& credentials);

// The account of this game folder, when the file opens for the current user
// and holds valid credentials. Plain copies are wiped before release.
std::optional<Credentials> LoadCredentials(const std::filesystem::path& root);
// Protects and replaces account.dat; false (nothing written) for an empty root,
// invalid credentials or any failure, in which case the previous file stays.
// A read-only account.dat is made writable first, as signing out does.
bool SaveCredentials(const std::filesystem::path& root, const Credentials& credentials);
// What signing out did, and the words the page shows for it.
struct SignOut {
    bool signed_out = false;  // no token can be read from account.dat any more
    std::string message;
};
// Removes account.dat, first clearing its read-only mark (on the file alone,
// never through a link), since sync tools and copies from read-only media
// leave it so. When it still cannot be removed, its bytes are overwritten
// with zeros in place, which leaves no token to read. The message says what
// happened and, when something failed, why. Refused when "retroachievements"
// is a link, as a write there would be.
SignOut SignOutAccount(const std::filesystem::path& root);
// SignOutAccount(root).signed_out.
bool ForgetCredentials(const std::filesystem::path& root);

// progress.txt, all or nothing.
std::optional<Progress> LoadProgress(const std::filesystem::path& root);
// The parser behind LoadProgress, for text already read.
std::optional<Progress> ParseProgress(std::string_view text);
// activity.log as raw text; empty when missing, empty or over 16 KiB.
std::string ReadActivity(const std::filesystem::path& root);

// The whole of a regular file of at most maximum bytes, read as every file
// is (platform::read_regular_file: a FIFO or a device in its place is refused
// without waiting); otherwise empty.
std::string ReadBounded(const std::filesystem::path& path, size_t maximum);
// Replaces root/relative atomically, making the folders below root first.
// These files are the launcher's own: a link at the name is replaced itself,
// never written through, and a link (or anything but a folder) on the way
// below root refuses the write, so nothing outside root is ever written.
bool AtomicWrite(const std::filesystem::path& root, const std::filesystem::path& relative, std::string_view bytes);

}  // namespace port::ra
