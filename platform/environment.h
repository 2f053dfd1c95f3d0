// The process environment as UTF-8 text. The C library's getenv gives the
// Windows ANSI code page, in which a folder named "José" is another folder.
// Any thread, as long as nothing changes the environment meanwhile.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The variable's value in UTF-8; nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);

// The path made absolute against the current folder as the system does it
// (Windows: a drive-relative "C:x" against the current folder of drive C,
// trailing dots and blanks of each part dropped, "." and ".." resolved,
// "/" turned into "\\"; POSIX: the current folder joined and the result
// made lexically normal). Empty when the system cannot tell.
std::filesystem::path full_path(const std::filesystem::path& path);

// Once at start, before any thread. With no session bus to be found (no
// address, no user bus socket) libdbus falls back to X11 autolaunch, which
// forks the whole launcher to look for dbus-launch along PATH: tens of
// milliseconds of every start. When dbus-launch is nowhere on PATH that can
// only fail, so the address is set to one that fails at once; the programs
// the launcher starts inherit it and would search the same PATH. Windows:
// nothing to do.
void skip_futile_bus_autolaunch();

// Once at start, after the above, before any thread and before SDL, whose
// D-Bus start-up waits without end on a session bus that takes the
// connection and never answers. Greets the bus the way libdbus would and,
// when no answer comes within limit, sets the address aside as above, so
// the launcher runs as it does without a bus. True when it did. The
// programs the launcher starts still get the address it was given.
// Windows: nothing to do.
bool set_aside_silent_session_bus(std::chrono::milliseconds limit = std::chrono::milliseconds(80));

}  // namespace platform
