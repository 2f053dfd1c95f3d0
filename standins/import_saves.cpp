// Stand-in for the save import program:
//   import-saves FILE --output COPY [--format ssf-single]
// A readable FILE gives COPY: 32,768 bytes starting with "BackUpRam Format"
// (the file's first bytes follow the header). An unreadable one writes log
// lines to standard error and exits 2. IMPORT_STANDIN_SIZE makes the copy that
// many bytes long instead, for a wrong-size result that still exits 0.
// IMPORT_STANDIN_LONG_LINE=N fails (exit 2) after one log line N bytes long,
// most of it a hole in the log file, so a huge line costs no time.
// IMPORT_STANDIN_HANG waits for good instead of importing.
// IMPORT_STANDIN_RECORD names a file that receives every argument, NUL-separated.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "standins/portable.h"

int main(int argc, char** argv) {
    standin::Arguments utf8(argc, argv);
    std::vector<std::string> a(utf8.values() + 1, utf8.values() + utf8.count());
    if (const std::string record = standin::env_text("IMPORT_STANDIN_RECORD"); !record.empty()) {
        std::ofstream out(standin::path_of(record), std::ios::binary | std::ios::app);
        for (const std::string& s : a) out << s << '\0';
        out << '\n';
    }
    std::string input, output, format;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == "--output" && i + 1 < a.size()) output = a[++i];
        else if (a[i] == "--format" && i + 1 < a.size()) format = a[++i];
        else if (input.empty()) input = a[i];
        else {
            std::fprintf(stderr, "import-saves: unexpected argument %s\n", a[i].c_str());
            return 2;
        }
    }
    if (input.empty() || output.empty()) {
        std::fprintf(stderr, "import-saves: usage: import-saves FILE --output COPY [--format ssf-single]\n");
        return 2;
    }
    if (const std::string n = standin::env_text("IMPORT_STANDIN_LONG_LINE"); !n.empty()) {
        std::fprintf(stderr, "import-saves: ");
        std::fflush(stderr);
        // Standard error is the log file: the line goes on past a hole.
        ::lseek(2, off_t(std::strtoull(n.c_str(), nullptr, 10)), SEEK_SET);
        const std::string rest = "end of the line\nimport-saves: nothing was written\n";
        if (::write(2, rest.data(), rest.size()) < 0) return 3;
        return 2;
    }
    if (!standin::env_text("IMPORT_STANDIN_HANG").empty())
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
    std::ifstream in(standin::path_of(input), std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "import-saves: cannot read %s\nimport-saves: nothing was written\n", input.c_str());
        return 2;
    }
    std::printf("Reading %s as %s\n", input.c_str(), format.empty() ? "an automatically recognised save" : format.c_str());
    std::string bytes = "BackUpRam Format";
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    size_t size = 32768;
    if (const std::string s = standin::env_text("IMPORT_STANDIN_SIZE"); !s.empty())
        size = size_t(std::strtoul(s.c_str(), nullptr, 10));
    bytes.resize(size, '\0');
    std::ofstream out(standin::path_of(output), std::ios::binary);
    out << bytes;
    if (!out) {
        std::fprintf(stderr, "import-saves: cannot write %s\n", output.c_str());
        return 2;
    }
    std::printf("Wrote %zu bytes to %s\n", size, output.c_str());
    return 0;
}
