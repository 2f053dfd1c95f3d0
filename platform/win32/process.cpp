// Windows processes: CreateProcessW with a command line quoted by the rule
// CommandLineToArgvW undoes, handles inherited only when named.
#include "platform/process.h"

#include <windows.h>

#include <memory>
#include <vector>

#include "platform/command_line.h"
#include "platform/files.h"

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

// Handles reach the child only through an explicit list (the log and a lock),
// so nothing else the launcher holds leaks into it. The job, when one is
// asked for, holds the child from its first instruction (it starts suspended)
// and everything it starts.
Started start_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_folder, const std::filesystem::path& log,
                      const StartOptions& options) {
    std::wstring line = command_line(program.wstring(), args);
    Handle log_file;
    // A fresh file: nothing placed at the log's name is written through.
    if (!log.empty()) log_file.h = reinterpret_cast<HANDLE>(create_fresh_file(log));
    const bool redirect = log_file.h && log_file.h != INVALID_HANDLE_VALUE;
    HANDLE inherited[2];
    DWORD count = 0;
    if (redirect) inherited[count++] = log_file.h;
    if (options.inherit != -1) inherited[count++] = reinterpret_cast<HANDLE>(options.inherit);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = count > 0 ? sizeof si : sizeof si.StartupInfo;
    if (redirect) {
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdOutput = log_file.h;
        si.StartupInfo.hStdError = log_file.h;
        si.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    std::vector<unsigned char> attribute_storage;
    if (count > 0) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attribute_storage.resize(size);
        si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
        if (!InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &size) ||
            !UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                       count * sizeof(HANDLE), nullptr, nullptr)) {
            Started s;
            s.error = static_cast<int>(GetLastError());
            return s;
        }
    }
    struct AttributeList {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttributeList() {
            if (list) DeleteProcThreadAttributeList(list);
        }
    } attribute_list{si.lpAttributeList};

    Handle job;
    if (options.own_group || options.end_with_launcher) {
        job.h = CreateJobObjectW(nullptr, nullptr);
        if (job.h && options.end_with_launcher) {
            // The launcher's handle is the job's only one: when the launcher
            // ends, however it ends, the handle closes and the job's programs end.
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
    }
    PROCESS_INFORMATION pi{};
    DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | (options.above_normal ? ABOVE_NORMAL_PRIORITY_CLASS : 0);
    if (count > 0) flags |= EXTENDED_STARTUPINFO_PRESENT;
    Started s;
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, count > 0, flags, nullptr,
                        working_folder.empty() ? nullptr : working_folder.c_str(), &si.StartupInfo, &pi)) {
        s.error = static_cast<int>(GetLastError());
        return s;
    }
    if (job.h && !AssignProcessToJobObject(job.h, pi.hProcess)) {
        CloseHandle(job.h);
        job.h = nullptr;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    s.ok = true;
    s.process.value = reinterpret_cast<std::intptr_t>(pi.hProcess);
    s.process.group = reinterpret_cast<std::intptr_t>(job.h);
    job.h = nullptr;  // now the process record's
    return s;
}

void wait_process_end(ProcessId process) {
    WaitForSingleObject(reinterpret_cast<HANDLE>(process.value), INFINITE);
}

int wait_process(ProcessId process) {
    HANDLE h = reinterpret_cast<HANDLE>(process.value);
    WaitForSingleObject(h, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(h, &code)) code = 0;
    CloseHandle(h);
    if (process.group) CloseHandle(reinterpret_cast<HANDLE>(process.group));
    return static_cast<int>(code);
}

void end_process(ProcessId process) {
    if (process.group) TerminateJobObject(reinterpret_cast<HANDLE>(process.group), 1);
    TerminateProcess(reinterpret_cast<HANDLE>(process.value), 1);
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
