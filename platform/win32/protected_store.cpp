// Sealed secrets on Windows: the data protection API in the current user's
// scope, which ties the sealed bytes to this user on this machine.
#include <windows.h>
#include <dpapi.h>

#include "platform/protected_store.h"

namespace platform {

namespace {

constexpr const wchar_t* kDescription = L"Lanternfield RetroAchievements";

struct LocalBlob {
    DATA_BLOB blob{};
    ~LocalBlob() {
        if (blob.pbData) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
};

// The bytes a call of the data protection API gives for data.
template <class Call>
std::optional<std::string> through(std::string_view data, Call call) {
    DATA_BLOB in{static_cast<DWORD>(data.size()), reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
    LocalBlob out;
    if (!call(&in, &out.blob)) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

}  // namespace

bool key_ready(void (*)()) { return true; }  // the data protection API needs no key of ours

std::optional<std::string> protect(std::string_view plain) {
    return through(plain, [](DATA_BLOB* in, DATA_BLOB* out) {
        return CryptProtectData(in, kDescription, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out);
    });
}

std::optional<std::string> unprotect(std::string_view sealed) {
    return through(sealed, [](DATA_BLOB* in, DATA_BLOB* out) {
        return CryptUnprotectData(in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out);
    });
}

void wipe(void* data, size_t size) {
    if (data && size) SecureZeroMemory(data, size);
}

}  // namespace platform
