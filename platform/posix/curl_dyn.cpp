// What the libcurl loader keeps beside its table: the tests' stand-in name,
// and whether the library was found missing.
#include "platform/posix/curl_dyn.h"

#include <string>

namespace platform {

namespace test_hooks {
std::string https_soname;
}

std::string https_missing_library() {
    // A test's stand-in name is one that fails at once: asked afresh.
    const bool missing = test_hooks::https_soname.empty() ? dyn::missing<curl_dyn::Functions>.load()
                                                          : !curl_dyn::functions();
    return missing ? std::string("libcurl") : std::string();
}

}  // namespace platform
