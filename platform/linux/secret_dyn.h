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
#include "platform/protected_store.h"

// Every libsecret, GIO and GLib function this program calls; the last two
// libraries come with libsecret and are found through it.
#define LANTERN_SECRET_FUNCTIONS(X)          \
    X(secret_password_lookup)                \
    X(secret_password_lookup_finish)         \
    X(secret_password_store)                 \
    X(secret_password_store_finish)          \
    X(secret_password_free)                  \
    X(g_bus_get_sync)                        \
    X(g_dbus_connection_set_exit_on_close)   \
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
LANTERN_DYN_LIBRARY(secret_dyn, "libsecret-1.so.0", test_hooks::keyring_soname, LANTERN_SECRET_FUNCTIONS)
}  // namespace platform
