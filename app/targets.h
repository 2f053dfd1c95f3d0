// The games this launcher knows (one) and where their programs lie.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/description.h"

struct Target {
    const launcher::Description* description = nullptr;
    std::string key;
    std::string name;
    std::string id;
    std::string series;
    std::string game_section;
    std::string video_section;
    std::filesystem::path folder;
};

// A new list on every call; the folder is read from the environment each time.
std::vector<Target> targets();

// The game program of an id below the base folder: id + "_app" when that
// exists (file or folder), else id + the platform's executable suffix.
std::filesystem::path program_path(const std::string& id);
std::filesystem::path program_path(const std::string& id, const std::filesystem::path& base);

