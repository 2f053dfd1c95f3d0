// The game program's command line, built from the chosen disc and the stored
// settings, in a fixed order. The only place that knows the game's options.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/description.h"

namespace launcher {

// Throws std::runtime_error, with the text shown to the player, when an
// imported save copy is chosen but unusable; nothing else throws.
std::vector<std::string> arguments(const Launch& launch);
// The same, with the launcher's own program folder given (tests).
std::vector<std::string> arguments_in(const Launch& launch, const std::filesystem::path& program_folder);

// The HD asset root: the configured folder when it is one, else
// base/"hd-resources" when it holds the assets, else empty.
std::filesystem::path PortableHdRoot(const std::filesystem::path& configured, const std::filesystem::path& base);

// A path stored in a settings file, when it is a local one; "" otherwise
// (platform/local_path.h; the reason goes to the log).
std::string local_setting(const recomp::Ini& ini, const std::string& section, const std::string& key);

inline constexpr const char* kImportedSaveError =
    "La copia importada no está disponible o es inválida. Vuelve a tu partida habitual o impórtala de nuevo.";

}  // namespace launcher
