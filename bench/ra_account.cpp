// Benchmark helper: seals an achievements account into a game folder the way
// the launcher does after a login, so the connected view can be measured
// without a service. Usage: ra_bench_account <game folder> <user>
#include <cstdio>

#include "port/ra/files.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <game folder> <user>\n", argv[0]);
        return 2;
    }
    return port::ra::SaveCredentials(argv[1], {argv[2], "bench-token-not-a-secret"}) ? 0 : 1;
}
