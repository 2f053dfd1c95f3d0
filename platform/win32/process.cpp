// Windows processes: CreateProcessW with a command line quoted by the rule
// CommandLineToArgvW undoes, handles inherited only when named.
#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/sys_process.h"
#include "platform/win32/long_path.h"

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
    // False when handles were named but the list could not be made: the
    // start must not go on, as it would hand over every inheritable handle.
    bool ok() const { return count_ == 0 || list_ != nullptr; }
    // Whether the child inherits anything at all.
    BOOL any() const { return list_ != nullptr; }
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

// The folder a child starts in. Windows keeps a current folder only up to
// MAX_PATH - 2 characters, and CreateProcessW does not refuse a longer one
// (Wine then corrupts the new process's memory). A longer folder is given
// in its 8.3 form when the volume has one that fits; empty when neither fits.
bool working_folder_of(const std::filesystem::path& folder, std::wstring& out) {
    out.clear();
    if (folder.empty()) return true;
    constexpr size_t kLongest = MAX_PATH - 2;
    const std::wstring full = win32::full_path(folder.native());
    if (full.size() <= kLongest) {
        out = full;
        return true;
    }
    const std::wstring short_form = win32::short_path(full);
    if (short_form.empty() || short_form.size() > kLongest) return false;
    out = short_form;
    return true;
}

// Every name CreateProcessW may know the program by, best first: the plain
// form while it fits in MAX_PATH, then the 8.3 form, then the "\\?\" form
// (which some systems, Wine among them, do not take for a program), then the
// plain form again for the systems that have no length limit.
std::vector<std::wstring> program_names(const std::filesystem::path& program) {
    const std::wstring full = win32::full_path(program.native());
    if (full.size() < MAX_PATH) return {full};
    std::vector<std::wstring> names;
    if (const std::wstring short_form = win32::short_path(full); !short_form.empty() && short_form.size() < MAX_PATH)
        names.push_back(short_form);
    names.push_back(win32::long_path(full));
    names.push_back(full);
    return names;
}

bool not_found(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_BAD_PATHNAME;
}

// A file the system found but does not take for a program of its own.
bool not_a_program(DWORD error) {
    return error == ERROR_BAD_EXE_FORMAT || error == ERROR_EXE_MACHINE_TYPE_MISMATCH ||
           error == ERROR_INVALID_EXE_SIGNATURE || error == ERROR_EXE_MARKED_INVALID || error == ERROR_BAD_FORMAT;
}

// CreateProcessW under each of the program's names until one is found.
BOOL create_process(const std::filesystem::path& program, std::wstring& line, BOOL inherit, DWORD flags,
                    const wchar_t* folder, STARTUPINFOW* info, PROCESS_INFORMATION* created) {
    DWORD error = ERROR_FILE_NOT_FOUND, first = 0;
    for (const std::wstring& name : program_names(program)) {
        if (CreateProcessW(name.c_str(), line.data(), nullptr, nullptr, inherit, flags, nullptr, folder, info, created))
            return TRUE;
        error = GetLastError();
        if (!first) first = error;
        if (!not_found(error)) break;
    }
    // "Too long" from the last, plain try says less than what the others found.
    SetLastError(error == ERROR_FILENAME_EXCED_RANGE ? first : error);
    return FALSE;
}

// A standard handle the child can be given: one it inherits, or none (a
// handle that is not inheritable would name nothing, or something else, in
// the child).
HANDLE inheritable(HANDLE h) {
    DWORD flags = 0;
    if (!h || h == INVALID_HANDLE_VALUE || !GetHandleInformation(h, &flags) || !(flags & HANDLE_FLAG_INHERIT))
        return nullptr;
    return h;
}

// A job that holds a child and everything it starts; with end_on_close, the
// holder's handle is its only one, so when the holder ends, however it ends,
// the handle closes and the job's programs end. Null when none could be made.
HANDLE new_job(bool end_on_close) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job && end_on_close) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return job;
}

