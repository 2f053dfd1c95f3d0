// The keyring loader's stand-in name for tests; the loader itself is all in
// secret_dyn.h.
#include "platform/linux/secret_dyn.h"

#include <string>

namespace platform::test_hooks {
std::string keyring_soname;
}
