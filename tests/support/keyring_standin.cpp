// A stand-in for libsecret (and the few GLib calls the protected store makes
// through it), opened by tests in its place: one password kept in a file,
// asked for and stored through the same asynchronous calls. Told by the
// environment:
//   LANTERN_KEYRING_STANDIN_STORE  the file holding the stored password (none: the keyring holds none)
//   LANTERN_KEYRING_STANDIN_HOLD   while this names a file that does not exist, lookups are not answered,
//                                  as a keyring that is still starting or waits for its password
// A cancelled call ends at once with an error, as libsecret's do.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Callback = void (*)(void* source, void* result, void* data);

struct Cancellable {
    bool cancelled = false;
};

// What a finished call hands its callback, read back by the finish calls.
struct Result {
    bool error = false;
    bool has_password = false;
    std::string password;
    bool stored = false;
};

struct Pending {
    bool lookup;
    std::string password;  // for a store
    Cancellable* cancellable;
    Callback callback;
    void* data;
};

// Each call is started and driven on the thread that runs its main context.
thread_local std::vector<Pending> pending;
int dummy_error;

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

bool held() {
    const char* hold = env("LANTERN_KEYRING_STANDIN_HOLD");
    return hold && !std::ifstream(hold).good();
}

void finish(const Pending& p) {
    Result result;
    if (p.cancellable && p.cancellable->cancelled) {
        result.error = true;
    } else if (const char* store = env("LANTERN_KEYRING_STANDIN_STORE"); !store) {
        result.error = true;
    } else if (p.lookup) {
        std::ifstream in(store, std::ios::binary);
        if (in) {
            result.has_password = true;
            result.password.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    } else {
        std::ofstream out(store, std::ios::binary | std::ios::trunc);
        out << p.password;
        result.stored = static_cast<bool>(out);
    }
    p.callback(nullptr, &result, p.data);
}

}  // namespace

extern "C" {

void secret_password_lookup(const void*, void* cancellable, Callback callback, void* data, ...) {
    pending.push_back({true, {}, static_cast<Cancellable*>(cancellable), callback, data});
}

char* secret_password_lookup_finish(void* result, void** error) {
    const Result& r = *static_cast<Result*>(result);
    if (r.error) {
        *error = &dummy_error;
        return nullptr;
    }
    return r.has_password ? strdup(r.password.c_str()) : nullptr;
}

void secret_password_store(const void*, const char*, const char*, const char* password, void* cancellable,
                           Callback callback, void* data, ...) {
    pending.push_back({false, password, static_cast<Cancellable*>(cancellable), callback, data});
}

int secret_password_store_finish(void* result, void** error) {
    const Result& r = *static_cast<Result*>(result);
    if (r.error) *error = &dummy_error;
    return r.stored;
}

void secret_password_free(char* password) {
    if (password) std::memset(password, 0, std::strlen(password));
    std::free(password);
}

// No bus of its own: the caller copes with none.
void* g_bus_get_sync(int, void*, void**) { return nullptr; }
void g_dbus_connection_set_exit_on_close(void*, int) {}

void* g_main_context_new() { return new int(0); }
void g_main_context_push_thread_default(void*) {}
void g_main_context_pop_thread_default(void*) {}
void g_main_context_unref(void* context) { delete static_cast<int*>(context); }

int g_main_context_iteration(void*, int) {
    std::vector<Pending> ready, waiting;
    for (const Pending& p : pending)
        ((p.lookup && held() && !(p.cancellable && p.cancellable->cancelled)) ? waiting : ready).push_back(p);
    pending = std::move(waiting);
    for (const Pending& p : ready) finish(p);
    return !ready.empty();
}

// Never freed: a call given up on may still hold it.
void* g_cancellable_new() { return new Cancellable; }
void g_cancellable_cancel(void* cancellable) { static_cast<Cancellable*>(cancellable)->cancelled = true; }
void g_object_unref(void*) {}

int64_t g_get_monotonic_time() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
void g_usleep(unsigned long microseconds) { std::this_thread::sleep_for(std::chrono::microseconds(microseconds)); }
void g_error_free(void*) {}

}  // extern "C"
