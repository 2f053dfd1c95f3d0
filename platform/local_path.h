// Paths that come as text from outside the player's hands (a cue sheet's FILE
// line, a settings file) are opened only when they name something on this
// machine. On Windows, merely opening \\host\share\x sends the player's
// network credentials to that host and can stall for the length of a
// connection timeout; \\.\ and \\?\ reach devices and other namespaces; and
// "C:x" depends on the current folder of drive C. The rule is the same on
// every system, so a cue sheet or settings file is judged alike wherever it
// is opened. Pure functions, any thread.
#pragma once
#include <string_view>

namespace launcher {

// Why the path must not be opened, in words for the log; nullptr when it is
// a local path. Refused: network paths (two leading separators, "\\?\UNC\"),
// device and namespace paths ("\\.\", "\\?\", "\??\") unless they name a
// file on a drive letter, drive-relative paths ("C:x", "C:"), and a last part
// that is a DOS device name (CON, NUL, COM1, LPT1.txt, ...).
const char* nonlocal_reason(std::string_view path);

// nonlocal_reason, and the reason logged (once per path and purpose) with
// what the path was for ("cue sheet track", "ca_file", ...). True when the
// path may be opened.
bool accept_local(std::string_view path, const char* what);

}  // namespace launcher
