// The one reader and writer of every settings file: keeps the file as its raw
// lines and edits single lines in place, so comments, unknown keys and the
// game program's own keys survive a round trip byte for byte.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace recomp {

class Ini {
public:
    explicit Ini(std::filesystem::path path) : file(std::move(path)) {}

    // Replaces the lines with the file's current content (empty when unreadable).
    void load();
    // Writes the lines with LF endings, atomically: a reader sees the old or the
    // new file, never a torn one. False when anything failed; lines unchanged.
    bool save() const;
    // The first matching key's value in its section, or "".
    std::string get(const std::string& section, const std::string& key) const;
    // Replaces the first matching key line, or inserts one at the end of the
    // section (creating the section). Text holding a line feed or carriage
    // return would split into extra lines, sections or keys, so it is refused:
    // false, and the document is unchanged.
    bool set(const std::string& section, const std::string& key, const std::string& value);

    const std::filesystem::path& path() const { return file; }

    std::filesystem::path file;
    std::vector<std::string> lines;
};

}  // namespace recomp
