// POSIX files: the system calls beneath the rules in files.cpp (sys_files.h),
// the replace's steps among them (a sibling temporary, fsync, rename, fsync
// of the folder), and file stamps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/error_words.h"
#include "platform/files.h"
#include "platform/posix/fd.h"
#include "platform/posix/sys_unix.h"
#include "platform/sys_files.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

using posix::Fd;

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The file a chain of symbolic links ends at (which need not exist). A
// settings file kept as a link into a synced folder must stay a link, so the
// replace happens where the link points.
fs::path resolve_links(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        const fs::path link = fs::read_symlink(path, ec);
        if (ec) return path;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return path;
}

}  // namespace

namespace sys {

fs::path replace_target(const fs::path& requested, Links links) {
    return links == Links::follow ? resolve_links(requested) : requested;
}

// rename() replaces the name it is given, so with Links::replace a link
// there simply gives way, and the file it named is neither read nor written.
bool may_replace(const fs::path& target, OldFile& old) {
    struct stat st {};
    old.exists = ::lstat(target.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
    if (!old.exists) return true;
    old.facts.regular = S_ISREG(st.st_mode);
    old.facts.bits = static_cast<std::uint32_t>(st.st_mode);
    old.owner = static_cast<std::uint32_t>(st.st_uid);
    old.group = static_cast<std::uint32_t>(st.st_gid);
    return old.facts.regular && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
}

// Keeps the old file's permissions and, where allowed, its owner, so a
// settings file shared with the game stays shared (and one sudo run does
// not leave it owned by root).
bool create_temporary(const fs::path& temp, const OldFile& old, OpenFile& file) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    file.native = fd;
    if (!old.exists) {
        ::fchmod(fd, 0644);
        return true;
    }
    ::fchmod(fd, old.facts.bits & 07777);
    if (old.owner != ::geteuid() || old.group != ::getegid())
        if (::fchown(fd, uid_t(old.owner), gid_t(old.group)) != 0) { /* not ours to give away: keep ours */ }
    return true;
}

fs::path fresh_target(const fs::path& path) { return path; }

// O_EXCL never follows a link.
bool create_fresh_temporary(const fs::path& temp, OpenFile& file) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
    if (fd < 0) return false;
    file.native = fd;
    return true;
}

bool close_file(OpenFile& file) { return ::close(int(file.release())) == 0; }

bool rename_over(const fs::path& from, const fs::path& to, bool /*patient: nothing is held here as Windows holds files*/,
                 bool& busy) {
    busy = false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// A rename lasts once the folder that records it is on the disk.
void flush_folder(const fs::path& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) ::fsync(dir.fd);
}

bool make_root_folders(const fs::path& root, fs::path& at) {
    std::error_code ec;
    fs::create_directories(root, ec);
    struct stat st {};
    if (ec || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    at = root;
    return true;
}

// lstat: a link to a folder is refused like a file, whatever it points at.
bool make_own_folder(const fs::path& at) {
    if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(at.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void list_folder(const fs::path& folder, const std::function<void(const Listed&)>& each) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        Listed entry;
        entry.name = it->path().filename().native();
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        entry.regular = S_ISREG(st.st_mode);
        entry.modified_ns = posix::modified_ns(st);
        each(entry);
    }
}

}  // namespace sys

void close_native(std::intptr_t native) {
    if (native >= 0) ::close(int(native));
}

std::optional<FileStamp> stamp_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileStamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.modified_ns = posix::modified_ns(st);
    return s;
}

namespace {

FileRefusal refusal_of(int error, const fs::path& path) {
    switch (error) {
        case EACCES:
        case EPERM: {
            // Removing or renaming is the folder's business on POSIX.
            const fs::path folder = path.has_parent_path() ? path.parent_path() : ".";
            return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ? FileRefusal::read_only_folder
                                                                                      : FileRefusal::no_permission;
        }
        case EROFS: return FileRefusal::read_only_disk;
        case EBUSY:
        case ETXTBSY: return FileRefusal::in_use;
        case EISDIR:
        case ELOOP:
        case ENXIO:
        case ENODEV: return FileRefusal::not_a_file;
        default: return FileRefusal::other;
    }
}

int fd_of(const sys::OpenFile& file) { return static_cast<int>(file.native); }

}  // namespace

namespace sys {

bool facts_of(const OpenFile& file, Facts& facts) {
    struct stat st {};
    if (::fstat(fd_of(file), &st) != 0) return false;
    facts.regular = S_ISREG(st.st_mode);
    facts.reparse = false;
    facts.size = static_cast<std::uint64_t>(st.st_size);
    facts.bits = static_cast<std::uint32_t>(st.st_mode);
    return true;
}

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer, O_NOCTTY
// keeps a terminal from becoming ours.
Opened open_to_read(const fs::path& path, OpenFile& file) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Opened::missing : Opened::refused;
    file.native = fd;
    return Opened::ok;
}

std::ptrdiff_t read_some(const OpenFile& file, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_of(file), buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// O_NOFOLLOW: a link is refused, not followed; O_NONBLOCK: a FIFO cannot
// hold the caller.
bool open_own(const fs::path& path, Access access, OpenFile& file, FileRefusal& why) {
    const int mode = access == Access::write ? O_WRONLY : O_RDONLY;
    int fd;
    do {
        fd = ::open(path.c_str(), mode | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = errno == EACCES || errno == EPERM ? FileRefusal::no_permission : refusal_of(errno, path);
        return false;
    }
    file.native = fd;
    return true;
}

Looked identity_at(const fs::path& path, Identity& identity) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Looked::absent : Looked::unknown;
    identity.link = S_ISLNK(st.st_mode);
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    return Looked::present;
}

Looked look_at(const fs::path& path, Entry& entry) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Looked::absent : Looked::unknown;
    entry.link = S_ISLNK(st.st_mode);
    entry.regular = S_ISREG(st.st_mode);
    entry.read_only = !(st.st_mode & S_IWUSR);
    return Looked::present;
}

bool clear_read_only_mark(const OpenFile& file, const Facts& facts, FileRefusal& why) {
    if (::fchmod(fd_of(file), (facts.bits & 07777) | S_IWUSR) != 0) {
        why = errno == EROFS ? FileRefusal::read_only_disk : FileRefusal::read_only;
        return false;
    }
    return true;
}

bool write_through(const OpenFile& file, std::string_view bytes, const fs::path& path, const Facts&,
                   FileRefusal& why) {
    if (!write_all(fd_of(file), bytes) || ::fsync(fd_of(file)) != 0) {
        why = refusal_of(errno, path);
        return false;
    }
    return true;
}

Removed remove_name(const fs::path& path, FileRefusal& why) {
    if (::unlink(path.c_str()) == 0) return Removed::removed;
    if (errno == ENOENT) return Removed::absent;
    why = refusal_of(errno, path);
    return Removed::refused;
}

}  // namespace sys

std::string error_text(const std::error_code& error) {
    return error_words::with_code(error_words::for_errno(error.value()), error.value());
}

}  // namespace platform
