// File locks on Windows. A byte-range lock (LockFileEx) belongs to the process
// that took it and ends with that process even while a child holds an
// inherited handle, so it cannot outlive the launcher. What does outlive it is
// an open handle that shares no writing: while any handle to that open (the
// launcher's or a child's inherited copy) exists, every other open for
// writing fails with a sharing violation. That refusal is the lock. The rules
// around it are in file_lock.cpp.
#include "platform/file_lock.h"

#include <windows.h>

#include <string>

#include "platform/sys_file_lock.h"
#include "platform/win32/long_path.h"
#include "platform/win32/restart_manager.h"

namespace platform {

namespace sys {

// Inheritable, but a child gets it only when it is named in the start's
// handle list (platform::start_process), never by accident.
LockAttempt open_lock_file(const std::filesystem::path& path, bool create, OpenFile& file) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const std::wstring whole = win32::long_path(path);
    const DWORD attributes = GetFileAttributesW(whole.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return LockAttempt::failed;
    HANDLE h = CreateFileW(whole.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &sa,
                           create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? LockAttempt::busy
                                                                                 : LockAttempt::failed;
    }
    file.native = reinterpret_cast<std::intptr_t>(h);
    return LockAttempt::taken;
}

// The open that shares no writing is the lock.
LockAttempt lock_open_file(const OpenFile&) { return LockAttempt::taken; }

}  // namespace sys

namespace win32 {
RestartManager& restart_manager() {
    static RestartManager table;
    return table;
}
}  // namespace win32

// The Restart Manager names the processes that have a file open: the holders
// of the handle that is the lock (a session of its own, ended at once). The
// list may be longer than first thought, or grow between two asks: asked
// again with the room it says it needs, a few times, up to a bound.
std::vector<std::int64_t> lock_holders(const std::filesystem::path& path) {
    constexpr UINT kMostHolders = 1024;
    const win32::RestartManager& rm = win32::restart_manager();
    std::vector<std::int64_t> holders;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (rm.start_session(&session, 0, key) != ERROR_SUCCESS) return holders;
    const std::wstring file = path.wstring();
    LPCWSTR files[] = {file.c_str()};
    if (rm.register_resources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        std::vector<RM_PROCESS_INFO> info(16);
        for (int tries = 0; tries < 4; ++tries) {
            UINT needed = 0, count = static_cast<UINT>(info.size());
            DWORD reasons = 0;
            const DWORD result = rm.get_list(session, &needed, &count, info.data(), &reasons);
            if (result == ERROR_MORE_DATA && needed > info.size() && needed <= kMostHolders) {
                info.resize(needed + 8);  // room for a few that start meanwhile
                continue;
            }
            if (result != ERROR_SUCCESS) break;
            const DWORD self = GetCurrentProcessId();
            for (UINT i = 0; i < count && i < info.size(); ++i)
                if (info[i].Process.dwProcessId != self) holders.push_back(info[i].Process.dwProcessId);
            break;
        }
    }
    rm.end_session(session);
    return holders;
}

bool end_lock_holders(const std::vector<std::int64_t>& holders) {
    bool all = true;
    for (std::int64_t holder : holders) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(holder));
        if (!process) {
            // No such process any more: it has ended already.
            all = all && GetLastError() == ERROR_INVALID_PARAMETER;
            continue;
        }
        if (!TerminateProcess(process, 1)) all = false;
        CloseHandle(process);
    }
    return all;
}

}  // namespace platform
