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
#include "platform/posix/secret_dyn.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "LFS1";
constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr const char* kKeyFileName = "account.key";
// Long enough for a running keyring on a loaded machine, short enough that a
// hung or prompting one cannot stall the launcher noticeably.
constexpr guint kKeyringTimeoutMs = 2000;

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
KeyringCall* RunKeyring(Start start) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    auto* call = new KeyringCall;
    start(cancellable, call);
    const gint64 deadline = g_get_monotonic_time() + gint64(kKeyringTimeoutMs) * 1000;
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

void OnLookup(GObject*, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<KeyringCall*>(data);
    GError* error = nullptr;
    call->password = secret_password_lookup_finish(result, &error);
    call->answered = error == nullptr;
    if (error) g_error_free(error);
    call->done = true;
    call->Release();
}

void OnStore(GObject*, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<KeyringCall*>(data);
    GError* error = nullptr;
    call->stored = secret_password_store_finish(result, &error);
    call->answered = error == nullptr;
    if (error) g_error_free(error);
    call->done = true;
    call->Release();
}

struct KeyringLookup {
    bool answered = false;
    bool found = false;
};

KeyringLookup LookupKeyring(Key& key) {
    KeyringCall* call = RunKeyring([](GCancellable* cancellable, KeyringCall* c) {
        secret_password_lookup(KeyringSchema(), cancellable, OnLookup, c, "purpose", "account-key", nullptr);
    });
    KeyringLookup out;
    if (call->done) {
        out.answered = call->answered;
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
    KeyringCall* call = RunKeyring([&text](GCancellable* cancellable, KeyringCall* c) {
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
// hold whoever wants the key. An answer that has not come within this limit
// counts as no keyring for the rest of the run, and the key file serves.
// The key file is cheap to read and is read every time, so a key written by
// another launcher is seen at once.
constexpr auto kKeyringSettleLimit = std::chrono::milliseconds(kKeyringTimeoutMs + 1500);

struct KeyringState {
    std::mutex mutex;  // guards what follows; never held while the keyring or its library is waited for
    std::condition_variable settled;
    enum class Phase { unasked, asking, settled } phase = Phase::unasked;
    std::chrono::steady_clock::time_point asking_since;
    bool answers = false;  // the keyring answered the lookup: a new key goes there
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
    if (key && key->bytes && secret_dyn::functions()) found = LookupKeyring(*key);
    // A test's stand-in library name is tried afresh every time, as
    // secret_dyn::functions() does for it.
    const bool afresh = !found.answered && !test_hooks::keyring_soname.empty();
    void (*woken)() = nullptr;
    {
        std::lock_guard lock(k.mutex);
        if (k.phase == KeyringState::Phase::asking) {  // not given up on meanwhile
            k.phase = afresh ? KeyringState::Phase::unasked : KeyringState::Phase::settled;
            k.answers = found.answered;
            if (found.found) k.key = std::move(key);
        }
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

// The user's key, from the keyring or the key file; created when asked to and
// none exists. Null when none can be had.
std::unique_ptr<Key> UserKey(bool create) {
    if (!SodiumReady()) return nullptr;
    const bool hooked = !test_hooks::key_folder.empty();
    const fs::path folder = hooked ? test_hooks::key_folder : DefaultKeyFolder();
    KeyringState& keyring = Keyring();
    bool answers = false;
    if (KeyringWanted()) {
        SettleKeyring(keyring);
        std::lock_guard lock(keyring.mutex);
        if (keyring.key) return CopyKey(*keyring.key);
        answers = keyring.answers;
    }

    auto key = std::make_unique<Key>();
    if (!key->bytes) return nullptr;
    const fs::path file = folder.empty() ? fs::path() : folder / kKeyFileName;
    if (!file.empty() && ReadKeyFile(file, *key)) return key;
    if (!create) return nullptr;
    randombytes_buf(key->bytes, kKeyBytes);
    if (answers) {
        std::lock_guard store(keyring.store);
        if (StoreKeyring(*key)) {
            std::lock_guard lock(keyring.mutex);
            keyring.key = CopyKey(*key);
            return key;
        }
    }
    if (!file.empty() && WriteKeyFile(folder, *key)) return key;
    // Another launcher may have written its key first: use that one.
    if (!file.empty() && ReadKeyFile(file, *key)) return key;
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
    const std::unique_ptr<Key> key = UserKey(true);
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
    const std::unique_ptr<Key> key = UserKey(false);
    if (!key) return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    const unsigned char* nonce = in + kMagic.size();
    const unsigned char* box = nonce + crypto_secretbox_NONCEBYTES;
    std::string plain(sealed.size() - overhead, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box,
                                   sealed.size() - kMagic.size() - crypto_secretbox_NONCEBYTES, nonce,
                                   key->bytes) != 0) {
        wipe(plain);
        return std::nullopt;
    }
    return plain;
}

void wipe(void* data, size_t size) {
    if (data && size) sodium_memzero(data, size);
}

}  // namespace platform
