// libsecret, and with it GIO and GLib, opened the first time the protected
// store asks the desktop's keyring for its key, not linked: a launcher that
// never reads an achievements account never loads them, and a system without
// them keeps the key in the key file.
//
// Inside namespace platform the names listed below are call objects bound to
// the loaded table, so the keyring code reads as plain libsecret and GLib
// code. It may call them only after secret_dyn::functions() has answered
// with a table. Any thread.
#pragma once
#include <libsecret/secret.h>

#include "platform/posix/dyn_library.h"

// Every libsecret, GIO and GLib function this program calls; the last two
// libraries come with libsecret and are found through it.
#define LANTERN_SECRET_FUNCTIONS(X)          \
    X(secret_password_lookup)                \
    X(secret_password_lookup_finish)         \
    X(secret_password_store)                 \
    X(secret_password_store_finish)          \
    X(secret_password_free)                  \
    X(g_main_context_new)                    \
    X(g_main_context_push_thread_default)    \
    X(g_main_context_pop_thread_default)     \
    X(g_main_context_iteration)              \
    X(g_main_context_unref)                  \
    X(g_cancellable_new)                     \
    X(g_cancellable_cancel)                  \
    X(g_object_unref)                        \
    X(g_get_monotonic_time)                  \
    X(g_usleep)                              \
    X(g_error_free)

namespace platform {

namespace secret_dyn {

inline constexpr const char* kSoname = "libsecret-1.so.0";

struct Functions {
#define LANTERN_SECRET_SLOT(name) decltype(&::name) name = nullptr;
    LANTERN_SECRET_FUNCTIONS(LANTERN_SECRET_SLOT)
#undef LANTERN_SECRET_SLOT
};

// The table, filled on the first call; null when the library or one of its
// functions is missing, and then on every later call too.
const Functions* functions();

}  // namespace secret_dyn

#define LANTERN_SECRET_CALL(name) \
    inline constexpr dyn::Call<&secret_dyn::functions, &secret_dyn::Functions::name> name{};
LANTERN_SECRET_FUNCTIONS(LANTERN_SECRET_CALL)
#undef LANTERN_SECRET_CALL

}  // namespace platform
