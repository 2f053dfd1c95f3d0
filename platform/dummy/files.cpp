// A system with no files: every call refuses, so the portable rules above
// it compile and answer "failed" without touching anything.
#include "platform/error_words.h"
#include "platform/sys_files.h"

namespace platform {

// Answers the system calls beneath the shared file rules so that an operation stops at an early
// step: reads at open_to_read, plain replaces at may_replace, replaces of a read file at
// identity_at, fresh files at fresh_target. Nothing is kept between calls, so their order does not
// matter.
void close_native(std::intptr_t) {}
std::optional<FileStamp> stamp_of(const std::filesystem::path&) { return std::nullopt; }
std::string error_text(const std::error_code& error) {
    // The number is kept beside the fixed words: value 13 gives "no disponible en este sistema
    // (código 13)".
    return error_words::with_code("no disponible en este sistema", error.value());
}

namespace sys {

bool facts_of(const OpenFile&, Facts&) { return false; }
// Refused, not missing, so read_regular_file answers unreadable and no caller takes the file for
// absent.
Opened open_to_read(const std::filesystem::path&, OpenFile&) { return Opened::refused; }
// Zero would mean the end of the file and let read_up_to succeed with no bytes.
std::ptrdiff_t read_some(const OpenFile&, char*, std::size_t) { return -1; }
bool open_own(const std::filesystem::path&, Access, OpenFile&, FileRefusal& why) {
    why = FileRefusal::other;
    return false;
}
Looked look_at(const std::filesystem::path&, Entry&) { return Looked::unknown; }
bool clear_read_only_mark(const OpenFile&, const Facts&, FileRefusal& why) {
    why = FileRefusal::other;
    return false;
}
bool write_through(const OpenFile&, std::string_view, const std::filesystem::path&, const Facts&, FileRefusal& why) {
    why = FileRefusal::other;
    return false;
}
std::filesystem::path replace_target(const std::filesystem::path& requested, Links) { return requested; }
std::filesystem::path fresh_target(const std::filesystem::path&) { return {}; }
bool create_fresh_temporary(const std::filesystem::path&, OpenFile&) { return false; }
bool may_replace(const std::filesystem::path&, OldFile&) { return false; }
bool create_temporary(const std::filesystem::path&, const OldFile&, OpenFile&) { return false; }
bool close_file(OpenFile& file) {
    // The handle is given up, yet the false makes write_temporary count the file as not written.
    file.release();
    return false;
}
bool rename_over(const std::filesystem::path&, const std::filesystem::path&, bool, bool& busy) {
    // A true here would turn the failure into in_use, which callers answer by trying again.
    busy = false;
    return false;
}
void flush_folder(const std::filesystem::path&) {}
bool make_root_folders(const std::filesystem::path&, std::filesystem::path&) { return false; }
bool make_own_folder(const std::filesystem::path&) { return false; }
void list_folder(const std::filesystem::path&, const std::function<void(const Listed&)>&) {}
// Unknown fails still_the_file_read in every case; absent would pass when no stamp was given.
Looked identity_at(const std::filesystem::path&, Identity&) { return Looked::unknown; }
Removed remove_name(const std::filesystem::path&, FileRefusal& why) {
    why = FileRefusal::other;
    return Removed::refused;
}

}  // namespace sys
}  // namespace platform
