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

// The steps of the atomic replace beneath replace_file (files.cpp keeps
// their order): where the bytes go, whether what stands there may be
// replaced, a temporary beside it, the rename over it, the folder flushed.

// The name a replace writes: with Links::follow where a chain of links ends
// (so the link survives; a link that ends nowhere is itself the file), with
// Links::replace the name itself, each in the form the system's calls take.
std::filesystem::path replace_target(const std::filesystem::path& requested, Links links);

// What stood at a replace's target, for the temporary to copy (POSIX: its
// mode and owner). A link at the name counts as nothing there.
struct OldFile {
    bool exists = false;
    Facts facts;
    std::uint32_t owner = 0, group = 0;
};
// False when an in-place write would be refused too: a folder or device at
// the name, or a file marked read-only (POSIX: not writable by us).
bool may_replace(const std::filesystem::path& target, OldFile& old);
// A new file at temp, never one already there, with what old says it keeps.
bool create_temporary(const std::filesystem::path& temp, const OldFile& old, OpenFile& file);
// Closes the file; false when what was written may not have reached the disk.
bool close_file(OpenFile& file);
// Renames from over to, replacing the name itself. A patient rename waits a
// moment for a file another program holds (Windows); busy says one was held
// at the last try.
bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to, bool patient, bool& busy);
// Makes a rename in folder last through a power cut, where the system needs
// more than the rename's own write-through.
void flush_folder(const std::filesystem::path& folder);

// The steps of create_fresh_file: the name in the system's form, or empty
// when what stands there may not give way (Windows: a link, junction,
// folder or device); then a new temporary, never one already there, that a
// start may hand to a child (Windows: inheritable, given only through a
// start's list), renamed over the name.
std::filesystem::path fresh_target(const std::filesystem::path& path);
bool create_fresh_temporary(const std::filesystem::path& temp, OpenFile& file);

// The steps of make_own_folders: root with its missing parents (links on
// the way followed), named in at as the system's calls take it; then each
// folder below made as a real folder, a link or file in the way refused.
bool make_root_folders(const std::filesystem::path& root, std::filesystem::path& at);
bool make_own_folder(const std::filesystem::path& at);

// One entry of a folder, for the sweep of leftover temporaries.
struct Listed {
    std::filesystem::path::string_type name;
    bool regular = false;  // a file on a disk: no folder, link, reparse point or device
    std::int64_t modified_ns = 0;  // nanoseconds since 1970
};
void list_folder(const std::filesystem::path& folder, const std::function<void(const Listed&)>& each);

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
