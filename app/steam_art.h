// The pictures Steam shows for the game in its library, drawn in the
// launcher's own colours around the title picture taken from the player's
// disc (or, before one was taken, around the launcher's marble). Pure code,
// no video; any thread.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct RgbaPicture {
    std::vector<unsigned char> rgba;  // rows top to bottom, 4 bytes a pixel
    int w = 0, h = 0;
};

// The title picture in file when it is a PNG a screen of the game can be
// (read within bounds, its size checked before it is decoded).
std::optional<RgbaPicture> LoadTitlePicture(const std::filesystem::path& file);

// One of Steam's library pictures: its file name after the appid, and its PNG bytes.
struct SteamPicture {
    const char* suffix;  // "p.png" (portrait), ".png" (wide capsule), "_hero.png", "_logo.png"
    int w, h;
    std::string png;  // empty when it could not be encoded
};

// Whether the start of a PNG file (its first 96 bytes do) says the launcher
// made it: its pictures carry a text chunk naming it right after the header,
// so a picture the player chose for the game is told from them and kept.
bool MadeByLauncher(const std::string& png_head);

// The four pictures, at the sizes Steam asks for: portrait 600x900, wide
// capsule 920x430, hero 1920x620, logo 1280x360 (transparent).
std::vector<SteamPicture> MakeSteamArt(const RgbaPicture* title);
