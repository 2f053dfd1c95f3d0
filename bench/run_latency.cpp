// Windows: how late a run to completion returns after its program's last
// moment. The program (this executable with --child) sleeps, writes the
// precise system time of its last moment, and ends; the run returns when the
// platform layer has seen it end and its output close. Prints the median and
// mean of that delay over N runs (under Wine most of it is Wine ending a
// process; a reader that polls adds its polling interval on top).
//   bench_run_latency [N]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"

namespace {

unsigned long long now_us() {
    FILETIME t;
    GetSystemTimePreciseAsFileTime(&t);
    return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child") {
        Sleep(50);
        std::printf("done\n");
        std::fflush(stdout);
        std::ofstream(argv[2]) << now_us() << "\n";
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    wchar_t self[32768];
    const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
    if (n == 0 || n >= 32768) return 1;
    const std::string stamp = "run-latency-stamp.txt";
    std::vector<double> delays;
    for (int i = 0; i < runs; ++i) {
        std::string out;
        const platform::RunResult r = platform::run_bounded(std::filesystem::path(self), {"--child", stamp},
                                                            platform::Capture::output_and_errors, platform::Bounds{}, out);
        const unsigned long long returned = now_us();
        unsigned long long last = 0;
        std::ifstream(stamp) >> last;
        if (r.ending != platform::Ending::finished || last == 0 || out.rfind("done", 0) != 0) return 1;
        delays.push_back((returned - last) / 1000.0);
    }
    std::sort(delays.begin(), delays.end());
    double sum = 0;
    for (double d : delays) sum += d;
    std::printf("runs %d: from the program's last moment to the run's return, median %.1f ms, mean %.1f ms\n", runs,
                delays[delays.size() / 2], sum / runs);
    return 0;
}
