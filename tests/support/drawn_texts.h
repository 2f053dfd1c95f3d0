// What a page showed: every text the toolkit and the pages draw, with its
// colour, collected through the toolkit's drawn-text hook while an instance
// lives. Main thread, like the drawing.
#pragma once
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ui/ui.h"

namespace testing_support {

struct DrawnTexts {
    std::vector<std::pair<std::string, unsigned>> texts;  // in drawing order, since the last clear

    DrawnTexts() {
        ui::test_hooks::text_drawn = [this](const char* text, unsigned colour) { texts.emplace_back(text, colour); };
    }
    ~DrawnTexts() { ui::test_hooks::text_drawn = nullptr; }
    DrawnTexts(const DrawnTexts&) = delete;
    DrawnTexts& operator=(const DrawnTexts&) = delete;

    void clear() { texts.clear(); }
    bool has(const std::string& text) const {
        return std::any_of(texts.begin(), texts.end(), [&](const auto& t) { return t.first == text; });
    }
    bool has(const std::string& text, unsigned colour) const {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const auto& t) { return t.first == text && t.second == colour; });
    }
    // The first drawn text that starts with prefix, or "".
    std::string starting(const std::string& prefix) const {
        for (const auto& t : texts)
            if (t.first.rfind(prefix, 0) == 0) return t.first;
        return {};
    }
    // Every text, one a line, for a failure message.
    std::string all() const {
        std::string out;
        for (const auto& t : texts) out += t.first + "\n";
        return out;
    }
};

}  // namespace testing_support
