// The achievements page: connects a RetroAchievements account to a game
// folder (verified with the service, stored protected) and shows the progress
// the game program last wrote. Main thread only, inside a frame.
#pragma once
#include <functional>
#include <cstddef>
#include <string>
#include <string_view>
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

// What "Pegar" makes of the clipboard's text for the token field: the text
// without blanks or line breaks at either end, which must still be one line
// of at most max_bytes. token receives it only when the outcome is ok.
enum class Pasted { ok, empty, not_one_line, too_long };
Pasted PastedToken(std::string_view copied, size_t max_bytes, std::string& token);

namespace test_hooks {
// When set, receives after every drawn page the texts it showed, in order.
extern std::function<void(const std::vector<std::string>&)> page_drawn;
// Back to a fresh page: no verification, no message, empty fields.
void forget_page();
// The token field's 513 bytes, to check that nothing of a token stays there.
const char* token_field();
// Badge textures currently cached.
size_t cached_badges();
// The token field's lower edge in window pixels, as last drawn.
float fields_bottom();
}  // namespace test_hooks

}  // namespace port::ra
