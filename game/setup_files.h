// What the launcher knows of the preparation program's files: where prepared
// discs, HD resources and audio donors lie, the discs folder beside the
// launcher, the progress lines of the preparer's log and the check of the
// prepared content against VERSION. Pure file queries, no window; any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <string>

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

// Reads the preparer's log: the last "ERROR " line wins; else the last
// "PROGRESS N text" line becomes "N % · text". An unreadable log, or a last
// progress line without a blank, leaves progress as it was.
void ReadProgress(const std::filesystem::path& log, std::string& progress);
// The same over the log's text (fuzzing and tests).
void ReadProgressText(const std::string& text, std::string& progress);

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
