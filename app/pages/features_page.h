// The options page's search and texts, apart from drawing.
#pragma once
#include <string>
#include <vector>

#include "recomp/features.h"

namespace pages {

// The search text lowered (A-Z only) and split at white space.
std::vector<std::string> search_words(const std::string& text);
// Whether every word occurs in the feature's label, detail, group, name or choices, in any letter case.
bool feature_matches(const recomp::FeatureInfo& feature, const std::vector<std::string>& words);
// "3 of 8 features", or "No features match." for none.
std::string match_count_text(size_t matching, size_t total);
// "In the game's menu: all 3" or "In the game's menu: 2 of 3", for the offered
// choices of a menu feature (choice 0 is always offered and not counted).
std::string menu_title(const std::vector<bool>& offered);

}  // namespace pages
