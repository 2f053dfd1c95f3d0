// A child program for the Windows process tests. Its arguments are split by
// the C runtime's own wide-character parser, as any Windows program's are.
//   --args-to FILE    write every argument after "--" as UTF-8, NUL-separated, to FILE
//   --stdout TEXT     print TEXT on standard output
//   --stderr TEXT     print TEXT on standard error
//   --bytes N         print N bytes of 'x' on standard output
//   --sleep-ms N      wait before exiting
//   --exit N          exit code (decimal, or hexadecimal after "0x")
//   --stdin-to FILE   write to FILE what its standard input is: "none", "disk", "pipe" or "other"
//   --touch NAME      create the file NAME in its working folder
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <string>

namespace {

std::string narrow(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // What it prints is what it was asked to print: no CR before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int code = 0;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        const wchar_t* next = i + 1 < argc ? argv[i + 1] : L"";
        if (a == L"--") break;
        if (a == L"--args-to") {
            std::ofstream out(next, std::ios::binary);
            bool after = false;
            for (int k = 1; k < argc; ++k) {
                if (after) out << narrow(argv[k]) << '\0';
                after = after || std::wcscmp(argv[k], L"--") == 0;
            }
            ++i;
        } else if (a == L"--stdout") {
            std::fputs(narrow(next).c_str(), stdout);
            ++i;
        } else if (a == L"--stderr") {
            std::fputs(narrow(next).c_str(), stderr);
            ++i;
        } else if (a == L"--bytes") {
            const std::string chunk(65536, 'x');
            for (long left = std::wcstol(next, nullptr, 10); left > 0; left -= 65536)
                std::fwrite(chunk.data(), 1, left < 65536 ? left : 65536, stdout);
            ++i;
        } else if (a == L"--sleep-ms") {
            std::fflush(stdout);
            Sleep(static_cast<DWORD>(std::wcstol(next, nullptr, 10)));
            ++i;
        } else if (a == L"--exit") {
            code = static_cast<int>(std::wcstoul(next, nullptr, 0));
            ++i;
        } else if (a == L"--stdin-to") {
            const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
            const DWORD type = in && in != INVALID_HANDLE_VALUE ? GetFileType(in) : FILE_TYPE_UNKNOWN;
            std::ofstream(next, std::ios::binary) << (type == FILE_TYPE_DISK   ? "disk"
                                                      : type == FILE_TYPE_PIPE ? "pipe"
                                                      : type == FILE_TYPE_UNKNOWN ? "none"
                                                                                  : "other");
            ++i;
        } else if (a == L"--touch") {
            std::ofstream(next, std::ios::binary) << "here";
            ++i;
        }
    }
    return code;
}
