// The names replace_file gives its temporaries and how the sweep knows them
// again, written once in files.cpp for both systems' files. For platform/ only.
#pragma once
#include <filesystem>

namespace platform::sys {

using NativeName = std::filesystem::path::string_type;

// "<target>.<monotonic ns>-<counter>.tmp", beside target and unique within
// the process.
NativeName temporary_name(const NativeName& target);
// Whether candidate (a name in the folder) is such a temporary of the file
// called name.
bool temporary_of(const NativeName& candidate, const NativeName& name);

}  // namespace platform::sys
