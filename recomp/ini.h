// The one reader and writer of every settings file: keeps the file as its raw
// lines and edits single lines in place, so comments, unknown keys and the
// game program's own keys survive a round trip byte for byte.
//
// The files are shared with the game program and with the player, so a
// document never trusts its copy blindly: a file that exists but could not be
// read is never saved over, and a file that changed on disk since it was last
// read or written is read again (and this document's own edits replayed on
// top) before anything is written.
//
// Files come from Windows editors, old Mac ones and hand edits as often as
// from the launcher: a UTF-8 byte-order mark is read past and written back,
// and every line keeps the end it had (LF, CR LF or a lone CR); a line the
// launcher adds takes the end most of the file's lines have. A file in UTF-16
// or holding NUL bytes is no text this class can edit line by line: it
// counts as unreadable, so it is never written over.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace recomp {

class Ini {
public:
    explicit Ini(std::filesystem::path path) : file(std::move(path)) {}

    // Why a file that exists was not read.
    enum class Unreadable {
        none,
        not_readable,  // not a regular file, or the read failed
        too_large,     // over kMaxBytes
        utf16,         // starts with a UTF-16 byte-order mark
        nul_bytes,     // holds NUL bytes: not text
    };

    // Replaces the lines with the file's current content: empty when the file
    // is missing, and empty and unreadable when it exists but is not a UTF-8
    // (or ASCII) text file of at most kMaxBytes that can be read. Sweeps up
    // temporaries that an interrupted save left behind.
    void load();
    // Writes the lines, atomically: a reader sees the old or the new file,
    // never a torn one. The byte-order mark and each line's end are the ones
    // the file had when read; new lines take the most common end (LF for a new
    // file, and for a last line that had none). Only the file that was read is
    // written over: a link at the name (even one the player made) or a file
    // swapped in since is never written, over or through. False when anything
    // failed (also for an unreadable file, which is left as it is); lines
    // unchanged then.
    bool save();
    // Loads the file again when it changed on disk since this document last
    // read or wrote it, replaying the edits not yet saved. True when it did.
    bool reload_if_changed();
    // False when the file exists but could not be read at the last load.
    bool readable() const { return unreadable_ == Unreadable::none; }
    Unreadable unreadable() const { return unreadable_; }
    // How a line ends in the file.
    enum class End : unsigned char { none, lf, crlf, cr };
    // What the file had when read: a UTF-8 byte-order mark; the end most of
    // its lines have (LF when none has one, and on a tie with LF).
    bool byte_order_mark() const { return bom_; }
    End line_end() const { return end_; }

    // The first matching key's value in its section (every line under a
    // section line of that name counts), or nothing when there is none. Every
    // reader of a settings file takes the same one (the bindings too).
    std::optional<std::string> find(const std::string& section, const std::string& key) const;
    // find's value, or "".
    std::string get(const std::string& section, const std::string& key) const;
    // Replaces every matching key line of the section, each keeping its own
    // end, so that a key written twice by hand reads the same to any reader
    // afterwards; or inserts one at the end of the section (creating the
    // section). Text holding a line feed or carriage return would split into
    // extra lines, sections or keys, so it is refused: false, and the
    // document is unchanged.
    bool set(const std::string& section, const std::string& key, const std::string& value);

    const std::filesystem::path& path() const { return file; }

    // Settings files are a few kilobytes; anything near this is not one.
    static constexpr std::size_t kMaxBytes = 64u << 20;

    std::filesystem::path file;
    std::vector<std::string> lines;

private:
    struct Edit {
        std::string section, key, value;
    };
    void read();
    bool apply(const std::string& section, const std::string& key, const std::string& value);
    void insert_line(std::size_t at, std::string text);

    Unreadable unreadable_ = Unreadable::none;
    bool bom_ = false;
    End end_ = End::lf;
    // Each line's own end, beside lines; when lines were changed from outside
    // and no longer match it, every line takes end_.
    std::vector<End> ends_;
    std::optional<platform::FileStamp> stamp_;  // of the version last read or written
    std::vector<Edit> unsaved_;
};

// The reason in words, for a player who has to mend the file.
const char* UnreadableReason(Ini::Unreadable why);

}  // namespace recomp
