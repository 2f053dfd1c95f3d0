// Files that other programs share with the launcher: replacing one so that
// readers see either the old or the new content, never a torn one, whatever
// happens mid-way (crash, full disk, power cut); noticing that another program
// changed one; reading one within bounds, whatever lies in its place; and
// sweeping up what an interrupted replace left behind.
// Any thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// What replace_file does with a symbolic link at the name it is given.
enum class Links {
    // The link survives and the file it ends at gets the new bytes: a player
    // may keep a settings file elsewhere on purpose.
    follow,
    // The name itself becomes a regular file with the new bytes; whatever a
    // link there pointed at, existing or not, is never touched. For files that
    // are the launcher's own and have no business pointing elsewhere.
    replace,
};

// Writes bytes to a temporary file ("<name>.lanternfield-<id>.tmp")
// beside the file target names, flushes it to disk, renames it over that file
// and syncs the folder. A symbolic link is treated as links says. A file that
// exists but that the user may not write, or that is not a regular file, is
// refused, as writing it in place would be. On failure the file is untouched
// and no temporary file is left behind. The folder must exist.
bool replace_file(const std::filesystem::path& target, std::string_view bytes, Links links = Links::follow);

// On Windows another program (an antivirus, a cloud-drive client, an editor)
// may hold a file open without letting it be replaced. replace_file waits
// for it for about a second, for callers that may wait. replace_file_now,
// for the main thread, never waits: a held file fails at once with why
// in_use, and the caller tries again on its own clock. Otherwise the same.
enum class FileRefusal;
bool replace_file_now(const std::filesystem::path& target, std::string_view bytes, Links links, FileRefusal& why);

// A new, empty regular file at path for another program's output (a log) or
// a write probe. It is made beside path under a temporary name and renamed
// over it, so whatever stood at the name (a symbolic link, dangling or into
// another folder, a FIFO, a device, a file with other hard links) gives way
// and is never opened, read or written. On Windows a reparse point at the
// name is refused instead. The descriptor (Windows: a handle, inheritable
// only through a start's explicit list) belongs to the caller, who closes it
// with close_native; -1 when no file could be made (the name is a folder,
// the folder cannot be written).
std::intptr_t create_fresh_file(const std::filesystem::path& path);
void close_native(std::intptr_t native);

// Makes sure root/relative is a folder reached without leaving root: root is
// created with its parents as needed (the player chose it, links and all);
// below it every part of relative must be a real folder, made when missing,
// and never a symbolic link (on Windows, any reparse point) or anything else.
// False when something on the way is refused or cannot be made.
bool make_own_folders(const std::filesystem::path& root, const std::filesystem::path& relative);

// The one door for a file in a player's folder: root/relative saved whole
// or not at all, never through a link. Its folders below root are made as
// make_own_folders makes them, then the bytes replace the name itself
// (replace_file with Links::replace). False when anything was refused or failed.
bool save_player_file(const std::filesystem::path& root, const std::filesystem::path& relative,
                      std::string_view bytes);

// What tells one version of a file from another: identity, size and the
// modification time. Two equal stamps mean nothing changed as far as the
// file system can tell.
struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0;  // nanoseconds since 1970 on every system, as std::chrono::system_clock counts
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file path names (links followed); nothing when it does not exist.
std::optional<FileStamp> stamp_of(const std::filesystem::path& path);

// replace_file for a file that was read first and is written back edited (a
// settings file): the name itself must still hold the very file that was
// read, never a link, up to the moment of the rename. read is that file's
// stamp (stamp_of when it was read), or nothing when the name was free and
// must still be. Otherwise nothing is written and the answer is false: a
// file swapped in between the read and the write, or a link at the name, is
// neither written over nor written through.
bool replace_read_file(const std::filesystem::path& target, std::string_view bytes,
                       const std::optional<FileStamp>& read);
// The same for the main thread, never waiting for a held file (see
// replace_file_now); why says what stood in the way.
bool replace_read_file_now(const std::filesystem::path& target, std::string_view bytes,
                           const std::optional<FileStamp>& read, FileRefusal& why);

enum class ReadStatus { ok, missing, unreadable, too_large };

// Every file the launcher reads comes through these two, so that nothing put
// in a file's place can hold the main thread or flood it: the file is opened
// without waiting (a FIFO with no writer, a device or a folder is refused at
// once as unreadable, never read) and at most max_bytes of it are kept. Links
// are followed. An interrupted read is retried, never reported as the end.
//
// read_regular_file: the whole file. One that is, or grows while it is read
// to, more than max_bytes is too_large and nothing is kept.
ReadStatus read_regular_file(const std::filesystem::path& path, std::size_t max_bytes, std::string& bytes);
// read_file_head: the first max_bytes of a regular file of any length (a
// disc image's header, the start of a log); a shorter file gives all it has.
ReadStatus read_file_head(const std::filesystem::path& path, std::size_t max_bytes, std::string& bytes);

// Removes the temporaries that an interrupted replace_file of target left
// behind, when they are older than min_age (so a save in progress elsewhere
// is never disturbed). Only names in exactly the launcher's own form go: a
// file that merely looks like a leftover may be the player's.
void remove_stale_temporaries(const std::filesystem::path& target, std::chrono::seconds min_age);

// What stood in the way of changing or removing a file.
enum class FileRefusal {
    none,
    no_permission,     // the file's owner or its access rules say no
    read_only,         // marked read-only, and the mark could not be cleared
    read_only_folder,  // the folder holding it may not be changed
    in_use,            // another program holds it open without letting it go
    read_only_disk,    // the whole disk or volume is read-only
    not_a_file,        // a folder, device or other non-file is at the name
    other,
};

// Clears the read-only mark of the regular file at path (Windows: its
// read-only attribute; POSIX: its owner's write permission), on that file
// alone: a link at the name is neither followed nor changed. True when
// nothing is left to clear (also when the name is free or is a link).
bool clear_read_only(const std::filesystem::path& path, FileRefusal& why);
// Removes the name: a link itself, never what it points at. True when the
// name is free afterwards (also when it was free before).
bool remove_file(const std::filesystem::path& path, FileRefusal& why);
// Overwrites the first bytes of the regular file at path, up to max_bytes,
// with zeros in place and flushes them to disk, for a secret that cannot be
// removed. A link at the name is refused, never followed.
bool zero_file(const std::filesystem::path& path, std::size_t max_bytes, FileRefusal& why);

// A file system error in the launcher's own words, valid UTF-8 whatever the
// system's language: "permiso denegado (código 13)"; one without words of
// its own is "error del sistema (código N)".
std::string error_text(const std::error_code& error);

namespace test_hooks {
// When set and returning false, replace_file fails at its rename step, as a
// crash or a refused rename would. Tests only.
extern bool (*before_rename)();
// When set and returning true, replace_file_now finds the file held by
// another program, as Windows reports one held without delete sharing.
extern bool (*held_elsewhere)();
}  // namespace test_hooks

}  // namespace platform