// Starts the program suspended with the handles it is given, so a job can
// hold it from its first instruction.
bool create_suspended(const std::filesystem::path& program, const std::vector<std::string>& args,
                      STARTUPINFOEXW& info, const InheritOnly& inherit, DWORD flags, const std::wstring& folder,
                      PROCESS_INFORMATION& created) {
    if (!inherit.ok()) return false;
    std::wstring line = command_line(program.wstring(), args);
    flags |= CREATE_NO_WINDOW | CREATE_SUSPENDED | inherit.apply(info);
    return create_process(program, line, inherit.any(), flags, folder.empty() ? nullptr : folder.c_str(),
                          &info.StartupInfo, &created);
}

// The log as standard output and error, with the launcher's standard input.
void log_streams(HANDLE log, STARTUPINFOEXW& info) {
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdOutput = log;
    info.StartupInfo.hStdError = log;
    info.StartupInfo.hStdInput = inheritable(GetStdHandle(STD_INPUT_HANDLE));
}

}  // namespace

// Handles reach the child only through an explicit list (the log, standard
// input and a lock), so nothing else the launcher holds leaks into it. The
// job, when one is asked for, holds the child from its first instruction (it
// starts suspended) and everything it starts.
Started sys::start_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::filesystem::path& working_folder, std::intptr_t log,
                           const StartOptions& options) {
    Started s;
    std::wstring folder;
    if (!working_folder_of(working_folder, folder)) {
        s.error = ERROR_FILENAME_EXCED_RANGE;
        return s;
    }
    const HANDLE log_file = log != -1 ? reinterpret_cast<HANDLE>(log) : nullptr;
    STARTUPINFOEXW si{};
    if (log_file) log_streams(log_file, si);
    const InheritOnly inherit{log_file, si.StartupInfo.hStdInput,
                              options.inherit != -1 ? reinterpret_cast<HANDLE>(options.inherit) : nullptr};
    Handle job;
    if (options.own_group || options.end_with_launcher) job.h = new_job(options.end_with_launcher);
    PROCESS_INFORMATION pi{};
    if (!create_suspended(program, args, si, inherit, options.above_normal ? ABOVE_NORMAL_PRIORITY_CLASS : 0, folder,
                          pi)) {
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

ExitStatus wait_process(ProcessId process) {
    HANDLE h = reinterpret_cast<HANDLE>(process.value);
    WaitForSingleObject(h, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(h, &code)) code = 0;
    CloseHandle(h);
    if (process.group) CloseHandle(reinterpret_cast<HANDLE>(process.group));
    return ExitStatus{static_cast<int>(code), 0};
}

void end_process(ProcessId process) {
    if (process.group) TerminateJobObject(reinterpret_cast<HANDLE>(process.group), 1);
    TerminateProcess(reinterpret_cast<HANDLE>(process.value), 1);
}

namespace {

// What the reader thread shares with the run: the bytes so far and whether
// the pipe has closed. Shared, so a reader that cannot be stopped (a pipe
// still held by something outside the job) may outlive the run.
struct PipeReading {
    HANDLE pipe = nullptr;     // the read end, the reader's to close
    HANDLE changed = nullptr;  // set on new bytes and on the end
    std::mutex mutex;
    std::string bytes;
    bool closed = false;
    ~PipeReading() {
        if (pipe) CloseHandle(pipe);
        if (changed) CloseHandle(changed);
    }
};

// Blocking reads, so the run hears of output and of the pipe's end the
// moment they happen instead of at its next look.
DWORD WINAPI read_pipe(void* parameter) {
    std::shared_ptr<PipeReading> reading(*static_cast<std::shared_ptr<PipeReading>*>(parameter));
    delete static_cast<std::shared_ptr<PipeReading>*>(parameter);
    char buf[16384];
    for (;;) {
        DWORD got = 0;
        const bool ok = ReadFile(reading->pipe, buf, sizeof buf, &got, nullptr) && got > 0;
        {
            std::lock_guard<std::mutex> lock(reading->mutex);
            if (ok) reading->bytes.append(buf, got);
            else reading->closed = true;
        }
        SetEvent(reading->changed);
        if (!ok) return 0;
    }
}

}  // namespace
struct sys::BoundedRun {
    // The job holds the program and everything it starts, so all of them end
    // together when the run is cut short (and when the job handle closes).
    Handle job;
    Handle process;
    Handle reader;
    std::shared_ptr<PipeReading> reading = std::make_shared<PipeReading>();
};

void sys::BoundedRunEnd::operator()(BoundedRun* run) const { delete run; }

namespace {

// The pipe's write end as the program's output (and errors, with
// output_and_errors, then with no input); the rest the launcher's.
void pipe_streams(HANDLE write_end, Capture capture, STARTUPINFOEXW& info) {
    STARTUPINFOW& si = info.StartupInfo;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    if (capture == Capture::output_and_errors) {
        si.hStdError = write_end;
        si.hStdInput = nullptr;
    } else {
        si.hStdError = inheritable(GetStdHandle(STD_ERROR_HANDLE));
        si.hStdInput = inheritable(GetStdHandle(STD_INPUT_HANDLE));
    }
}

// A thread of blocking reads on the pipe; false when none could be started.
bool start_reader(sys::BoundedRun& run, HANDLE read_end) {
    run.reading->pipe = read_end;
    run.reading->changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!run.reading->changed) return false;
    auto* share = new std::shared_ptr<PipeReading>(run.reading);
    run.reader.h = CreateThread(nullptr, 64 * 1024, read_pipe, share, 0, nullptr);
    if (!run.reader.h) delete share;
    return run.reader.h != nullptr;
}

}  // namespace

sys::BoundedRunPtr sys::start_bounded(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      Capture capture, int& error) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    Handle read_end, write_end;
    if (!CreatePipe(&read_end.h, &write_end.h, &sa, 0)) {
        error = static_cast<int>(GetLastError());
        return nullptr;
    }
    SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0);
    BoundedRunPtr run(new BoundedRun);
    run->job.h = new_job(true);
    STARTUPINFOEXW info{};
    pipe_streams(write_end.h, capture, info);
    const InheritOnly inherit{info.StartupInfo.hStdOutput, info.StartupInfo.hStdError, info.StartupInfo.hStdInput};
    PROCESS_INFORMATION pi{};
    const bool created = create_suspended(program, args, info, inherit, 0, std::wstring(), pi);
    if (!created) error = static_cast<int>(GetLastError());
    CloseHandle(write_end.h);
    write_end.h = nullptr;
    if (!created) return nullptr;
    run->process.h = pi.hProcess;
    if (run->job.h) AssignProcessToJobObject(run->job.h, pi.hProcess);
    const HANDLE pipe = read_end.h;
    read_end.h = nullptr;  // the reading's from here on
    if (!start_reader(*run, pipe)) {
        // Nothing can read the output: the program is not let run at all.
        error = static_cast<int>(GetLastError());
        if (run->job.h) TerminateJobObject(run->job.h, 1);
        TerminateProcess(pi.hProcess, 1);
        ResumeThread(pi.hThread);
        CloseHandle(pi.hThread);
        WaitForSingleObject(pi.hProcess, INFINITE);
        return nullptr;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    return run;
}

