// Test helper: runs the real launcher binary (or another program) in a shell
// with extra environment, returning its exit code and what it printed.
#pragma once
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace testing_support {

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

inline std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// True when a shared library whose file name starts with name is loaded in
// this process.
inline bool library_loaded(const std::string& name) {
    return slurp("/proc/self/maps").find("/" + name) != std::string::npos;
}

// Sets an environment variable for a scope; unset (or removed) on the way out.
struct ScopedEnv {
    std::string name;
    ScopedEnv(std::string n, const char* value) : name(std::move(n)) {
        if (value) ::setenv(name.c_str(), value, 1);
        else ::unsetenv(name.c_str());
    }
    ScopedEnv(std::string n, const std::string& value) : ScopedEnv(std::move(n), value.c_str()) {}
    ~ScopedEnv() { ::unsetenv(name.c_str()); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
};

// A fresh folder below the system's temporary folder, removed by the caller if wanted.
inline std::filesystem::path temp_folder(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / ("lf-test-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline Result run(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {}, const std::filesystem::path& cwd = {}) {
    static int counter = 0;
    auto dir = std::filesystem::temp_directory_path();
    auto tag = std::to_string(::getpid()) + "-" + std::to_string(counter++);
    auto out = dir / ("lf-out-" + tag), err = dir / ("lf-err-" + tag);
    std::string cmd;
    if (!cwd.empty()) cmd += "cd " + shell_quote(cwd.string()) + " && ";
    cmd += "env";
    for (const auto& e : env) cmd += " " + shell_quote(e);
    cmd += " " + shell_quote(program);
    for (const auto& a : args) cmd += " " + shell_quote(a);
    cmd += " </dev/null >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
    int status = std::system(cmd.c_str());
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

}  // namespace testing_support
