// The names replace_file gives its temporaries and how the sweep knows them
// again, written once in files.cpp for both systems' files. For platform/ only.
#pragma once
#include <filesystem>

namespace platform::sys {

using NativeName = std::filesystem::path::string_type;

// "<target>.lanternfield-<monotonic ns, 16 hex digits>-<counter, 8 hex
// digits>.tmp", beside target and unique within the process.
NativeName temporary_name(const NativeName& target);
// Whether candidate (a name in the folder) is exactly such a temporary of
// the file called name; anything merely like one is somebody else's.
bool temporary_of(const NativeName& candidate, const NativeName& name);

}  // namespace platform::sys
