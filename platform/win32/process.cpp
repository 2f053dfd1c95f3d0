// Windows processes: CreateProcessW with a command line quoted by the rule
// CommandLineToArgvW undoes; a child inherits only the handles it is given as
// its standard streams, and only when they are redirected.
#include "platform/process.h"

#include <windows.h>

#include <memory>

#include "platform/command_line.h"

namespace platform {
namespace {

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// The handles a child may inherit, named explicitly: without such a list
// CreateProcessW hands over every inheritable handle of the launcher (its
// other children's pipes and logs among them), which would keep them open.
class InheritOnly {
public:
    explicit InheritOnly(std::initializer_list<HANDLE> candidates) {
        for (HANDLE h : candidates) {
            DWORD flags = 0;
            if (!h || h == INVALID_HANDLE_VALUE || !GetHandleInformation(h, &flags) || !(flags & HANDLE_FLAG_INHERIT))
                continue;
            bool seen = false;
            for (size_t i = 0; i < count_; ++i) seen = seen || handles_[i] == h;
            if (!seen) handles_[count_++] = h;
        }
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_ = std::make_unique<unsigned char[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
        if (count_ == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        list_ = list;
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_, count_ * sizeof(HANDLE),
                                       nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~InheritOnly() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;

    // Fills the extended start-up record; returns the extra creation flag.
    DWORD apply(STARTUPINFOEXW& info) const {
        info.lpAttributeList = list_;
        info.StartupInfo.cb = list_ ? sizeof info : sizeof info.StartupInfo;
        return list_ ? EXTENDED_STARTUPINFO_PRESENT : 0;
    }

private:
    HANDLE handles_[3] = {};
    size_t count_ = 0;
    std::unique_ptr<unsigned char[]> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

Started start_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_folder, const std::filesystem::path& log,
                      bool above_normal) {
    std::wstring line = command_line(program.wstring(), args);
    STARTUPINFOEXW info{};
    STARTUPINFOW& si = info.StartupInfo;
    si.cb = sizeof info;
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
    const InheritOnly inherit{si.hStdOutput, si.hStdError, si.hStdInput};
    PROCESS_INFORMATION pi{};
    DWORD flags = CREATE_NO_WINDOW | (above_normal ? ABOVE_NORMAL_PRIORITY_CLASS : 0);
    if (redirect) flags |= inherit.apply(info);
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

RunResult run_bounded(const std::filesystem::path& program, const std::vector<std::string>& args, Capture capture,
                      const Bounds& bounds, std::string& output) {
    constexpr DWORD kSliceMs = 50, kLeftoverGraceMs = 1000;
    RunResult result;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    Handle read_end, write_end;
    if (!CreatePipe(&read_end.h, &write_end.h, &sa, 0)) return result;
    SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0);
    // The job holds the program and everything it starts, so all of them end
    // together when the run is cut short (and when the job handle closes).
    Handle job;
    job.h = CreateJobObjectW(nullptr, nullptr);
    if (job.h) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    STARTUPINFOEXW info{};
    STARTUPINFOW& si = info.StartupInfo;
    si.cb = sizeof info;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end.h;
    if (capture == Capture::output_and_errors) {
        si.hStdError = write_end.h;
        si.hStdInput = nullptr;
    } else {
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    std::wstring line = command_line(program.wstring(), args);
    const InheritOnly inherit{si.hStdOutput, si.hStdError, si.hStdInput};
    PROCESS_INFORMATION pi{};
    const BOOL created =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | CREATE_SUSPENDED | inherit.apply(info), nullptr, nullptr, &si, &pi);
    CloseHandle(write_end.h);
    write_end.h = nullptr;
    if (!created) return result;
    if (job.h) AssignProcessToJobObject(job.h, pi.hProcess);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);

    result.ending = Ending::finished;
    const ULONGLONG started = GetTickCount64();
    ULONGLONG ended_at = 0;
    bool ended = false, closed = false;
    std::string collected;
    char buf[16384];
    for (;;) {
        if (!ended && WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
            ended = true;
            ended_at = GetTickCount64();
        }
        if (ended && closed) break;
        const ULONGLONG now = GetTickCount64();
        if (bounds.time.count() > 0 && now - started >= static_cast<ULONGLONG>(bounds.time.count()))
            result.ending = Ending::too_slow;
        else if (bounds.cancelled && bounds.cancelled())
            result.ending = Ending::cancelled;
        else if (ended && now - ended_at >= kLeftoverGraceMs)
            break;
        if (result.ending != Ending::finished) break;
        DWORD available = 0;
        if (!closed && !PeekNamedPipe(read_end.h, nullptr, 0, nullptr, &available, nullptr)) closed = true;
        if (closed || available == 0) {
            Sleep(kSliceMs);
            continue;
        }
        DWORD got = 0;
        if (!ReadFile(read_end.h, buf, sizeof buf < available ? sizeof buf : available, &got, nullptr) || got == 0) {
            closed = true;
            continue;
        }
        collected.append(buf, got);
        if (bounds.output > 0 && collected.size() > bounds.output) {
            result.ending = Ending::too_much;
            break;
        }
    }
    if (job.h && (!ended || !closed)) TerminateJobObject(job.h, 1);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(pi.hProcess, &code)) code = 0;
    CloseHandle(pi.hProcess);
    result.exit_code = static_cast<int>(code);
    output = std::move(collected);
    return result;
}

int run_to_completion(const std::filesystem::path& program, const std::vector<std::string>& args, Capture capture,
                      std::string& output) {
    const RunResult r = run_bounded(program, args, capture, Bounds{}, output);
    return r.ending == Ending::not_started ? -1 : r.exit_code;
}

}  // namespace platform
