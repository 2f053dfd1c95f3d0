// The libsecret loader: one dlopen, one table, checked once.
#include "platform/posix/secret_dyn.h"

#include <memory>
#include <string>

#include "platform/protected_store.h"

namespace platform {

namespace test_hooks {
std::string keyring_soname;
}

namespace secret_dyn {
namespace {

std::unique_ptr<Functions> load(const char* soname) {
    void* library = dyn::open(soname);
    if (!library) return nullptr;
    auto table = std::make_unique<Functions>();
    bool complete = true;
#define LANTERN_SECRET_FILL(name)                                                      \
    table->name = reinterpret_cast<decltype(table->name)>(dyn::symbol(library, #name)); \
    complete = complete && table->name;
    LANTERN_SECRET_FUNCTIONS(LANTERN_SECRET_FILL)
#undef LANTERN_SECRET_FILL
    return complete ? std::move(table) : nullptr;
}

}  // namespace

const Functions* functions() {
    if (!test_hooks::keyring_soname.empty()) {
        // Tests only, meant for a name that does not load: a table that
        // does is never freed, like the real one.
        return load(test_hooks::keyring_soname.c_str()).release();
    }
    // Never freed: a keyring call left running at exit still uses it.
    static const Functions* const table = load(kSoname).release();
    return table;
}

}  // namespace secret_dyn
}  // namespace platform
