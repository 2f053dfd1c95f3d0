// What the loaders of libraries opened on first use share (curl_dyn,
// secret_dyn): opening a library by its soname, and the call objects that
// stand in for its functions. A loader lists the functions it needs; its
// table is filled once, from one dlopen, and is usable only when every entry
// was found.
#pragma once

namespace platform::dyn {

// The library, opened for good (dlopen, RTLD_NOW | RTLD_LOCAL), or null when
// it cannot be loaded. Never closed: libcurl and GLib keep process-wide state
// and exit handlers that must outlive their last call.
void* open(const char* soname);
// The address of name in library or in what it pulled in; null when absent.
void* symbol(void* library, const char* name);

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
