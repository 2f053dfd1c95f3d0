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

#include "platform/https.h"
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
LANTERN_DYN_LIBRARY(curl_dyn, "libcurl.so.4", test_hooks::https_soname, LANTERN_CURL_FUNCTIONS)
}  // namespace platform
