// Account files from anywhere (a damaged disk, a hand-edited or foreign file):
// opening them never crashes and gives an account only when it is valid.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/protected_store.h"
#include "port/ra/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path root = [] {
        auto d = std::filesystem::temp_directory_path() / ("lf-fuzz-account-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d / "retroachievements");
        platform::test_hooks::key_folder = d / "key";
        return d;
    }();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // Raw bytes as the file, and the same bytes sealed properly, so the
    // splitting and validation behind the seal are reached too.
    for (int pass = 0; pass < 2; ++pass) {
        std::string content = bytes;
        if (pass == 1) {
            auto sealed = platform::protect(bytes);
            if (!sealed) std::abort();
            content = *sealed;
        }
        std::ofstream(root / "retroachievements" / "account.dat", std::ios::binary | std::ios::trunc) << content;
        const auto credentials = port::ra::LoadCredentials(root);
        if (credentials && !port::ra::Valid(*credentials)) std::abort();
        if (pass == 1 && credentials && bytes != credentials->user + std::string(1, '\0') + credentials->token)
            std::abort();
    }
    return 0;
}
