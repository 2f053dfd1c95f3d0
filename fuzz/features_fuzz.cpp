// Feature lists and binding sections from anywhere: parsed by their rules,
// never a crash.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "port/binding_table.h"
#include "recomp/bindings.h"
#include "recomp/features.h"
#include "recomp/ini.h"

// Runs one input as a feature list, repaired before it is parsed, then as a settings file those
// features are applied to, and last as a bindings file whose result goes into the same settings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path file = [] {
        auto d = std::filesystem::temp_directory_path() / ("lf-fuzz-features-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d / "settings.ini";
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto features = recomp::ParseFeatureList(recomp::RepairFeatureText(text));

    // The same bytes as a settings file: feature values, menus and bindings.
    recomp::Ini settings("unused");
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            // The loop runs one step past the last byte, so text after the final newline is kept:
            // "a\nb" gives "a" and "b", and empty input gives one empty line.
            settings.lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    recomp::FeatureValues(settings, features);
    for (size_t i = 0; i < features.size() && i < 8; ++i) {
        recomp::MenuChoices(settings, features[i]);
        recomp::SetFeature(settings, features, static_cast<int>(i), static_cast<int>(i % 3));
        recomp::SetMenuChoices(settings, features[i], {true, false, true});
    }
    {
        // The temporary stream closes at the end of this statement, so LoadBindings finds the
        // whole text on disk.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    recomp::Bindings b = recomp::LoadBindings(file, port::BindingTable());
    recomp::WriteBindings(settings, port::BindingTable(), b);
    return 0;
}
