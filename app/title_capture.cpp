// The title capture's run: the folders, the lock shared by every launcher on
// the player folder, the input movie, the game program's command line, and
// the follow-up that keeps the picture.
#include "app/title_capture.h"

#include <SDL3/SDL.h>

#include <cstring>
#include <system_error>
#include <vector>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/text_path.h"

namespace fs = std::filesystem;
using launcher::utf8;

namespace {

// A title picture is a screen of the game: a larger file is not one.
constexpr std::size_t kMaxShotBytes = 64u * 1024 * 1024;

// The scripted input of a run: the game's own movie format.
constexpr const char* kInputMovie = "650 0800 0\n655 0 0\n";

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// The files of capture runs that never got their follow-up:
// "title-" + ticks + "-" + one of the run's three names.
void remove_capture_leftovers(const fs::path& cache) {
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8(it->path().filename());
        if (name.rfind("title-", 0) != 0 || name == "title-capture.log" || name == "title-capture.lock") continue;
        for (const char* tail : {"-input.movie", "-backup.bin", "-001500.png"})
            if (name.size() > std::strlen(tail) && name.compare(name.size() - std::strlen(tail), std::string::npos, tail) == 0)
                leftovers.push_back(it->path());
        if (leftovers.size() >= 64) break;  // a crowded cache is swept over several starts
    }
    platform::FileRefusal why;
    for (const fs::path& p : leftovers) platform::remove_file(p, why);
}

}  // namespace

bool TitleCapture::start(const fs::path& player, const fs::path& program, const std::string& disc) {
    // A linked "art" or "cache" gets nothing: no capture writes through it.
    const fs::path cache = player / "cache";
    if (!platform::make_own_folders(player, "art") || !platform::make_own_folders(player, "cache")) return false;
    // The run holds the folder's capture lock (an inherited copy) for as long
    // as it lives. Taken: a capture of another launcher on this folder runs,
    // and none starts beside it. Free: no capture runs anywhere, so the files
    // a killed launcher's run left behind can go.
    platform::FileLock lock;
    if (platform::try_lock(cache / "title-capture.lock", lock) == platform::LockAttempt::busy) return false;
    remove_capture_leftovers(cache);
    // The tick count in the names keeps two launcher starts from sharing files.
    const std::string stem = "title-" + std::to_string(SDL_GetTicksNS()) + "-";
    const fs::path prefix = cache / launcher::path_from_utf8(stem);
    movie_ = fs::path(prefix) += "input.movie";
    backup_ = fs::path(prefix) += "backup.bin";
    shot_ = fs::path(prefix) += "001500.png";
    if (!platform::save_player_file(player, fs::path("cache") / launcher::path_from_utf8(stem + "input.movie"),
                                    kInputMovie))
        return false;
    const std::vector<std::string> args = {
        "--disc",  disc,       "--headless",   "--frames",       "1501",         "--video",
        "software", "--movie", utf8(movie_),   "--backup",       utf8(backup_), "--shot-every",
        "1500:" + utf8(prefix)};
    std::string message;
    process_.own_group = true;
    process_.end_with_launcher = true;
    under_way_ = process_.start(program, args, player, message, cache / "title-capture.log", &lock);
    if (!under_way_) {
        platform::FileRefusal why;
        platform::remove_file(movie_, why);
    }
    return under_way_;
}

TitleCapture::Outcome TitleCapture::finish(const fs::path& player, bool (*usable)(const std::string& picture)) {
    under_way_ = false;
    Outcome outcome = Outcome::failed;
    std::string shot;
    std::error_code ec;
    // What the run wrote must be a picture the card can show: keeping
    // anything else would stop every later capture and leave the
    // placeholder for good.
    if (process_.exit_code() == 0 && fs::is_regular_file(shot_, ec) &&
        platform::read_regular_file(shot_, kMaxShotBytes, shot) == platform::ReadStatus::ok && usable(shot)) {
        // Kept whole or not at all, and never through a link at the name; a
        // picture kept meanwhile stays.
        const fs::path relative = fs::path("art") / "title.png";
        outcome = present(player / relative) || platform::save_player_file(player, relative, shot) ? Outcome::kept
                                                                                                    : Outcome::not_kept;
    }
    remove_files();
    return outcome;
}

void TitleCapture::stop() {
    if (!under_way_) return;
    process_.stop();
    under_way_ = false;
    remove_files();
}

void TitleCapture::remove_files() {
    platform::FileRefusal why;
    for (const fs::path* p : {&shot_, &movie_, &backup_})
        if (!p->empty()) platform::remove_file(*p, why);
}
