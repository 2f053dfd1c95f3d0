// Who holds a lock file, as the Restart Manager names them. Wine's names
// nobody, so a stand-in takes its place through the table the launcher calls
// through: it names many holders, more than a first ask has room for.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <vector>

#include "launcher/game_process.h"
#include "platform/file_lock.h"
#include "platform/win32/restart_manager.h"
#include "tests/launcher/game_process_cases.h"
#include "tests/windows/support.h"

namespace fs = std::filesystem;
using game_process_cases::kChild;
using game_process_cases::wait_until_done;

namespace {

// What the stand-in names: the launcher itself among the others.
std::vector<DWORD> g_users;
int g_asks = 0;

DWORD WINAPI start_session(DWORD* session, DWORD, WCHAR* key) {
    *session = 7;
    key[0] = L'\0';
    return ERROR_SUCCESS;
}
DWORD WINAPI register_resources(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*) {
    return ERROR_SUCCESS;
}
// As the system does: too little room gives ERROR_MORE_DATA and the room needed.
DWORD WINAPI get_list(DWORD, UINT* needed, UINT* count, RM_PROCESS_INFO* info, LPDWORD reasons) {
    ++g_asks;
    *needed = static_cast<UINT>(g_users.size());
    *reasons = 0;
    if (*count < g_users.size()) {
        *count = 0;
        return ERROR_MORE_DATA;
    }
    for (size_t i = 0; i < g_users.size(); ++i) {
        info[i] = RM_PROCESS_INFO{};
        info[i].Process.dwProcessId = g_users[i];
    }
    *count = static_cast<UINT>(g_users.size());
    return ERROR_SUCCESS;
}
DWORD WINAPI end_session(DWORD) { return ERROR_SUCCESS; }

struct StandIn {
    platform::win32::RestartManager was = platform::win32::restart_manager();
    StandIn() {
        auto& rm = platform::win32::restart_manager();
        rm.start_session = start_session;
        rm.register_resources = register_resources;
        rm.get_list = get_list;
        rm.end_session = end_session;
    }
    ~StandIn() { platform::win32::restart_manager() = was; }
};

// More holders than a first ask has room for are all named (the launcher
// itself left out), and the ones that run are ended: a real child among them.
TEST(WindowsLockHolders, EveryHolderIsNamedHoweverManyAndTheyCanBeEnded) {
    StandIn stand_in;
    GameProcess child;
    std::string message;
    ASSERT_TRUE(child.start(kChild, {"--sleep-ms", "60000"}, {}, message, {})) << message;
    const DWORD child_id = GetProcessId(reinterpret_cast<HANDLE>(child.state->process.value));
    ASSERT_NE(child_id, 0u);

    g_users.clear();
    g_users.push_back(child_id);
    g_users.push_back(GetCurrentProcessId());
    for (DWORD i = 0; i < 38; ++i) g_users.push_back(0x7FFF0000u + 4 * i);  // long gone
    g_asks = 0;
    const std::vector<std::int64_t> holders = platform::lock_holders(win_test::temp_folder("holders") / "prepare.lock");
    EXPECT_GE(g_asks, 2) << "asked again with the room it needs";
    ASSERT_EQ(holders.size(), 39u);
    EXPECT_EQ(holders.front(), child_id);
    EXPECT_EQ(std::count(holders.begin(), holders.end(), std::int64_t(GetCurrentProcessId())), 0);

    EXPECT_TRUE(platform::end_lock_holders(holders)) << "the gone ones count as ended";
    wait_until_done(child);
    EXPECT_FALSE(child.running());
}

}  // namespace
