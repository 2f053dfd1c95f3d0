// POSIX file sharing: atomic replace (sibling temporary, fsync, rename, fsync
// of the folder), file stamps, the sweep of leftovers, and the system calls
// beneath the rules in files.cpp (sys_files.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/error_words.h"
#include "platform/files.h"
#include "platform/posix/fd.h"
#include "platform/sys_files.h"
#include "platform/temporary_names.h"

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

bool sys::replace_through_temporary(const fs::path& requested, std::string_view bytes, Links links,
                                    const std::function<bool()>& ready) {
    const fs::path target = links == Links::follow ? resolve_links(requested) : requested;
    struct stat old {};
    // rename() replaces the name it is given, so with Links::replace a link
    // there simply gives way, and the file it named is neither read nor written.
    const bool exists = ::lstat(target.c_str(), &old) == 0 && !S_ISLNK(old.st_mode);
    // What an in-place write would have refused stays refused.
    if (exists && (!S_ISREG(old.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
        return false;

    const fs::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string temp = sys::temporary_name(target.native());
    Fd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.fd < 0) return false;

    // Keep the old file's permissions and, where allowed, its owner, so a
    // settings file shared with the game stays shared (and one sudo run does
    // not leave it owned by root).
    if (exists) {
        ::fchmod(file.fd, old.st_mode & 07777);
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            if (::fchown(file.fd, old.st_uid, old.st_gid) != 0) { /* not ours to give away: keep ours */ }
    } else {
        ::fchmod(file.fd, 0644);
    }

    bool ok = write_all(file.fd, bytes) && ::fsync(file.fd) == 0;
    ok = ::close(file.fd) == 0 && ok;
    file.fd = -1;
    if (ok && !ready()) ok = false;
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) ::fsync(dir.fd);
    return true;
}

std::intptr_t create_fresh_file(const fs::path& path) {
    // O_EXCL never follows a link, and rename() replaces the name itself:
    // whatever stood there is dropped, its target (if any) left as it was.
    const std::string temp = sys::temporary_name(path.native());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
    if (fd < 0) return -1;
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

void close_native(std::intptr_t native) {
    if (native >= 0) ::close(int(native));
}

bool make_own_folders(const fs::path& root, const fs::path& relative) {
    if (root.empty() || relative.has_root_path()) return false;
    std::error_code ec;
    fs::create_directories(root, ec);
    struct stat st {};
    if (ec || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    fs::path at = root;
    for (const fs::path& part : relative) {
        if (part.empty() || part == "." || part == "..") return false;
        at /= part;
        if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) return false;
        // lstat: a link to a folder is refused like a file, whatever it points at.
        if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

std::optional<FileStamp> stamp_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileStamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

void remove_stale_temporaries(const fs::path& requested, std::chrono::seconds min_age) {
    const fs::path target = resolve_links(requested);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string name = target.filename().string();
    const auto cutoff = std::chrono::system_clock::now() - min_age;
    const std::int64_t cutoff_s = std::chrono::duration_cast<std::chrono::seconds>(cutoff.time_since_epoch()).count();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path candidate = it->path();
        const std::string candidate_name = candidate.filename().string();
        if (!sys::temporary_of(candidate_name, name)) continue;
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_mtim.tv_sec < cutoff_s) ::unlink(candidate.c_str());
    }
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
