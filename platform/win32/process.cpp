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
#include "platform/files.h"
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

}  // namespace

// Handles reach the child only through an explicit list (the log, standard
// input and a lock), so nothing else the launcher holds leaks into it. The
// job, when one is asked for, holds the child from its first instruction (it
// starts suspended) and everything it starts.
Started start_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_folder, const std::filesystem::path& log,
                      const StartOptions& options) {
    Started s;
    std::wstring folder;
    if (!working_folder_of(working_folder, folder)) {
        s.error = ERROR_FILENAME_EXCED_RANGE;
        return s;
    }
    std::wstring line = command_line(program.wstring(), args);
    Handle log_file;
    // A fresh file: nothing placed at the log's name is written through.
    if (!log.empty()) log_file.h = reinterpret_cast<HANDLE>(create_fresh_file(log));
    const bool redirect = log_file.h && log_file.h != INVALID_HANDLE_VALUE;

    STARTUPINFOEXW si{};
    if (redirect) {
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdOutput = log_file.h;
        si.StartupInfo.hStdError = log_file.h;
        si.StartupInfo.hStdInput = inheritable(GetStdHandle(STD_INPUT_HANDLE));
    }
    const InheritOnly inherit{redirect ? log_file.h : nullptr, si.StartupInfo.hStdInput,
                              options.inherit != -1 ? reinterpret_cast<HANDLE>(options.inherit) : nullptr};
    if (!inherit.ok()) {
        s.error = static_cast<int>(GetLastError());
        return s;
    }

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
    const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | (options.above_normal ? ABOVE_NORMAL_PRIORITY_CLASS : 0) |
                        inherit.apply(si);
    if (!create_process(program, line, inherit.any(), flags, folder.empty() ? nullptr : folder.c_str(), &si.StartupInfo,
                        &pi)) {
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

RunResult run_bounded(const std::filesystem::path& program, const std::vector<std::string>& args, Capture capture,
                      const Bounds& bounds, std::string& output) {
    // How often a cancel request is asked for, and how long leftovers of an
    // ended program may keep its output open.
    constexpr ULONGLONG kCancelCheckMs = 50, kLeftoverGraceMs = 1000;
    RunResult result;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    Handle read_end, write_end;
    if (!CreatePipe(&read_end.h, &write_end.h, &sa, 0)) {
        result.error = static_cast<int>(GetLastError());
        return result;
    }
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
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end.h;
    if (capture == Capture::output_and_errors) {
        si.hStdError = write_end.h;
        si.hStdInput = nullptr;
    } else {
        si.hStdError = inheritable(GetStdHandle(STD_ERROR_HANDLE));
        si.hStdInput = inheritable(GetStdHandle(STD_INPUT_HANDLE));
    }
    std::wstring line = command_line(program.wstring(), args);
    const InheritOnly inherit{si.hStdOutput, si.hStdError, si.hStdInput};
    PROCESS_INFORMATION pi{};
    const BOOL created = inherit.ok() && create_process(program, line, inherit.any(),
                                                        CREATE_NO_WINDOW | CREATE_SUSPENDED | inherit.apply(info),
                                                        nullptr, &si, &pi);
    if (!created) result.error = static_cast<int>(GetLastError());
    CloseHandle(write_end.h);
    write_end.h = nullptr;
    if (!created) return result;
    if (job.h) AssignProcessToJobObject(job.h, pi.hProcess);

    auto reading = std::make_shared<PipeReading>();
    reading->pipe = read_end.h;
    read_end.h = nullptr;
    reading->changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE reader = reading->changed ? CreateThread(nullptr, 64 * 1024, read_pipe,
                                                    new std::shared_ptr<PipeReading>(reading), 0, nullptr)
                                     : nullptr;
    if (!reader) {
        // Nothing can read the output: the program is not let run at all.
        if (job.h) TerminateJobObject(job.h, 1);
        TerminateProcess(pi.hProcess, 1);
        ResumeThread(pi.hThread);
        CloseHandle(pi.hThread);
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
        result.error = static_cast<int>(GetLastError());
        return result;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);

    result.ending = Ending::finished;
    const ULONGLONG started = GetTickCount64();
    ULONGLONG ended_at = 0;
    bool ended = false, closed = false;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        {
            std::lock_guard<std::mutex> lock(reading->mutex);
            closed = reading->closed;
            if (bounds.output > 0 && reading->bytes.size() > bounds.output) result.ending = Ending::too_much;
        }
        if (result.ending != Ending::finished) break;
        if (ended && closed) break;
        const ULONGLONG limit = static_cast<ULONGLONG>(bounds.time.count());
        if (limit > 0 && now - started >= limit) result.ending = Ending::too_slow;
        else if (bounds.cancelled && bounds.cancelled()) result.ending = Ending::cancelled;
        else if (ended && now - ended_at >= kLeftoverGraceMs) break;  // leftovers hold the output: stop listening
        if (result.ending != Ending::finished) break;

        // Sleep until the program ends, its output moves, or the next bound.
        ULONGLONG wait = INFINITE;
        if (limit > 0) wait = std::min<ULONGLONG>(wait, started + limit - now);
        if (bounds.cancelled) wait = std::min<ULONGLONG>(wait, kCancelCheckMs);
        if (ended) wait = std::min<ULONGLONG>(wait, ended_at + kLeftoverGraceMs - now);
        const HANDLE waits[2] = {reading->changed, pi.hProcess};
        const DWORD woke = WaitForMultipleObjects(ended ? 1 : 2, waits, FALSE, static_cast<DWORD>(wait));
        if (woke == WAIT_OBJECT_0 + 1) {
            ended = true;
            ended_at = GetTickCount64();
        } else if (woke == WAIT_FAILED) {
            Sleep(static_cast<DWORD>(std::min<ULONGLONG>(wait, kCancelCheckMs)));
        }
    }
    if (job.h && (!ended || !closed)) TerminateJobObject(job.h, 1);
    // With the job ended nothing holds the pipe any more, and the reader
    // finishes at once. Should something outside the job still hold it, the
    // read is cancelled; a reader that still does not end is left behind
    // with its share of the reading.
    if (WaitForSingleObject(reader, 2000) == WAIT_TIMEOUT) {
        CancelSynchronousIo(reader);
        WaitForSingleObject(reader, 1000);
    }
    CloseHandle(reader);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(pi.hProcess, &code)) code = 0;
    CloseHandle(pi.hProcess);
    result.exit_code = static_cast<int>(code);
    {
        std::lock_guard<std::mutex> lock(reading->mutex);
        output = std::move(reading->bytes);
    }
    return result;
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
