// The rules of reading and changing files, the same on every system: how far
// a read goes, what counts as a regular file, and in what order an own file
// is looked at, opened and changed; the replace's steps, own folders and the
// sweep of leftovers. The system calls beneath are in
// posix/files.cpp and win32/files.cpp (sys_files.h).
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

#include "platform/sys_files.h"
#include "platform/temporary_names.h"

namespace fs = std::filesystem;

namespace platform {
namespace test_hooks {
bool (*before_rename)() = nullptr;
bool (*held_elsewhere)() = nullptr;
}  // namespace test_hooks

namespace {

// Opens path for reading when it names a regular file. The kind is taken
// from the open file, so nothing can be swapped in between a look and the
// open; a folder, FIFO or device is refused before a byte of it is read.
ReadStatus open_regular(const fs::path& path, sys::OpenFile& file, sys::Facts& facts) {
    switch (sys::open_to_read(path, file)) {
        case sys::Opened::missing: return ReadStatus::missing;
        case sys::Opened::refused: return ReadStatus::unreadable;
        case sys::Opened::ok: break;
    }
    if (!sys::facts_of(file, facts) || !facts.regular) return ReadStatus::unreadable;
    return ReadStatus::ok;
}

// Appends up to limit bytes; more_than_limit tells whether the file had more.
bool read_up_to(const sys::OpenFile& file, std::size_t limit, std::string& bytes, bool& more_than_limit) {
    more_than_limit = false;
    char buf[65536];
    for (;;) {
        // One byte past the limit is asked for, to tell "exactly the limit" from "more".
        const std::size_t room = limit - bytes.size() + 1;
        const std::ptrdiff_t n = sys::read_some(file, buf, std::min(sizeof buf, room));
        if (n < 0) return false;
        if (n == 0) return true;
        const std::size_t got = static_cast<std::size_t>(n);
        if (bytes.size() + got > limit) {
            bytes.append(buf, limit - bytes.size());
            more_than_limit = true;
            return true;
        }
        bytes.append(buf, got);
    }
}

// The regular file at path itself, when it is one and no link (Windows: no
// reparse point of any kind).
bool open_own_file(const fs::path& path, sys::Access access, sys::OpenFile& file, sys::Facts& facts,
                   FileRefusal& why) {
    if (!sys::open_own(path, access, file, why)) return false;
    if (!sys::facts_of(file, facts) || !facts.regular || facts.reparse) {
        why = FileRefusal::not_a_file;
        return false;
    }
    return true;
}

}  // namespace

namespace sys {
namespace {

// ASCII text in the system's own kind of characters.
NativeName native(const std::string& ascii) { return NativeName(ascii.begin(), ascii.end()); }

// What marks a temporary as this launcher's own: no editor, backup tool or
// player names a file "<name>.lanternfield-<16 hex>-<8 hex>.tmp" by chance.
constexpr const char* kMarker = ".lanternfield-";
constexpr std::size_t kClockDigits = 16, kCounterDigits = 8;

std::string hex(unsigned long long value, std::size_t digits) {
    std::string out(digits, '0');
    for (std::size_t i = digits; i-- > 0; value >>= 4) out[i] = "0123456789abcdef"[value & 0xF];
    return out;
}

bool lower_hex(const NativeName& s, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        const auto c = s[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

NativeName temporary_name(const NativeName& target) {
    static std::atomic<unsigned long long> counter{0};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    std::string suffix = kMarker;
    suffix += hex(static_cast<unsigned long long>(ns), kClockDigits);
    suffix += '-';
    suffix += hex(++counter, kCounterDigits);
    suffix += ".tmp";
    return target + native(suffix);
}

// Exactly the shape temporary_name gives, and nothing looser: the sweep
// deletes what this accepts, and a player's own file must never qualify.
bool temporary_of(const NativeName& candidate, const NativeName& name) {
    const NativeName head = name + native(kMarker), tail = native(".tmp");
    if (candidate.size() != head.size() + kClockDigits + 1 + kCounterDigits + tail.size()) return false;
    if (candidate.compare(0, head.size(), head) != 0) return false;
    const std::size_t clock = head.size(), dash = clock + kClockDigits, count = dash + 1;
    return lower_hex(candidate, clock, kClockDigits) && candidate[dash] == '-' &&
           lower_hex(candidate, count, kCounterDigits) &&
           candidate.compare(count + kCounterDigits, tail.size(), tail) == 0;
}

}  // namespace sys

namespace {

bool before_rename_allows() { return !test_hooks::before_rename || test_hooks::before_rename(); }

// Whether the name itself still holds the file that was read (read: none
// when the name was free then), and is no link.
bool still_the_file_read(const fs::path& target, const std::optional<FileStamp>& read) {
    sys::Identity at;
    switch (sys::identity_at(target, at)) {
        case sys::Looked::absent: return !read;
        case sys::Looked::unknown: return false;
        case sys::Looked::present: break;
    }
    return read && !at.link && at.device == read->device && at.inode == read->inode;
}

// The bytes in a new temporary beside the target, flushed and closed; the
// temporary gone again when any of it fails.
bool write_temporary(const fs::path& temp, const sys::OldFile& old, std::string_view bytes) {
    sys::OpenFile file;
    if (!sys::create_temporary(temp, old, file)) return false;
    FileRefusal ignored;
    bool ok = sys::write_through(file, bytes, temp, old.facts, ignored);
    ok = sys::close_file(file) && ok;
    if (!ok) sys::remove_name(temp, ignored);
    return ok;
}

// The atomic replace beneath replace_file: a temporary beside target (or
// beside what a link there ends at, as links says) written and flushed, then
// renamed over it. ready runs just before the rename; false from it gives up.
// A patient rename waits a moment for a file another program holds; why is
// in_use when one was held at the last try, other for any other failure. On
// any failure target is untouched and the temporary gone.
bool replace_through_temporary(const fs::path& requested, std::string_view bytes, Links links, bool patient,
                               const std::function<bool()>& ready, FileRefusal& why) {
    why = FileRefusal::other;
    const fs::path target = sys::replace_target(requested, links);
    sys::OldFile old;
    if (!sys::may_replace(target, old)) return false;
    const fs::path temp(sys::temporary_name(target.native()));
    if (!write_temporary(temp, old, bytes)) return false;
    bool busy = false;
    if (!ready() || !sys::rename_over(temp, target, patient, busy)) {
        FileRefusal ignored;
        sys::remove_name(temp, ignored);
        why = busy ? FileRefusal::in_use : FileRefusal::other;
        return false;
    }
    sys::flush_folder(target.has_parent_path() ? target.parent_path() : fs::path("."));
    why = FileRefusal::none;
    return true;
}

// Whether a replace that may not wait finds the file held elsewhere (a test's stand-in).
bool held_for_test(FileRefusal& why) {
    if (!test_hooks::held_elsewhere || !test_hooks::held_elsewhere()) return false;
    why = FileRefusal::in_use;
    return true;
}

// Asked before the temporary is made and again after it is flushed, at the
// last moment before the rename. The rename replaces the name itself, so
// even a link swapped in after the last look is replaced, never written
// through.
bool replace_read(const fs::path& target, std::string_view bytes, const std::optional<FileStamp>& read,
                  bool patient, FileRefusal& why) {
    why = FileRefusal::other;
    if (!still_the_file_read(target, read)) return false;
    return replace_through_temporary(target, bytes, Links::replace, patient, [&] {
        return before_rename_allows() && still_the_file_read(target, read);
    }, why);
}

}  // namespace

bool replace_file(const fs::path& target, std::string_view bytes, Links links) {
    FileRefusal why = FileRefusal::none;
    return replace_through_temporary(target, bytes, links, true, before_rename_allows, why);
}

bool replace_file_now(const fs::path& target, std::string_view bytes, Links links, FileRefusal& why) {
    why = FileRefusal::none;
    if (held_for_test(why)) return false;
    return replace_through_temporary(target, bytes, links, false, before_rename_allows, why);
}

// Whatever stood at the name gives way to the new file through the rename
// and is never opened itself; its target, if a link, is left as it was.
std::intptr_t create_fresh_file(const fs::path& path) {
    const fs::path name = sys::fresh_target(path);
    if (name.empty()) return -1;
    const fs::path temp(sys::temporary_name(name.native()));
    sys::OpenFile file;
    if (!sys::create_fresh_temporary(temp, file)) return -1;
    bool busy = false;
    if (!sys::rename_over(temp, name, false, busy)) {
        sys::close_file(file);
        FileRefusal ignored;
        sys::remove_name(temp, ignored);
        return -1;
    }
    return file.release();
}

bool make_own_folders(const fs::path& root, const fs::path& relative) {
    if (root.empty() || relative.has_root_path()) return false;
    fs::path at;
    if (!sys::make_root_folders(root, at)) return false;
    for (const fs::path& part : relative) {
        if (part.empty() || part == "." || part == "..") return false;
        at /= part;
        if (!sys::make_own_folder(at)) return false;
    }
    return true;
}

// Leftovers of replaces cut short (the temporaries' names tell them), old
// enough that no replace still writes them, beside where the target's links end.
void remove_stale_temporaries(const fs::path& requested, std::chrono::seconds min_age) {
    const fs::path target = sys::replace_target(requested, Links::follow);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const auto name = target.filename().native();
    const auto cutoff = std::chrono::system_clock::now() - min_age;
    const std::int64_t cutoff_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(cutoff.time_since_epoch()).count();
    sys::list_folder(folder, [&](const sys::Listed& entry) {
        if (!entry.regular || entry.modified_ns >= cutoff_ns || !sys::temporary_of(entry.name, name)) return;
        FileRefusal ignored;
        sys::remove_name(folder / entry.name, ignored);
    });
}

bool save_player_file(const fs::path& root, const fs::path& relative, std::string_view bytes) {
    if (root.empty() || !relative.has_filename() || !make_own_folders(root, relative.parent_path())) return false;
    return replace_file(root / relative, bytes, Links::replace);
}

bool replace_read_file(const fs::path& target, std::string_view bytes, const std::optional<FileStamp>& read) {
    FileRefusal why = FileRefusal::none;
    return replace_read(target, bytes, read, true, why);
}

bool replace_read_file_now(const fs::path& target, std::string_view bytes, const std::optional<FileStamp>& read,
                           FileRefusal& why) {
    why = FileRefusal::none;
    if (held_for_test(why)) return false;
    return replace_read(target, bytes, read, false, why);
}

ReadStatus read_regular_file(const fs::path& path, std::size_t max_bytes, std::string& bytes) {
    bytes.clear();
    sys::OpenFile file;
    sys::Facts facts;
    if (const ReadStatus opened = open_regular(path, file, facts); opened != ReadStatus::ok) return opened;
    // A sparse file of gigabytes is turned away before a byte of it is read.
    if (facts.size > max_bytes) return ReadStatus::too_large;
    bytes.reserve(static_cast<std::size_t>(facts.size));
    bool more = false;
    if (!read_up_to(file, max_bytes, bytes, more)) {
        bytes.clear();
        return ReadStatus::unreadable;
    }
    // A file that grows while it is read is held to the same bound.
    if (more) {
        bytes.clear();
        return ReadStatus::too_large;
    }
    return ReadStatus::ok;
}

ReadStatus read_file_head(const fs::path& path, std::size_t max_bytes, std::string& bytes) {
    bytes.clear();
    sys::OpenFile file;
    sys::Facts facts;
    if (const ReadStatus opened = open_regular(path, file, facts); opened != ReadStatus::ok) return opened;
    bool more = false;
    if (!read_up_to(file, max_bytes, bytes, more)) {
        bytes.clear();
        return ReadStatus::unreadable;
    }
    return ReadStatus::ok;
}

bool clear_read_only(const fs::path& path, FileRefusal& why) {
    why = FileRefusal::none;
    sys::Entry entry;
    switch (sys::look_at(path, entry)) {
        case sys::Looked::absent: return true;
        case sys::Looked::unknown: return false;
        case sys::Looked::present: break;
    }
    // A link is never followed, so nothing of it is there to clear.
    if (entry.link || !entry.read_only) return true;
    if (!entry.regular) {
        why = FileRefusal::not_a_file;
        return false;
    }
    sys::OpenFile file;
    sys::Facts facts;
    if (!open_own_file(path, sys::Access::attributes, file, facts, why)) return false;
    return sys::clear_read_only_mark(file, facts, why);
}

bool remove_file(const fs::path& path, FileRefusal& why) {
    why = FileRefusal::none;
    // A name that was free already is as good as removed.
    return sys::remove_name(path, why) != sys::Removed::refused;
}

bool zero_file(const fs::path& path, std::size_t max_bytes, FileRefusal& why) {
    why = FileRefusal::none;
    sys::OpenFile file;
    sys::Facts facts;
    if (!open_own_file(path, sys::Access::write, file, facts, why)) return false;
    const std::string zeros(static_cast<std::size_t>(std::min<std::uint64_t>(facts.size, max_bytes)), '\0');
    return sys::write_through(file, zeros, path, facts, why);
}

}  // namespace platform
