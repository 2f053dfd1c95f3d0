// The launcher's command line, parsed into one record that lives for the run.
#pragma once
#include <string>
#include <vector>

struct StartOptions {
    std::string screenshot;
    int width = 980;
    int height = 660;
    bool press = false;
    std::string script;
    bool direct = false;
    std::string target;
    std::string page;
    bool info = false;
    bool help = false;
    std::vector<std::string> frontend;
    std::vector<std::string> passthrough;
    // --add-to-steam or --remove-from-steam: that, and nothing else.
    enum class Steam { none, add, remove } steam = Steam::none;

    bool screenshot_mode() const { return !screenshot.empty(); }
    bool press_mode() const { return press; }
};

// Arguments after the program name. Bad values never fail: a malformed size
// falls back to the default and unknown arguments are ignored.
StartOptions parse_start_options(const std::vector<std::string>& args);
