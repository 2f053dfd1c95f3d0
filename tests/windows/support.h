// Helpers for the tests of the Windows build: folders and environment as UTF-8
// text, and running a program through the launcher's own process layer; the
// file helpers are the Linux tests' own (tests/support/files.h).
#pragma once
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/text_path.h"
#include "tests/support/files.h"

namespace win_test {

using launcher::path_from_utf8;
using launcher::utf8;

using testing_support::slurp;
using testing_support::split_nul;
using testing_support::write_file;

// A fresh folder below the system's temporary folder, its name given as UTF-8.
inline std::filesystem::path temp_folder(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() /
               path_from_utf8("lf-win-" + name + "-" + std::to_string(GetCurrentProcessId()));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    return dir;
}

// Sets an environment variable (UTF-8 name and value) for a scope; removed on the way out.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value)
        : name_(launcher::path_from_utf8(name).wstring()) {
        SetEnvironmentVariableW(name_.c_str(), value ? path_from_utf8(*value).c_str() : nullptr);
    }
    ~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::wstring name_;
};

struct Ran {
    int code = -1;
    std::string output;  // standard output and error together
};

// Runs a program to completion, at most two minutes, collecting its output.
inline Ran run(const std::filesystem::path& program, const std::vector<std::string>& args) {
    platform::Bounds bounds;
    bounds.time = std::chrono::minutes(2);
    Ran r;
    const platform::RunResult result =
        platform::run_bounded(program, args, platform::Capture::output_and_errors, bounds, r.output);
    r.code = result.ending == platform::Ending::finished ? result.exit_code : -1;
    return r;
}

}  // namespace win_test

namespace win_test {

// Runs a program with its output going to a file and waits for it alone (at
// most a minute, then it is ended with code 99):
// what it leaves running (a game outliving the launcher) does not hold the caller.
inline Ran run_detached_output(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const std::filesystem::path& output_file) {
    Ran r;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileW(output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return r;
    std::wstring line = platform::command_line(program.wstring(), args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    const BOOL created =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    CloseHandle(out);
    if (!created) return r;
    CloseHandle(pi.hThread);
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    r.code = static_cast<int>(code);
    r.output = slurp(output_file);
    return r;
}

}  // namespace win_test
