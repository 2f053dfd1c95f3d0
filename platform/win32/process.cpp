// Windows processes: CreateProcessW with a command line quoted by the rule
// CommandLineToArgvW undoes, handles inherited only when redirected.
#include "platform/process.h"

#include <windows.h>

#include "launcher/command_line.h"

namespace platform {
namespace {

struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

Started start_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_folder, const std::filesystem::path& log,
                      bool above_normal) {
    std::wstring line = launcher::command_line(program.wstring(), args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    Handle log_file;
    if (!log.empty()) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        log_file.h = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    }
    const bool redirect = log_file.h && log_file.h != INVALID_HANDLE_VALUE;
    if (redirect) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = log_file.h;
        si.hStdError = log_file.h;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION pi{};
    DWORD flags = CREATE_NO_WINDOW | (above_normal ? ABOVE_NORMAL_PRIORITY_CLASS : 0);
    Started s;
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, redirect, flags, nullptr,
                        working_folder.empty() ? nullptr : working_folder.c_str(), &si, &pi)) {
        s.error = static_cast<int>(GetLastError());
        return s;
    }
    CloseHandle(pi.hThread);
    s.ok = true;
    s.process.value = reinterpret_cast<std::intptr_t>(pi.hProcess);
    return s;
}

int wait_process(ProcessId process) {
    HANDLE h = reinterpret_cast<HANDLE>(process.value);
    WaitForSingleObject(h, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(h, &code)) code = 0;
    CloseHandle(h);
    return static_cast<int>(code);
}

int run_to_completion(const std::filesystem::path& program, const std::vector<std::string>& args, Capture capture,
                      std::string& output) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    Handle read_end, write_end;
    if (!CreatePipe(&read_end.h, &write_end.h, &sa, 0)) return -1;
    SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end.h;
    if (capture == Capture::output_and_errors) {
        si.hStdError = write_end.h;
        si.hStdInput = nullptr;
    } else {
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    std::wstring line = launcher::command_line(program.wstring(), args);
    PROCESS_INFORMATION pi{};
    const BOOL created =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    CloseHandle(write_end.h);
    write_end.h = nullptr;
    if (!created) return -1;
    std::string collected;
    char buf[16384];
    DWORD got = 0;
    while (ReadFile(read_end.h, buf, sizeof buf, &got, nullptr) && got > 0) collected.append(buf, got);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(pi.hProcess, &code)) code = 0;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    output = std::move(collected);
    return static_cast<int>(code);
}

}  // namespace platform
