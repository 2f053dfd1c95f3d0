// One start of the launcher as far as its sealed account goes, for tests of
// the protected store across starts: the keyring library is the stand-in
// named first, and each further argument is one step, done in order, each
// printing one line:
//   seal:FILE:TEXT  seals TEXT into FILE        -> "sealed" or "not sealed"
//   open:FILE       opens what FILE holds       -> "opened TEXT" or "closed"
//   release:FILE    creates FILE (a held keyring answers) -> "released"
//   answered        waits (at most 30 s) until the keyring has answered -> "answered" or "no answer"
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/protected_store.h"

namespace {

std::mutex mutex;
std::condition_variable woke;
bool answered = false;

void on_answer() {
    std::lock_guard lock(mutex);
    answered = true;
    woke.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    platform::test_hooks::keyring_soname = argv[1];
    // Asked at once, as the launcher's achievements page does.
    platform::key_ready(on_answer);
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        const size_t colon = step.find(':'), second = step.find(':', colon + 1);
        const std::string what = step.substr(0, colon);
        const std::string file = colon == std::string::npos ? "" : step.substr(colon + 1, second - colon - 1);
        if (what == "seal") {
            const auto sealed = platform::protect(step.substr(second + 1));
            if (sealed) std::ofstream(file, std::ios::binary | std::ios::trunc) << *sealed;
            std::printf("%s\n", sealed ? "sealed" : "not sealed");
        } else if (what == "open") {
            std::ifstream in(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto plain = platform::unprotect(bytes);
            std::printf("%s\n", plain ? ("opened " + *plain).c_str() : "closed");
        } else if (what == "release") {
            std::ofstream(file) << "go";
            std::printf("released\n");
        } else if (what == "answered") {
            std::unique_lock lock(mutex);
            const bool in = woke.wait_for(lock, std::chrono::seconds(30), [] { return answered; });
            std::printf("%s\n", in ? "answered" : "no answer");
        } else {
            return 2;
        }
        std::fflush(stdout);
    }
    // A keyring call may still run on its own thread: no exit handlers.
    ::_exit(0);
}
