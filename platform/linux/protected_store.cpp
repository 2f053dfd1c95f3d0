// Sealed secrets on POSIX desktops: libsodium's secretbox under a per-user key
// that never lives in the game folder. The key is asked of the desktop's
// Secret Service when a session bus exists and the keyring answers quickly;
// otherwise it is a 0600 file in the user's config folder. libsecret is opened
// the first time the keyring is asked (secret_dyn.h); without it the key file
// serves, as when no keyring answers.
#include "platform/protected_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/background_threads.h"
#include "platform/linux/secret_dyn.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "LFS1";
constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr const char* kKeyFileName = "account.key";
// Long enough for a running keyring on a loaded machine, short enough that a
// hung or prompting one cannot stall the launcher noticeably: what anyone
// who wants the key waits for at most, and a store's own limit.
constexpr guint kKeyringTimeoutMs = 2000;
// The lookup itself, on a thread of its own that nobody waits for past the
// limit above, runs on for this long: a keyring still starting or asking for
// its password may answer late, and a late key is still the user's key.
constexpr guint kKeyringLookupPatienceMs = 120000;

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A key in memory that is locked out of swap and wiped on release.
struct Key {
    Key() : bytes(static_cast<unsigned char*>(sodium_malloc(kKeyBytes))) {}
    ~Key() {
        if (bytes) sodium_free(bytes);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    unsigned char* bytes;
};

fs::path DefaultKeyFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return fs::path(config) / "lanternfield";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return fs::path(home) / ".config" / "lanternfield";
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return fs::path(pw->pw_dir) / ".config" / "lanternfield";
    return {};
}

bool SessionBusExists() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // What the launcher sets when it found no bus, or one that does not answer.
    if (address && std::string_view(address) == "disabled:") return false;
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return false;
    struct stat st{};
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// ---- Secret Service ----

const SecretSchema* KeyringSchema() {
    static const SecretSchema schema = {
        "org.lanternfield.AccountKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// One asynchronous keyring call run on a private main context and cancelled
// after the timeout, so a missing, hung or prompting keyring costs at most
// that long. The call's state is shared with its callback, which may outlive
// this function when the keyring never answers even the cancellation.
struct KeyringCall {
    std::atomic<int> refs{2};
    bool done = false;
    bool answered = false;  // the service replied (with or without a value)
    gchar* password = nullptr;
    gboolean stored = FALSE;

    void Release() {
        if (--refs == 0) {
            if (password) secret_password_free(password);
            delete this;
        }
    }
};

template <typename Start>
KeyringCall* RunKeyring(guint timeout_ms, Start start) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    auto* call = new KeyringCall;
    start(cancellable, call);
    const gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    bool cancelled = false;
    // Poll in short slices: a blocking iteration could wait forever on a
    // service that never replies.
    while (!call->done) {
        g_main_context_iteration(context, FALSE);
        if (call->done) break;
        const gint64 now = g_get_monotonic_time();
        if (!cancelled && now >= deadline) {
            g_cancellable_cancel(cancellable);
            cancelled = true;
        }
        if (cancelled && now >= deadline + 500 * 1000) break;
        g_usleep(5000);
    }
    g_main_context_pop_thread_default(context);
    g_object_unref(cancellable);
    g_main_context_unref(context);
    return call;
}

// What every answer ends with: whether the keyring answered at all, and the
// answer's hold on the call let go.
void Answered(KeyringCall* call, GError* error) {
    call->answered = error == nullptr;
    if (error) g_error_free(error);
    call->done = true;
    call->Release();
}

void OnLookup(GObject*, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<KeyringCall*>(data);
    GError* error = nullptr;
    call->password = secret_password_lookup_finish(result, &error);
    Answered(call, error);
}

void OnStore(GObject*, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<KeyringCall*>(data);
    GError* error = nullptr;
    call->stored = secret_password_store_finish(result, &error);
    Answered(call, error);
}

struct KeyringLookup {
    bool answered = false;
    bool holds_value = false;  // some value, a key of ours or not
    bool found = false;        // a key of ours, now in key
};

// GIO ends the whole process (SIGTERM) when its shared session-bus connection
// closes, by default. A keyring call still waiting when the bus goes away (a
// logout, a test's own bus) must fail that call, not end the launcher.
void KeepProcessWhenBusCloses() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept for the process: GIO shares the connection only while someone
        // holds it, and a new one would close the process again.
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
            g_dbus_connection_set_exit_on_close(bus, FALSE);
    });
}

