// Sealed secrets on Windows: the data protection API in the current user's
// scope, which ties the sealed bytes to this user on this machine.
#include <windows.h>
#include <dpapi.h>

#include "platform/protected_store.h"

namespace platform {

namespace test_hooks {
// The data protection API keeps its keys itself; there is no folder to move.
std::filesystem::path key_folder;
}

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

}  // namespace

bool key_ready(void (*)()) { return true; }  // the data protection API needs no key of ours

std::optional<std::string> protect(std::string_view plain) {
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    LocalBlob out;
    if (!CryptProtectData(&in, kDescription, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

std::optional<std::string> unprotect(std::string_view sealed) {
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
    LocalBlob out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

void wipe(std::string& text) {
    if (!text.empty()) SecureZeroMemory(text.data(), text.size());
    text.clear();
}

void wipe(void* data, size_t size) {
    if (data && size) SecureZeroMemory(data, size);
}

}  // namespace platform
