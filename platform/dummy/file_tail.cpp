// No file to follow: every read of a tail fails.
#include "platform/file_tail.h"

namespace platform {

TailRead read_tail(const std::filesystem::path&, std::uint64_t, std::size_t, std::string&) { return {}; }

}  // namespace platform
