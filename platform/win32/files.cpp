// Windows atomic replace: write a sibling temporary, flush, then MoveFileExW
// with replace-existing and write-through.
#include <windows.h>

#include <string>

#include "platform/files.h"

namespace platform {
namespace test_hooks {
bool (*before_rename)() = nullptr;
}

bool replace_file(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path temp = target;
    temp += L".tmp";
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(h);
    CloseHandle(h);
    if (ok && test_hooks::before_rename && !test_hooks::before_rename()) ok = false;
    if (ok) ok = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

}  // namespace platform
