// No locks on a system with no files: every attempt fails, no holder is known.
#include "platform/sys_file_lock.h"

namespace platform {

std::vector<std::int64_t> lock_holders(const std::filesystem::path&) { return {}; }
bool end_lock_holders(const std::vector<std::int64_t>& holders) { return holders.empty(); }

namespace sys {

LockAttempt open_lock_file(const std::filesystem::path&, bool, OpenFile&) { return LockAttempt::failed; }
LockAttempt lock_open_file(const OpenFile&) { return LockAttempt::failed; }

}  // namespace sys
}  // namespace platform
