// Sealing small secrets so that they are never on disk in the clear and a
// copied file does not open for another user or on another machine.
// POSIX: libsodium secretbox under a per-user key kept in the desktop's Secret
// Service when one answers, else in a 0600 key file in the user's config
// folder. Windows: the data protection API, current-user scope.
// Any thread.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The sealed form of plain, or nothing when no key could be had. POSIX: under
// the keyring's key when it has answered with one, else the key file's; a
// new key goes to the keyring only when it answered that it holds none, else
// to a new key file, so no key that may exist is ever stored over.
std::optional<std::string> protect(std::string_view plain);
// The plain bytes of sealed, or nothing when it was tampered with, sealed
// under a key the user does not have, or no key exists. POSIX: every key the
// user has is tried, the keyring's and the key file's. The caller wipes the
// result.
std::optional<std::string> unprotect(std::string_view sealed);

// Whether protect and unprotect can run at once: the desktop's keyring has
// been asked for the key (POSIX; its library loaded), or given up on after
// its time, or is not to be asked. Never waits: the first call starts asking
// on a thread of its own, and woken (when given) is called on that thread
// once the answer is in, also when it comes after the keyring was given up
// on (it counts from then on). Until then protect and unprotect would wait
// for it, up to a few seconds. Windows: always true.
bool key_ready(void (*woken)() = nullptr);

// Overwrites every byte of text with zeros in a way the compiler keeps, then
// empties it.
void wipe(std::string& text);
// The same for size bytes at data.
void wipe(void* data, size_t size);

namespace test_hooks {
// When non-empty, the folder holding the key file instead of the user's
// config folder, and the Secret Service is not asked. Tests only.
extern std::filesystem::path key_folder;
// POSIX, where the keyring library is opened on first use: when non-empty,
// the soname opened instead, afresh on every call, so that a test can stand
// for a system without the library.
extern std::string keyring_soname;
}  // namespace test_hooks

}  // namespace platform
