// The environment a started program gets: the launcher's own, with the
// session bus address put back as the launcher was given it where the
// launcher set it aside for itself (environment.h). Build it on the thread
// that starts the program, before a fork; nothing may change the environment
// meanwhile.
#pragma once
#include <string>
#include <vector>

namespace platform {

class ChildEnvironment {
public:
    ChildEnvironment();
    // A null-terminated array as execve takes it, valid while this lives.
    char** get() { return entries.data(); }

private:
    std::string bus;
    std::vector<char*> entries;
};

}  // namespace platform
