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
bool SaveCredentials(const std::filesystem::path& root, const Credentials& credentials);
// Removes account.dat; true when it is gone (or was never there). Refused
// (false) when "retroachievements" is a link, as a write there would be.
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
