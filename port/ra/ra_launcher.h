// The achievements page: connects a RetroAchievements account to a game
// folder (verified with the service, stored protected) and shows the progress
// the game program last wrote. Main thread only, inside a frame.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace launcher {
struct PageContext;
}

namespace port::ra {

void DrawRetroAchievements(const launcher::PageContext& context);
// True while an account is being verified or saved, badge images are being
// fetched, or the keyring is being asked for the account's key.
bool RetroAchievementsBusy();
// At the launcher's end: stops the verification and the fetching, waiting a
// bounded time for their threads (RequestWorker::kStopWait), so nothing of
// theirs is left to the process's exit.
void ShutdownRetroAchievements();

namespace test_hooks {
// When set, receives after every drawn page the texts it showed, in order.
extern std::function<void(const std::vector<std::string>&)> page_drawn;
// Back to a fresh page: no verification, no message, empty fields.
void forget_page();
// The token field's 513 bytes, to check that nothing of a token stays there.
const char* token_field();
// Badge textures currently cached.
size_t cached_badges();
}  // namespace test_hooks

}  // namespace port::ra
