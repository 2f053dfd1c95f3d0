// The few things the stand-ins need from the system that POSIX and Windows
// spell differently: the arguments and environment as UTF-8 (Windows hands a
// narrow main() its ANSI code page), paths from and to UTF-8, waiting for
// ever, and a child left behind that holds the output.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace standin {

inline std::filesystem::path path_of(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string text_of(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

inline std::string generic_text_of(const std::filesystem::path& path) {
    const std::u8string s = path.generic_u8string();
    return std::string(s.begin(), s.end());
}

#ifdef _WIN32
inline std::string narrow(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
    return out;
}
#endif

// The command line as UTF-8, in argc/argv form so the programs read it as usual.
class Arguments {
public:
    Arguments(int argc, char** argv) {
#ifdef _WIN32
        (void)argc;
        (void)argv;
        int count = 0;
        if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
            for (int i = 0; i < count; ++i) text_.push_back(narrow(wide[i]));
            LocalFree(wide);
        }
        // The bytes the programs print are the bytes they mean: no CR added before LF.
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
#else
        text_.assign(argv, argv + argc);
#endif
        for (std::string& s : text_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    int count() const { return static_cast<int>(text_.size()); }
    char** values() { return pointers_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<char*> pointers_;
};

// The variable's value as UTF-8; empty when unset.
inline std::string env_text(const char* name) {
#ifdef _WIN32
    const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    const wchar_t* v = _wgetenv(wide_name.c_str());
    return v ? narrow(v) : std::string();
#else
    const char* v = std::getenv(name);
    return v ? v : "";
#endif
}

// Ends the program as a crash would: with the access-violation status on
// Windows (set directly, so no debugger is asked for), by SIGSEGV on POSIX.
[[noreturn]] inline void crash() {
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), 0xC0000005u);
    ExitProcess(0xC0000005u);
#else
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
    _exit(139);
#endif
}

// Never returns, and ignores the polite request to end (SIGTERM on POSIX;
// Windows has only the hard end).
[[noreturn]] inline void hang() {
    std::fflush(stdout);
#ifdef _WIN32
    for (;;) Sleep(INFINITE);
#else
    signal(SIGTERM, SIG_IGN);
    for (;;) pause();
#endif
}

// The argument that makes a stand-in the lingering child of leave_child().
constexpr const char* kLingerArgument = "--standin-linger";

// Starts a child that keeps the standard output open for a minute, as a
// program that forks a helper does. Returns its process id.
inline long leave_child() {
    std::fflush(stdout);
#ifdef _WIN32
    wchar_t self[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, self, MAX_PATH)) return -1;
    std::wstring line = L"\"" + std::wstring(self) + L"\" --standin-linger";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return -1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<long>(pi.dwProcessId);
#else
    const pid_t child = fork();
    if (child == 0) {
        sleep(60);
        _exit(0);
    }
    return static_cast<long>(child);
#endif
}

// The lingering child's whole life.
inline int linger() {
#ifdef _WIN32
    Sleep(60000);
#else
    sleep(60);
#endif
    return 0;
}

// This program's process id.
inline long process_id() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

// The memory map of the program that started this one, as Linux shows it
// (which shared libraries it holds); empty where there is no such file.
inline std::string parent_memory_map() {
#ifdef _WIN32
    return {};
#else
    std::ifstream in("/proc/" + std::to_string(getppid()) + "/maps", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
#endif
}

}  // namespace standin