// Sleeps until the program ends, its output moves, or the caller's next bound.
void sys::wait_bounded(BoundedRun& run, std::chrono::milliseconds wait, std::string& output, RunNews& news) {
    constexpr DWORD kRetryMs = 50;
    const DWORD ms = wait.count() >= static_cast<std::chrono::milliseconds::rep>(INFINITE)
                         ? INFINITE
                         : static_cast<DWORD>(wait.count());
    const HANDLE waits[2] = {run.reading->changed, run.process.h};
    const DWORD woke = WaitForMultipleObjects(news.ended ? 1 : 2, waits, FALSE, ms);
    if (woke == WAIT_OBJECT_0 + 1) news.ended = true;
    else if (woke == WAIT_FAILED) Sleep(std::min(ms, kRetryMs));
    std::lock_guard<std::mutex> lock(run.reading->mutex);
    output += run.reading->bytes;
    run.reading->bytes.clear();
    news.closed = run.reading->closed;
}

void sys::end_bounded_group(BoundedRun& run) {
    if (run.job.h) TerminateJobObject(run.job.h, 1);
}

// With the job ended nothing holds the pipe any more, and the reader
// finishes at once. Should something outside the job still hold it, the
// read is cancelled; a reader that still does not end is left behind with
// its share of the reading.
ExitStatus sys::finish_bounded(BoundedRun& run, std::string& output) {
    if (WaitForSingleObject(run.reader.h, 2000) == WAIT_TIMEOUT) {
        CancelSynchronousIo(run.reader.h);
        WaitForSingleObject(run.reader.h, 1000);
    }
    WaitForSingleObject(run.process.h, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(run.process.h, &code)) code = 0;
    {
        std::lock_guard<std::mutex> lock(run.reading->mutex);
        output += run.reading->bytes;
        run.reading->bytes.clear();
    }
    return ExitStatus{static_cast<int>(code), 0};
}

