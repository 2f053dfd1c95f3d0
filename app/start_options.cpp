// Command-line parsing: whole, case-sensitive matches; later options win.
#include "app/start_options.h"

#include <cstdio>

namespace {

// Trailing text after the height is ignored, so "1280x720abc" reads as 1280x720. One side too
// small discards both: "300x900" becomes 980x660, replacing the size from an earlier --size too.
void parse_size(const std::string& text, StartOptions& o) {
    int w = 0, h = 0;
    if (std::sscanf(text.c_str(), "%dx%d", &w, &h) != 2 || w < 320 || h < 240) {
        w = 980;
        h = 660;
    }
    o.width = w;
    o.height = h;
}

}  // namespace

StartOptions parse_start_options(const std::vector<std::string>& args) {
    StartOptions o;
    const size_t n = args.size();
    for (size_t i = 0; i < n; ++i) {
        const std::string& a = args[i];
        // An option that needs a value but comes last matches no branch and is ignored. A value
        // may itself begin with a dash: "--page --help" sets the page to "--help".
        const bool has_value = i + 1 < n;
        if (a == "--") {
            o.passthrough.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a == "--screenshot" && has_value) {
            o.screenshot = args[++i];
        } else if (a == "--size" && has_value) {
            parse_size(args[++i], o);
        } else if (a == "--press" && has_value) {
            o.press = true;
            o.script = args[++i];
        } else if (a == "--play") {
            o.direct = true;
            o.target.clear();
            // The target is optional. In "--play --setup" the dash leaves it empty, and --setup is
            // read on the next turn, which switches direct off again.
            if (has_value && args[i + 1].rfind('-', 0) != 0) o.target = args[++i];
        } else if (a == "--page" && has_value) {
            o.page = args[++i];
        } else if (a == "--no-launcher") {
            o.direct = true;
            o.target.clear();
        } else if (a == "--setup") {
            o.direct = false;
        } else if (a == "--integration-info") {
            o.info = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--add-to-steam") {
            o.steam = StartOptions::Steam::add;
        } else if (a == "--remove-from-steam") {
            o.steam = StartOptions::Steam::remove;
        } else if (a == "--fullscreen") {
            o.frontend.push_back(a);
        } else if ((a == "--rom" || a == "--language" || a == "--widescreen") && has_value) {
            // Option and value go on as two separate arguments, in the order typed. A non-empty
            // list is what makes launcher_main run the front-end set-up.
            o.frontend.push_back(a);
            o.frontend.push_back(args[++i]);
        }
    }
    return o;
}
