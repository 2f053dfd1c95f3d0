// What the file rules (files.cpp, file_lock.cpp) ask of each system: the
// system calls alone, implemented in posix/files.cpp and win32/files.cpp.
// Every decision (bounds, the order of steps, what counts as a regular file)
// stays with the caller. For platform/ only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/files.h"

namespace platform::sys {

// An open file (POSIX: a descriptor; Windows: a handle), closed when dropped.
struct OpenFile {
    std::intptr_t native = -1;
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { close_native(native); }
    // Hands the file over; the caller closes it.
    std::intptr_t release() {
        const std::intptr_t n = native;
        native = -1;
        return n;
    }
};

// What an open file is, asked of the open file itself, so nothing can be
// swapped in at its name between the open and the look.
struct Facts {
    bool regular = false;  // bytes on a disk: no folder, FIFO, terminal, socket or other device
    bool reparse = false;  // Windows: a link or other reparse point, or marked a device
    std::uint64_t size = 0;
    std::uint32_t bits = 0;  // POSIX: the mode; Windows: the attributes (for the system's own calls)
};
// False when the system could not tell.
bool facts_of(const OpenFile& file, Facts& facts);

enum class Opened { ok, missing, refused };
// Opens path for reading, links followed, without waiting: a FIFO with no
// writer opens at once, and a terminal never becomes the launcher's.
Opened open_to_read(const std::filesystem::path& path, OpenFile& file);
// Up to size bytes at the file's position: how many, 0 at its end, -1 on an
// error. An interrupted read is retried.
std::ptrdiff_t read_some(const OpenFile& file, char* buffer, std::size_t size);

// What an own file is opened for.
enum class Access { attributes, write };
// Opens the entry at path itself: a link there is refused, never followed,
// and nothing at the name can hold the caller. why says what stood in the way.
bool open_own(const std::filesystem::path& path, Access access, OpenFile& file, FileRefusal& why);

// What lies at a name itself, a link not followed.
struct Entry {
    bool link = false;       // Windows: any reparse point
    bool regular = false;    // no folder or device (a link counts as neither)
    bool read_only = false;  // the read-only mark: Windows' attribute, POSIX the owner's missing write bit
};
enum class Looked { present, absent, unknown };
Looked look_at(const std::filesystem::path& path, Entry& entry);

// Clears the read-only mark of a file open_own opened for its attributes.
bool clear_read_only_mark(const OpenFile& file, const Facts& facts, FileRefusal& why);
// Writes bytes at the file's position and flushes them to the disk; why
// (told from path and facts) when that fails.
bool write_through(const OpenFile& file, std::string_view bytes, const std::filesystem::path& path,
                   const Facts& facts, FileRefusal& why);

// The atomic replace beneath replace_file: a temporary beside target (or
// beside what a link there ends at, as links says) written and flushed, then
// renamed over it. ready runs just before the rename; false from it gives up.
// On any failure target is untouched and the temporary gone.
bool replace_through_temporary(const std::filesystem::path& target, std::string_view bytes, Links links,
                               const std::function<bool()>& ready);

// Which file a name itself holds, a link not followed: the same device and
// inode (Windows: volume serial and file index) as stamp_of gives.
struct Identity {
    bool link = false;  // Windows: any reparse point
    std::uint64_t device = 0, inode = 0;
};
Looked identity_at(const std::filesystem::path& path, Identity& identity);

enum class Removed { removed, absent, refused };
// Removes the name itself (a link, never what it points at); why when refused.
Removed remove_name(const std::filesystem::path& path, FileRefusal& why);

}  // namespace platform::sys
