// What the launcher knows of the preparation program's files: where prepared
// discs, HD resources and audio donors lie, the discs folder beside the
// launcher, the progress lines of the preparer's log and the check of the
// prepared content against VERSION. Pure file queries, no window; any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "game/audio_donor_digests.h"

namespace game {

struct AudioDonor {
    const char* name;
    std::uint64_t size;
    std::uint64_t digest;  // 64-bit FNV-1a of the whole file
};

// The PC edition's own sound files that the HD audio is built from. Their
// digests are the packager's build settings (LANTERN_AUDIO_DONOR_*_DIGEST);
// the defaults are those of the stand-in preparer's synthetic files.
inline constexpr AudioDonor kAudioDonors[2] = {
    {"0042.WAV", 31020, kAudioDonorDigest0042},
    {"0045.WAV", 23340, kAudioDonorDigest0045},
};

inline constexpr const char* kLanguageName[3] = {"Español", "English", "Japonés"};
inline constexpr const char* kLanguageCode[3] = {"es", "en", "ja"};

// "en" gives 1, "ja" gives 2, anything else (also "EN") 0.
int LanguageFromCode(const std::string& code);

std::string Utf8(const std::filesystem::path& p);
// A regular file (links followed); false on any error.
bool Exists(const std::filesystem::path& p);
// Any kind of entry; errors count as absent.
bool Present(const std::filesystem::path& p);

// base/"game"/("disc1-es" | "disc1" | "disc1-ja")/"game.cue".
std::filesystem::path LanguageDisc(const std::filesystem::path& base, int language);

// The first of parent/"roms", base/"roms", parent/"discos", base/"discos"
// that is a folder, else empty.
std::filesystem::path DiscsFolder(const std::filesystem::path& base);

// A disc image or archive at most two folders below f.
bool HasGameFiles(const std::filesystem::path& f);

std::uint64_t Fnv1a(std::uint64_t hash, const unsigned char* bytes, std::size_t n);
inline constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ull;

// root/"MARBLE2"/"SE"/donor has exactly the donor's size and digest.
bool ValidAudioDonor(const std::filesystem::path& root, const AudioDonor& donor);

// Cuts text to at most max bytes on a UTF-8 character boundary; a cut text
// ends in "…" so the cut shows. Text within max is left alone.
void Shorten(std::string& text, std::size_t max);

// Appends "\n" + line for each line of text until message reaches cap bytes;
// a message that would pass the cap is cut to it (and ends in "…").
void AppendLines(std::string& message, const std::string& text, std::size_t cap);

// Bounds of the preparer's log as the launcher reads it.
inline constexpr std::size_t kProgressLineBytes = 2048;  // longer lines are cut, their rest skipped
inline constexpr std::size_t kProgressTextBytes = 1024;  // the progress or error text shown
inline constexpr std::size_t kProgressChunkBytes = 256 * 1024;  // read per poll

// Follows the preparer's log while it grows: each poll reads on from where
// the last stopped, at most a chunk, so a flood costs neither memory nor a
// frame. The last "ERROR " line wins; else the last "PROGRESS N text" line
// gives "N % · text". A log that was replaced or truncated is read again
// from its start, as a new run's log.
class ProgressReader {
public:
    // Reads on in the file; false when it could not be read (nothing changes).
    bool poll(const std::filesystem::path& log, std::size_t budget = kProgressChunkBytes);
    // Takes in more of the log's bytes, as they follow the ones before.
    void feed(const char* bytes, std::size_t n);
    // The text of the last line, once the log has ended (no more bytes come).
    void finish();
    void restart();
    // Sets progress as the lines seen so far say; leaves it alone when none
    // said anything usable.
    void apply(std::string& progress) const;
    // A PROGRESS or ERROR line has been seen.
    bool spoke() const { return seen_error_ || seen_progress_; }
    bool saw_error() const { return seen_error_; }
    std::uint64_t offset() const { return offset_; }

private:
    void line_done();
    std::string line_;  // the line being read, at most kProgressLineBytes + 1 bytes
    bool skipping_ = false;  // past the kept part of an over-long line
    std::string last_progress_, last_error_;
    bool seen_progress_ = false, seen_error_ = false;
    std::uint64_t offset_ = 0, identity_ = 0;
};

// Reads the first 4 MiB of the preparer's log at once (bounded as above): the
// progress text of its lines. An unreadable log leaves progress as it was.
void ReadProgress(const std::filesystem::path& log, std::string& progress);
// The same over the log's text (fuzzing and tests).
void ReadProgressText(const std::string& text, std::string& progress);

// A failed run's own words: the last "ERROR " line among the last
// kOutcomeTailBytes of its log, read at once from the end, so output of any
// length before it costs nothing. Nothing when that part holds none or the
// log cannot be read.
inline constexpr std::size_t kOutcomeTailBytes = 256 * 1024;
std::optional<std::string> LastErrorLine(const std::filesystem::path& log);
// The same over the end of a log's text (fuzzing and tests): from_start says
// the text is the whole log; otherwise its first line, perhaps cut, is skipped.
std::optional<std::string> LastErrorIn(std::string_view tail, bool from_start);

// prepared-health.txt in the game folder lists every prepared file with its
// size; true when it matches base/"VERSION" and every listed file. A missing
// or empty VERSION passes.
bool PreparedContentOk(const std::filesystem::path& game, const std::filesystem::path& base);
// The same over two streams; the listed files' sizes come from size_of (-1: unreadable).
using SizeOf = std::function<std::int64_t(const std::filesystem::path&)>;
bool PreparedHealthOk(std::istream& version, std::istream& health, const SizeOf& size_of,
                      const std::filesystem::path& game, const std::filesystem::path& base);

inline constexpr int kMaxHealthEntries = 20000;

// A file URL for the folder that the system's file browser accepts: an
// absolute path, "/" separators, every byte outside the unreserved set
// percent-encoded (so spaces, "#" and "%" in a folder name survive).
std::string FileUrl(const std::filesystem::path& folder);

}  // namespace game
