// libcurl opened the first time an HTTPS exchange needs it, not linked: a
// launcher that only plays or shows its pages never loads the TLS stacks,
// Kerberos, LDAP and the rest that libcurl pulls in.
//
// Inside namespace platform the curl_* names listed below are call objects
// bound to the loaded table, so the exchange reads as plain libcurl code. It
// may call them only after curl_dyn::functions() has answered with a table.
// Any thread.
#pragma once
#include <curl/curl.h>

#include "platform/posix/dyn_library.h"

// Every libcurl function this program calls.
#define LANTERN_CURL_FUNCTIONS(X) \
    X(curl_global_init)           \
    X(curl_global_init_mem)       \
    X(curl_version_info)          \
    X(curl_easy_init)             \
    X(curl_easy_cleanup)          \
    X(curl_easy_setopt)           \
    X(curl_easy_getinfo)          \
    X(curl_easy_perform)          \
    X(curl_slist_append)          \
    X(curl_slist_free_all)

namespace platform {

namespace curl_dyn {

inline constexpr const char* kSoname = "libcurl.so.4";

struct Functions {
#define LANTERN_CURL_SLOT(name) decltype(&::name) name = nullptr;
    LANTERN_CURL_FUNCTIONS(LANTERN_CURL_SLOT)
#undef LANTERN_CURL_SLOT
};

// The table, filled on the first call; null when the library or one of its
// functions is missing, and then on every later call too.
const Functions* functions();

}  // namespace curl_dyn

#define LANTERN_CURL_CALL(name) \
    inline constexpr dyn::Call<&curl_dyn::functions, &curl_dyn::Functions::name> name{};
LANTERN_CURL_FUNCTIONS(LANTERN_CURL_CALL)
#undef LANTERN_CURL_CALL

}  // namespace platform
