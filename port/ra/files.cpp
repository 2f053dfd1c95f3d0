// Reading and writing the achievements files: bounded reads, an all-or-nothing
// progress parser, and the account sealed by the platform's protected store.
#include "port/ra/files.h"

#include <system_error>

#include "platform/files.h"
#include "platform/protected_store.h"

namespace port::ra {
namespace fs = std::filesystem;

namespace {

constexpr const char* kProgressHeader = "SATURN-RA-PROGRESS-1";

bool PrintableBytes(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// Plain ASCII names, kept as char arrays so a path is made from them as from any literal.
constexpr char kFolderName[] = "retroachievements";
constexpr char kAccountName[] = "account.dat";

// Seals plain and replaces root/relative with the result. plain is wiped
// whether or not that worked, so no caller keeps the clear text by accident.
bool ProtectAndWrite(const fs::path& root, const fs::path& relative, std::string& plain) {
    std::optional<std::string> sealed = platform::protect(plain);
    platform::wipe(plain);
    return sealed && AtomicWrite(root, relative, *sealed);
}

// The plain bytes of a sealed file, or empty. The caller wipes the result.
std::string ReadAndUnprotect(const fs::path& path, size_t maximum) {
    const std::string sealed = ReadBounded(path, maximum);
    if (sealed.empty()) return {};
    std::optional<std::string> plain = platform::unprotect(sealed);
    if (!plain) return {};
    return std::move(*plain);
}

// Whitespace-separated items of the progress file, read front to back.
class Items {
public:
    explicit Items(std::string_view text) : text(text) {}

    bool Word(std::string_view& word) {
        SkipSpace();
        const size_t start = at;
        while (at < text.size() && !IsSpace(text[at])) ++at;
        word = text.substr(start, at - start);
        return !word.empty();
    }

    bool Number(uint32_t& value) {
        std::string_view word;
        if (!Word(word) || word.size() > 10) return false;
        uint64_t n = 0;
        for (char c : word) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + static_cast<uint64_t>(c - '0');
        }
        if (n > UINT32_MAX) return false;
        value = static_cast<uint32_t>(n);
        return true;
    }

    // "..." with \" and \\ inside; a backslash before anything else is kept
    // as the character it precedes, as the writer never produces one.
    bool Quoted(std::string& out) {
        SkipSpace();
        if (at >= text.size() || text[at] != '"') return false;
        ++at;
        out.clear();
        while (at < text.size()) {
            const char c = text[at++];
            if (c == '"') return true;
            if (c == '\\') {
                if (at >= text.size()) return false;
                out.push_back(text[at++]);
            } else {
                out.push_back(c);
            }
        }
        return false;
    }

    bool AtEnd() {
        SkipSpace();
        return at == text.size();
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    void SkipSpace() {
        while (at < text.size() && IsSpace(text[at])) ++at;
    }

    std::string_view text;
    size_t at = 0;
};

}  // namespace

fs::path Folder(const fs::path& root) { return root / kFolderName; }

bool Valid(const Credentials& credentials) {
    return !credentials.user.empty() && credentials.user.size() <= 128 && !credentials.token.empty() &&
           credentials.token.size() <= 512 && PrintableBytes(credentials.user) && PrintableBytes(credentials.token);
}

std::optional<Credentials> LoadCredentials(const fs::path& root) {
    if (root.empty()) return std::nullopt;
    std::string plain = ReadAndUnprotect(Folder(root) / kAccountName, kAccountLimit);
    const size_t zero = plain.find('\0');
    if (zero == std::string::npos) {
        platform::wipe(plain);
        return std::nullopt;
    }
    Credentials credentials{plain.substr(0, zero), plain.substr(zero + 1)};
    platform::wipe(plain);
    if (!Valid(credentials)) {
        platform::wipe(credentials.token);
        return std::nullopt;
    }
    return credentials;
}

bool SaveCredentials(const fs::path& root, const Credentials& credentials) {
    if (root.empty() || !Valid(credentials)) return false;
    // The replace refuses a read-only target, as writing it in place would;
    // for the launcher's own account file the mark is only in the way. The
    // folder is checked first, so the mark is never cleared through a link.
    platform::FileRefusal why{};
    if (!platform::make_own_folders(root, kFolderName) ||
        !platform::clear_read_only(Folder(root) / kAccountName, why))
        return false;
    std::string plain;
    plain.reserve(credentials.user.size() + 1 + credentials.token.size());
    plain.append(credentials.user).push_back('\0');
    plain.append(credentials.token);
    return ProtectAndWrite(root, fs::path(kFolderName) / kAccountName, plain);
}

namespace {

std::string Words(platform::FileRefusal why) {
    switch (why) {
        case platform::FileRefusal::none: return "";
        case platform::FileRefusal::no_permission: return "no tienes permiso para cambiarlo";
        case platform::FileRefusal::read_only: return "es de solo lectura y no se pudo cambiar";
        case platform::FileRefusal::read_only_folder: return "su carpeta «retroachievements» es de solo lectura";
        case platform::FileRefusal::in_use: return "otro programa lo tiene abierto";
        case platform::FileRefusal::read_only_disk: return "el disco es de solo lectura";
        case platform::FileRefusal::not_a_file: return "no es un archivo normal";
        case platform::FileRefusal::other: return "el sistema no lo permitió";
    }
    return "";
}

}  // namespace

SignOut SignOutAccount(const fs::path& root) {
    constexpr const char* kFailed = "No se pudo cerrar la sesión";
    if (root.empty()) return {false, kFailed};
    std::error_code ec;
    // Through a linked folder the removal would reach a file outside root.
    const fs::file_status folder = fs::symlink_status(Folder(root), ec);
    if (fs::is_symlink(folder))
        return {false, std::string(kFailed) + ": la carpeta «retroachievements» es un enlace a otro sitio."};
    const fs::path account = Folder(root) / kAccountName;
    platform::FileRefusal cleared{}, removed{}, zeroed{};
    platform::clear_read_only(account, cleared);
    if (platform::remove_file(account, removed)) return {true, "Sesión cerrada"};
    // A read-only mark that would not clear is the likelier story than what
    // the removal alone reports.
    const platform::FileRefusal why = cleared != platform::FileRefusal::none ? cleared : removed;
    if (platform::zero_file(account, kAccountLimit, zeroed))
        return {true, "Sesión cerrada. No se pudo borrar account.dat (" + Words(why) +
                          "), así que se sobrescribió con ceros: ya no guarda el token."};
    return {false, std::string(kFailed) + ": no se pudo borrar account.dat (" + Words(why) +
                       ") ni sobrescribirlo. Bórralo a mano en la carpeta «retroachievements»."};
}

bool ForgetCredentials(const fs::path& root) { return SignOutAccount(root).signed_out; }

std::optional<Progress> ParseProgress(std::string_view text) {
    Items items(text);
    std::string_view header;
    if (!items.Word(header) || header != kProgressHeader) return std::nullopt;
    Progress progress;
    uint32_t count = 0;
    if (!items.Quoted(progress.user) || !items.Quoted(progress.state) || !items.Number(count) ||
        count > kMaxProgressRows)
        return std::nullopt;
    progress.rows.resize(count);
    for (ProgressRow& row : progress.rows) {
        uint32_t unlocked = 0;
        if (!items.Number(row.id) || row.id == 0 || !items.Number(row.points) || !items.Number(unlocked) ||
            unlocked > 1 || !items.Quoted(row.title) || !items.Quoted(row.description) || !items.Quoted(row.badge))
            return std::nullopt;
        row.unlocked = unlocked == 1;
    }
    if (!items.AtEnd()) return std::nullopt;
    return progress;
}

std::optional<Progress> LoadProgress(const fs::path& root) {
    if (root.empty()) return std::nullopt;
    const std::string text = ReadBounded(Folder(root) / "progress.txt", kProgressLimit);
    if (text.empty()) return std::nullopt;
    return ParseProgress(text);
}

std::string ReadActivity(const fs::path& root) {
    if (root.empty()) return {};
    return ReadBounded(Folder(root) / "activity.log", kActivityLimit);
}

std::string ReadBounded(const fs::path& path, size_t maximum) {
    std::string bytes;
    if (platform::read_regular_file(path, maximum, bytes) != platform::ReadStatus::ok) return {};
    return bytes;
}

bool AtomicWrite(const fs::path& root, const fs::path& relative, std::string_view bytes) {
    return platform::save_player_file(root, relative, bytes);
}

}  // namespace port::ra