std::string crash_text(const ExitStatus& status) {
    const auto code = static_cast<std::uint32_t>(status.code);
    // Exception codes are warnings (0x8...) or errors (0xC...); the codes
    // from 0xF0000000 up are what exit(-1), exit(-2) and the like leave.
    if (code < 0x80000000u || code >= 0xF0000000u) return "";
    struct Named {
        std::uint32_t code;
        const char* words;
    };
    static const Named kNamed[] = {
        {0x80000001u, "acceso a una página de guarda"},
        {0x80000002u, "dato mal alineado"},
        {0x80000003u, "punto de parada de depuración"},
        {0x80000004u, "paso a paso de depuración"},
        {0xC000008Cu, "índice fuera de los límites"},
        {0xC000008Eu, "división de coma flotante por cero"},
        {0xC0000095u, "desbordamiento de un entero"},
        {0xC0000420u, "una comprobación interna falló"},
        {0xE06D7363u, "excepción de C++ sin atender"},
        {0xC0000005u, "acceso a memoria no válido"},
        {0xC0000006u, "no se pudo leer el programa del disco"},
        {0xC000001Du, "instrucción no válida"},
        {0xC0000017u, "memoria agotada"},
        {0xC000007Bu, "el programa no es válido para este sistema"},
        {0xC0000094u, "división entera por cero"},
        {0xC0000096u, "instrucción privilegiada"},
        {0xC00000FDu, "desbordamiento de pila"},
        {0xC0000135u, "falta una DLL"},
        {0xC0000139u, "falta una función en una DLL"},
        {0xC0000142u, "una DLL no pudo iniciarse"},
        {0xC000013Au, "interrumpido con Ctrl+C"},
        {0xC0000374u, "memoria dañada"},
        {0xC0000409u, "el programa se detuvo a sí mismo"},
    };
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    for (const Named& n : kNamed)
        if (n.code == code) return std::string(hex) + ", " + n.words;
    return hex;
}

std::string exit_code_text(const ExitStatus& status) {
    const auto code = static_cast<std::uint32_t>(status.code);
    // What GetExitCodeProcess also answers for a program still running.
    if (code == 259u) return "259 (el número con que Windows dice que un programa sigue en marcha)";
    if (code == 0x40010004u) return "0x40010004 (cerrado desde un depurador)";
    if (code >= 0xF0000000u) return code_number(status.code) + " (" + std::to_string(status.code) + ")";
    return code_number(status.code);
}

StartProblem start_problem(const std::filesystem::path& program, int error) {
    if (static_cast<DWORD>(error) == ERROR_FILENAME_EXCED_RANGE) return StartProblem::folder_too_long;
    // What lies at the path says more than the error, which differs between
    // systems (a folder gives "access denied" on Windows, "invalid handle" under Wine).
    const DWORD attributes = GetFileAttributesW(win32::long_path(program).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return StartProblem::missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return StartProblem::not_a_program;
    const DWORD e = static_cast<DWORD>(error);
    // There, but not found by the system: it lies too deep to start from
    // (Wine starts no program whose path passes MAX_PATH). Too long a working
    // folder was told above.
    if (not_found(e))
        return win32::full_path(program.native()).size() >= MAX_PATH ? StartProblem::path_too_long : StartProblem::other;
    if (e == ERROR_ACCESS_DENIED) return StartProblem::not_executable;
    return not_a_program(e) ? StartProblem::not_a_program : StartProblem::other;
}

}  // namespace platform
