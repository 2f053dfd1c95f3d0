// The libcurl loader: one dlopen, one table, checked once.
#include "platform/posix/curl_dyn.h"

#include <atomic>
#include <memory>
#include <string>

#include "platform/https.h"

namespace platform {

namespace test_hooks {
std::string https_soname;
}

namespace curl_dyn {
namespace {

std::unique_ptr<Functions> load(const char* soname) {
    void* library = dyn::open(soname);
    if (!library) return nullptr;
    auto table = std::make_unique<Functions>();
    bool complete = true;
#define LANTERN_CURL_FILL(name)                                                        \
    table->name = reinterpret_cast<decltype(table->name)>(dyn::symbol(library, #name)); \
    complete = complete && table->name;
    LANTERN_CURL_FUNCTIONS(LANTERN_CURL_FILL)
#undef LANTERN_CURL_FILL
    return complete ? std::move(table) : nullptr;
}

// Whether a load was tried and failed, for https_missing_library, which must
// not load (and so wait on) the library itself.
std::atomic<bool> missing{false};

const Functions* remember(const Functions* table) {
    missing = table == nullptr;
    return table;
}

}  // namespace

// The table is never freed: an exchange left running at exit still uses it.
const Functions* functions() {
    if (!test_hooks::https_soname.empty()) {
        // Tests only, meant for a name that does not load: a table that
        // does is never freed, like the real one.
        return load(test_hooks::https_soname.c_str()).release();
    }
    static const Functions* const table = load(kSoname).release();
    return remember(table);
}

}  // namespace curl_dyn

std::string https_missing_library() {
    // A test's stand-in name is one that fails at once: asked afresh.
    const bool missing = test_hooks::https_soname.empty() ? curl_dyn::missing.load() : !curl_dyn::functions();
    return missing ? std::string("libcurl") : std::string();
}

}  // namespace platform
