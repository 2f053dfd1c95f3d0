// The game's optional features: the list the game program reports, and the
// rules that turn settings.ini values into feature values and back. Presets
// decide every value the player has not set.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace recomp {

class Ini;

struct FeatureInfo {
    std::string name;
    std::string group;
    std::uint32_t flags = 0;
    std::string label;
    std::string detail;
    std::vector<std::string> choices;
};

inline constexpr std::uint32_t kFeatureEnhanced = 0x02;
inline constexpr std::uint32_t kFeatureExclusive = 0x04;
inline constexpr std::uint32_t kFeatureHidden = 0x08;
inline constexpr std::uint32_t kFeatureMenu = 0x80;

std::vector<FeatureInfo> ParseFeatureList(const std::string& text);
// [features] preset, or "pure" when empty.
std::string Preset(const Ini& settings);
bool SettingOff(const std::string& value);
std::vector<int> FeatureValues(const Ini& settings, const std::vector<FeatureInfo>& features);
// Leaving a preset first writes every value the player saw, then "custom".
void SetFeature(Ini& settings, const std::vector<FeatureInfo>& features, int index, int value);
std::vector<bool> MenuChoices(const Ini& settings, const FeatureInfo& feature);
void SetMenuChoices(Ini& settings, const FeatureInfo& feature, const std::vector<bool>& offered);

// Undoes text that went through UTF-8 -> Windows-1252 -> UTF-8 once or more,
// field by field (fields end at tab, line feed and "|"); separators are kept.
std::string RepairFeatureText(const std::string& text);

}  // namespace recomp
