// INI document: line classification, get, set with its insert rules, load, save.
#include "recomp/ini.h"

#include <chrono>
#include <string_view>

#include "platform/files.h"

namespace recomp {
namespace {

// Keeps a settings file as raw lines and edits them one at a time. load and reload_if_changed fill
// the lines through read, which also records the file stamp, byte-order mark and line ends; set
// changes a line through apply and logs the edit; save first picks up outside changes, replays the
// logged edits, then writes. get and apply classify lines with the same SectionLine and KeyLine,
// so they agree on what a key is. The log is emptied only by load or a successful save.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Trimmed(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

// Blanks inside the brackets are trimmed too: "[ menu ]" gives "menu". A line with text after the
// "]" is not a header. The output is written only on success.
bool SectionLine(const std::string& line, std::string& section) {
    const std::string t = Trimmed(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    section = Trimmed(t.substr(1, t.size() - 2));
    return true;
}

bool KeyLine(const std::string& line, std::string& key, std::string& value) {
    std::string section;
    // Checked first so that a header such as "[a=b]" is not taken for a key.
    if (SectionLine(line, section)) return false;
    const std::string t = Trimmed(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') return false;
    // Only the first "=" separates: "a = b=c" gives key "a" and value "b=c".
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = Trimmed(t.substr(0, eq));
    value = Trimmed(t.substr(eq + 1));
    return true;
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

}  // namespace

const char* UnreadableReason(Ini::Unreadable why) {
    switch (why) {
        case Ini::Unreadable::none: return "";
        case Ini::Unreadable::not_readable: return "no se pudo leer";
        case Ini::Unreadable::too_large: return "es demasiado grande para ser un archivo de ajustes";
        case Ini::Unreadable::utf16: return "está guardado en UTF-16; guárdalo como UTF-8";
        case Ini::Unreadable::nul_bytes: return "contiene bytes nulos y no es texto";
    }
    return "";
}

void Ini::load() {
    unsaved_.clear();
    held_.clear();
    // Only leftovers a minute old: a younger one may be another program's save in progress.
    platform::remove_stale_temporaries(file, std::chrono::seconds(60));
    read();
}

void Ini::read() {
    lines.clear();
    ends_.clear();
    stamp_ = platform::stamp_of(file);
    bom_ = false;
    end_ = End::lf;
    std::string bytes;
    const platform::ReadStatus status = platform::read_regular_file(file, kMaxBytes, bytes);
    unreadable_ = status == platform::ReadStatus::unreadable ? Unreadable::not_readable
                  : status == platform::ReadStatus::too_large ? Unreadable::too_large
                                                              : Unreadable::none;
    if (status != platform::ReadStatus::ok) return;
    std::string_view text = bytes;
    if (text.starts_with(kUtf8Mark)) {
        bom_ = true;
        text.remove_prefix(kUtf8Mark.size());
    }
    // Read as bytes, UTF-16 would give lines that split its characters and a
    // save would append UTF-8 to it; either ruins the file for every editor.
    if (!bom_ && (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))) {
        unreadable_ = Unreadable::utf16;
        return;
    }
    if (text.find('\0') != std::string_view::npos) {
        unreadable_ = Unreadable::nul_bytes;
        return;
    }
    // A line ends at LF, at CR LF, or at a CR that no LF follows.
    size_t start = 0, lf = 0, crlf = 0, cr = 0;
    while (start < text.size()) {
        const size_t at = text.find_first_of("\r\n", start);
        End end = End::none;
        size_t next = text.size();
        if (at != std::string_view::npos) {
            const bool pair = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
            end = pair ? End::crlf : text[at] == '\r' ? End::cr : End::lf;
            ++(end == End::crlf ? crlf : end == End::cr ? cr : lf);
            next = at + (pair ? 2 : 1);
        }
        lines.emplace_back(text.substr(start, (at == std::string_view::npos ? text.size() : at) - start));
        ends_.push_back(end);
        start = next;
    }
    end_ = crlf > lf && crlf >= cr ? End::crlf : cr > lf && cr > crlf ? End::cr : End::lf;
}

bool Ini::reload_if_changed() {
    // An unreadable document is read again even with an unchanged stamp, as the cause may have
    // gone.
    if (readable() && platform::stamp_of(file) == stamp_) return false;
    read();
    // Replayed in the order they were made, so the last edit of a key wins. Calling apply rather
    // than set avoids logging them again and growing the list during this loop.
    for (const Edit& e : unsaved_) apply(e.section, e.key, e.value);
    return true;
}

bool Ini::save() {
    refusal_ = platform::FileRefusal::other;
    reload_if_changed();
    if (!readable()) return false;
    // A settings file lies in the folder the player chose (the player
    // folder, or a portable one), links and all: that folder is made as
    // chosen, and the file itself is never written through a link.
    if (file.has_parent_path()) platform::make_own_folders(file.parent_path(), {});
    std::string text(bom_ ? kUtf8Mark : std::string_view());
    const bool own_ends = ends_.size() == lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        const End end = own_ends && ends_[i] != End::none ? ends_[i] : end_;
        text += end == End::crlf ? "\r\n" : end == End::cr ? "\r" : "\n";
    }
    // Only over the very file read: one swapped in since, or a link at the
    // name, is left alone and the save reported failed.
    if (!platform::replace_read_file_now(file, text, stamp_, refusal_)) return false;
    stamp_ = platform::stamp_of(file);
    unsaved_.clear();
    return true;
}

void Ini::hold_back() {
    held_.insert(held_.end(), unsaved_.begin(), unsaved_.end());
    unsaved_.clear();
    read();
}

void Ini::resume_held() {
    for (Edit& e : held_) {
        apply(e.section, e.key, e.value);
        unsaved_.push_back(std::move(e));
    }
    held_.clear();
}

bool Ini::retry_save() {
    resume_held();
    if (save()) return true;
    hold_back();
    return false;
}

std::optional<std::string> Ini::find(const std::string& section, const std::string& key) const {
    std::string current, name, k, v;
    for (const std::string& line : lines) {
        if (SectionLine(line, name)) {
            current = name;
        } else if (current == section && KeyLine(line, k, v) && k == key) {
            return v;
        }
    }
    return std::nullopt;
}

std::string Ini::get(const std::string& section, const std::string& key) const {
    return find(section, key).value_or(std::string());
}

bool Ini::set(const std::string& section, const std::string& key, const std::string& value) {
    if (has_line_break(section) || has_line_break(key) || has_line_break(value)) return false;
    resume_held();
    if (!apply(section, key, value)) return false;
    unsaved_.push_back(Edit{section, key, value});
    return true;
}

bool Ini::apply(const std::string& section, const std::string& key, const std::string& value) {
    if (has_line_break(section) || has_line_break(key) || has_line_break(value)) return false;
    const std::string text = key + "=" + value;
    std::string current, name, k, v;
    size_t insert = 0;
    bool found_position = false, replaced = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (SectionLine(lines[i], name)) {
            current = name;
            continue;
        }
        if (current != section) continue;
        insert = i + 1;
        found_position = true;
        if (KeyLine(lines[i], k, v) && k == key) {
            lines[i] = text;
            replaced = true;
        }
    }
    if (replaced) return true;
    if (!found_position) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (SectionLine(lines[i], name) && name == section) {
                insert = i + 1;
                found_position = true;
            }
        }
    }
    if (!found_position) {
        if (!lines.empty() && !lines.back().empty()) insert_line(lines.size(), "");
        insert_line(lines.size(), "[" + section + "]");
        insert = lines.size();
    }
    insert_line(insert, text);
    return true;
}

// A line of the launcher's own ends as most of the file's lines do.
void Ini::insert_line(size_t at, std::string text) {
    if (ends_.size() == lines.size()) ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(at), end_);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(text));
}

}  // namespace recomp
