// The one loader of libraries opened on first use (curl_dyn, secret_dyn): a
// library's table of functions, filled from one dlopen the first time it is
// asked for and usable only when every entry was found, and the call objects
// that stand in for its functions. A library's header only lists the
// functions it needs and names the library (LANTERN_DYN_LIBRARY); a library
// that is missing disables only what needs it.
#pragma once
#include <atomic>
#include <memory>
#include <span>
#include <string>

namespace platform::dyn {

// The library, opened for good (dlopen, RTLD_NOW | RTLD_LOCAL), or null when
// it cannot be loaded. Never closed: libcurl and GLib keep process-wide state
// and exit handlers that must outlive their last call.
void* open(const char* soname);
// The address of name in library or in what it pulled in; null when absent.
void* symbol(void* library, const char* name);

// One entry of a library's table: the function's name, and how its address
// goes into the table's slot for it.
template <typename Functions>
struct Symbol {
    const char* name;
    void (*put)(Functions& table, void* address);
};

template <typename Functions, auto slot>
void put(Functions& table, void* address) {
    // The slot's own type, not through a template argument, which would drop
    // the attributes some declarations carry (a sentinel, for one).
    table.*slot = reinterpret_cast<decltype(+(table.*slot))>(address);
}

// Fills every slot of table from soname and answers true; when the library
// or any one of symbols is missing, fills none and answers false.
template <typename Functions>
bool fill(Functions& table, const char* soname, std::span<const Symbol<Functions>> symbols) {
    void* library = open(soname);
    if (!library) return false;
    Functions found = table;
    for (const Symbol<Functions>& s : symbols) {
        void* address = symbol(library, s.name);
        if (!address) return false;
        s.put(found, address);
    }
    table = found;
    return true;
}

// A table filled from soname, never freed, or null (see fill).
template <typename Functions>
const Functions* load(const char* soname, std::span<const Symbol<Functions>> symbols) {
    auto table = std::make_unique<Functions>();
    return fill(*table, soname, symbols) ? table.release() : nullptr;
}

// Whether the table of Functions was asked for and could not be filled;
// false until then. Read without loading anything (a library on the path
// that never finishes loading would hold the caller).
template <typename Functions>
inline std::atomic<bool> missing{false};

// The table of Functions from soname, filled on the first call, once, by
// whichever thread comes first; null when the library or one of its functions
// is missing, and then on every later call too. Never freed: a call left
// running at exit still uses it. When test_soname is not empty (tests only,
// meant for a name that does not load), that name is loaded instead, afresh
// on every call, and a table that does load is never freed either.
template <typename Functions>
const Functions* first_use(const char* soname, std::span<const Symbol<Functions>> symbols,
                           const std::string& test_soname) {
    if (!test_soname.empty()) return load(test_soname.c_str(), symbols);
    static const Functions* const table = [&] {
        const Functions* loaded = load(soname, symbols);
        missing<Functions> = loaded == nullptr;
        return loaded;
    }();
    return table;
}

// Stands in for one function of a loaded table. Being an object and not a
// function, it also keeps argument-dependent lookup from reaching the
// library's own declaration, which is never linked.
template <auto table, auto member>
struct Call {
    template <typename... Args>
    auto operator()(Args... args) const {
        return (table()->*member)(args...);
    }
};

}  // namespace platform::dyn

// What LANTERN_DYN_LIBRARY makes of each function its list names: a slot of
// the table, the table's entry for it, and the call object.
#define LANTERN_DYN_SLOT(name) decltype(&::name) name = nullptr;
#define LANTERN_DYN_SYMBOL(name) {#name, &::platform::dyn::put<Functions, &Functions::name>},
#define LANTERN_DYN_CALL(name) inline constexpr ::platform::dyn::Call<&functions, &Functions::name> name{};

// A library opened on first use, declared inside namespace platform:
// space::Functions, a slot for each function FUNCTIONS(X) lists;
// space::functions(), the table, filled on the first call from soname (or
// from test_soname, see dyn::first_use); and, in the enclosing namespace, a
// call object named for each function, so the code using them reads as
// plain C. It may call them only after functions() has answered with a table.
#define LANTERN_DYN_LIBRARY(space, soname, test_soname, FUNCTIONS)                                    \
    namespace space {                                                                                 \
    struct Functions {                                                                                \
        FUNCTIONS(LANTERN_DYN_SLOT)                                                                   \
    };                                                                                                \
    inline constexpr ::platform::dyn::Symbol<Functions> kSymbols[] = {FUNCTIONS(LANTERN_DYN_SYMBOL)}; \
    inline const Functions* functions() {                                                             \
        return ::platform::dyn::first_use<Functions>(soname, kSymbols, test_soname);                  \
    }                                                                                                 \
    namespace calls {                                                                                 \
    FUNCTIONS(LANTERN_DYN_CALL)                                                                       \
    }                                                                                                 \
    }                                                                                                 \
    using namespace space::calls;