KeyringLookup LookupKeyring(Key& key) {
    KeepProcessWhenBusCloses();
    KeyringCall* call = RunKeyring(kKeyringLookupPatienceMs, [](GCancellable* cancellable, KeyringCall* c) {
        secret_password_lookup(KeyringSchema(), cancellable, OnLookup, c, "purpose", "account-key", nullptr);
    });
    KeyringLookup out;
    if (call->done) {
        out.answered = call->answered;
        out.holds_value = call->password != nullptr;
        if (call->password) {
            size_t length = 0;
            out.found = sodium_base642bin(key.bytes, kKeyBytes, call->password, std::strlen(call->password),
                                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0 &&
                        length == kKeyBytes;
        }
    }
    call->Release();
    return out;
}

bool StoreKeyring(const Key& key) {
    char text[sodium_base64_ENCODED_LEN(kKeyBytes, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, key.bytes, kKeyBytes, sodium_base64_VARIANT_ORIGINAL);
    KeepProcessWhenBusCloses();
    KeyringCall* call = RunKeyring(kKeyringTimeoutMs, [&text](GCancellable* cancellable, KeyringCall* c) {
        secret_password_store(KeyringSchema(), SECRET_COLLECTION_DEFAULT, "Lanternfield RetroAchievements", text,
                              cancellable, OnStore, c, "purpose", "account-key", nullptr);
    });
    sodium_memzero(text, sizeof text);
    const bool stored = call->done && call->stored;
    call->Release();
    return stored;
}

// ---- Key file ----

bool ReadKeyFile(const fs::path& file, Key& key) {
    // Without waiting: a FIFO in the key's place is refused below, not waited on.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              st.st_size == static_cast<off_t>(kKeyBytes);
    if (ok && (st.st_mode & 077)) ok = ::fchmod(fd, 0600) == 0;
    if (ok) ok = ::read(fd, key.bytes, kKeyBytes) == static_cast<ssize_t>(kKeyBytes);
    ::close(fd);
    return ok;
}

// Writes a new key file without ever replacing an existing one: a second
// launcher racing this one keeps a single key, the one that landed first.
bool WriteKeyFile(const fs::path& folder, const Key& key) {
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    const fs::path file = folder / kKeyFileName;
    const fs::path temp = folder / (std::string(kKeyFileName) + "." + std::to_string(::getpid()) + ".tmp");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, key.bytes, kKeyBytes) == static_cast<ssize_t>(kKeyBytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::link(temp.c_str(), file.c_str()) == 0;
    ::unlink(temp.c_str());
    if (ok) {
        if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return ok;
}

// ---- The key of this process ----

// The keyring is asked once per process, on a thread of its own: loading
// libsecret and a D-Bus round trip may take seconds (a keyring that never
// answers, a library on the path that never finishes loading) and must not
// hold whoever wants the key. Whoever wants it waits at most this limit;
// until an answer comes the keyring counts as unknown, and the key file
// serves. An answer that comes later still counts from then on. The key
// file is cheap to read and is read every time, so a key written by another
// launcher is seen at once.
//
// Both keys open what either sealed: an account sealed with the key file
// while the keyring was late still opens once the keyring answers with its
// own key. Nothing is ever stored over a key that may exist: a new key goes
// to the keyring only when it answered that it holds none, and a key file
// is never replaced.
constexpr auto kKeyringSettleLimit = std::chrono::milliseconds(kKeyringTimeoutMs + 1500);

struct KeyringState {
    std::mutex mutex;  // guards what follows; never held while the keyring or its library is waited for
    std::condition_variable settled;
    enum class Phase { unasked, asking, settled } phase = Phase::unasked;
    std::chrono::steady_clock::time_point asking_since;
    bool empty = false;  // the keyring answered that it holds no key: a new key may go there
    std::unique_ptr<Key> key;
    void (*woken)() = nullptr;
    std::mutex store;  // one keyring store at a time
};

KeyringState& Keyring() {
    // Never destroyed: the asking thread may outlive main.
    static KeyringState* const state = new KeyringState;
    return *state;
}

// The asking thread's body.
void AskKeyring() {
    KeyringState& k = Keyring();
    KeyringLookup found;
    std::unique_ptr<Key> key;
    if (SodiumReady()) key = std::make_unique<Key>();
    const bool loaded = key && key->bytes && secret_dyn::functions();
    if (loaded) found = LookupKeyring(*key);
    // A test's library name that did not load is tried afresh every time, as
    // secret_dyn::functions() does for it; one that loaded was asked.
    const bool afresh = !loaded && !test_hooks::keyring_soname.empty();
    void (*woken)() = nullptr;
    {
        std::lock_guard lock(k.mutex);
        // Also when it was given up on meanwhile: the answer counts from now.
        if (k.phase == KeyringState::Phase::asking)
            k.phase = afresh ? KeyringState::Phase::unasked : KeyringState::Phase::settled;
        k.empty = found.answered && !found.holds_value;
        if (found.found) k.key = std::move(key);
        woken = k.woken;
    }
    k.settled.notify_all();
    if (woken) woken();
}

// Starts asking when nobody has; gives up on an ask past its time. Under k.mutex.
void StartOrGiveUp(KeyringState& k) {
    const auto now = std::chrono::steady_clock::now();
    if (k.phase == KeyringState::Phase::unasked) {
        k.phase = KeyringState::Phase::asking;
        k.asking_since = now;
        try {
            std::thread([counted = BackgroundThread()] { AskKeyring(); }).detach();
        } catch (...) {
            k.phase = KeyringState::Phase::settled;  // no thread to ask with: no keyring
        }
    } else if (k.phase == KeyringState::Phase::asking && now - k.asking_since >= kKeyringSettleLimit) {
        k.phase = KeyringState::Phase::settled;
    }
}

// Returns once the keyring is settled, at most its time limit after it was first asked.
void SettleKeyring(KeyringState& k) {
    std::unique_lock lock(k.mutex);
    StartOrGiveUp(k);
    if (k.phase != KeyringState::Phase::asking) return;
    k.settled.wait_until(lock, k.asking_since + kKeyringSettleLimit,
                         [&k] { return k.phase != KeyringState::Phase::asking; });
    if (k.phase == KeyringState::Phase::asking) k.phase = KeyringState::Phase::settled;  // given up on
}

bool KeyringWanted() { return test_hooks::key_folder.empty() && SessionBusExists(); }

std::unique_ptr<Key> CopyKey(const Key& from) {
    auto key = std::make_unique<Key>();
    if (!key->bytes) return nullptr;
    std::memcpy(key->bytes, from.bytes, kKeyBytes);
    return key;
}

// The keys the user has now: the keyring's (once it answered with one) and
// the key file's, either of which may be missing.
struct UserKeys {
    std::unique_ptr<Key> keyring, file;
    bool keyring_empty = false;  // the keyring answered that it holds none
};

fs::path KeyFolder() { return test_hooks::key_folder.empty() ? DefaultKeyFolder() : test_hooks::key_folder; }

UserKeys KnownKeys() {
    UserKeys keys;
    KeyringState& keyring = Keyring();
    if (KeyringWanted()) {
        SettleKeyring(keyring);
        std::lock_guard lock(keyring.mutex);
        if (keyring.key) keys.keyring = CopyKey(*keyring.key);
        keys.keyring_empty = keyring.empty;
    }
    const fs::path folder = KeyFolder();
    if (!folder.empty()) {
        auto key = std::make_unique<Key>();
        if (key->bytes && ReadKeyFile(folder / kKeyFileName, *key)) keys.file = std::move(key);
    }
    return keys;
}

// The key to seal with: the keyring's, else the key file's, else a new one.
// A new key goes to the keyring only when it said it holds none (one it is
// late with, or holds in a form not ours, is never stored over), else to a
// new key file. Null when none can be had.
std::unique_ptr<Key> SealingKey() {
    UserKeys known = KnownKeys();
    if (known.keyring) return std::move(known.keyring);
    if (known.file) return std::move(known.file);
    auto key = std::make_unique<Key>();
    if (!key->bytes) return nullptr;
    randombytes_buf(key->bytes, kKeyBytes);
    KeyringState& keyring = Keyring();
    if (known.keyring_empty) {
        std::lock_guard store(keyring.store);
        if (StoreKeyring(*key)) {
            std::lock_guard lock(keyring.mutex);
            keyring.key = CopyKey(*key);
            keyring.empty = false;
            return key;
        }
    }
    const fs::path folder = KeyFolder();
    if (folder.empty()) return nullptr;
    if (WriteKeyFile(folder, *key)) return key;
    // Another launcher may have written its key first: use that one.
    if (ReadKeyFile(folder / kKeyFileName, *key)) return key;
    return nullptr;
}

}  // namespace

bool key_ready(void (*woken)()) {
    if (!KeyringWanted()) return true;
    KeyringState& k = Keyring();
    std::lock_guard lock(k.mutex);
    k.woken = woken;
    StartOrGiveUp(k);
    return k.phase != KeyringState::Phase::asking;
}

std::optional<std::string> protect(std::string_view plain) {
    if (!SodiumReady()) return std::nullopt;
    const std::unique_ptr<Key> key = SealingKey();
    if (!key) return std::nullopt;
    std::string sealed(kMagic.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    std::copy(kMagic.begin(), kMagic.end(), sealed.begin());
    unsigned char* nonce = out + kMagic.size();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    if (crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                              key->bytes) != 0)
        return std::nullopt;
    return sealed;
}

std::optional<std::string> unprotect(std::string_view sealed) {
    const size_t overhead = kMagic.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() < overhead || sealed.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    if (!SodiumReady()) return std::nullopt;
    const UserKeys keys = KnownKeys();
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    const unsigned char* nonce = in + kMagic.size();
    const unsigned char* box = nonce + crypto_secretbox_NONCEBYTES;
    std::string plain(sealed.size() - overhead, '\0');
    // Whichever key sealed it: the box's tag tells the right one.
    for (const Key* key : {keys.keyring.get(), keys.file.get()}) {
        if (key && crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box,
                                              sealed.size() - kMagic.size() - crypto_secretbox_NONCEBYTES, nonce,
                                              key->bytes) == 0)
            return plain;
    }
    wipe(plain);
    return std::nullopt;
}

void wipe(void* data, size_t size) {
    if (data && size) sodium_memzero(data, size);
}

}  // namespace platform
