// The Restart Manager calls that name a file's users, reached through one
// table so a test can put a stand-in in their place (Wine's names nobody).
// Any thread; a test changes the table before anything calls through it.
#pragma once
#include <windows.h>

#include <restartmanager.h>

namespace platform::win32 {

struct RestartManager {
    DWORD(WINAPI* start_session)(DWORD* session, DWORD flags, WCHAR* key) = RmStartSession;
    DWORD(WINAPI* register_resources)(DWORD session, UINT files, LPCWSTR* names, UINT processes,
                                      RM_UNIQUE_PROCESS* unique, UINT services, LPCWSTR* service_names) =
        RmRegisterResources;
    DWORD(WINAPI* get_list)(DWORD session, UINT* needed, UINT* count, RM_PROCESS_INFO* info, LPDWORD reasons) =
        RmGetList;
    DWORD(WINAPI* end_session)(DWORD session) = RmEndSession;
};

// The system's calls, unless a test replaced them.
RestartManager& restart_manager();

}  // namespace platform::win32
