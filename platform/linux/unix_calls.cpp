// The Linux calls beneath posix/ (sys_unix.h): /proc's lists, pipe2,
// close_range and the parent-death signal.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/sys_unix.h"

namespace platform::posix {

int cloexec_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno; }

bool each_open_descriptor(const std::function<void(int)>& each) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return false;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || end == entry->d_name || fd < 0 || fd == own) continue;
        each(int(fd));
    }
    ::closedir(dir);
    return true;
}

std::string reopen_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The system call itself: the C library's wrapper came with glibc 2.34.
bool close_all_from(unsigned first) { return ::syscall(__NR_close_range, first, ~0u, 0u) == 0; }

int die_with_parent() { return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 ? 0 : errno; }

std::int64_t modified_ns(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace platform::posix
