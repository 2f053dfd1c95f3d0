// The options page's shortcuts card, pressed with the keyboard in the real
// App: the Steam row's work runs off the main thread, and the row says per
// account what came of it, or in one line why nothing was changed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "app/steam_entry.h"
#include "tests/support/app_harness.h"
#include "tests/support/drawn_texts.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// A HOME with one Steam account, for as long as the test runs.
struct SteamHome {
    fs::path home, config;
    std::optional<std::string> saved;
    explicit SteamHome(const fs::path& root) : home(root / "steam-home") {
        config = home / ".local" / "share" / "Steam" / "userdata" / "4242" / "config";
        fs::create_directories(config);
        if (const char* h = ::getenv("HOME")) saved = h;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~SteamHome() {
        if (saved) ::setenv("HOME", saved->c_str(), 1);
        else ::unsetenv("HOME");
    }
};

// Nothing matches the search, so Down goes from the box to the display
// switch, the menu shortcut's button and then "Añadir a Steam". The picture
// waits for the work to end.
constexpr const char* kAdd = "2xf\"zzz\"eddds";
constexpr const char* kRemove = "2xf\"zzz\"edddrs";

}  // namespace

TEST(ShortcutsCard, AddAndRemoveSayWhatEachAccountGot) {
    AppHarness h("shortcuts-card", 980, 760);
    SteamHome steam(h.home);
    h.start();
    DrawnTexts drawn;
    h.run(kAdd, (h.home / "added").string());
    EXPECT_TRUE(drawn.has("Añadido a Steam en 1 cuenta de Steam. Los cambios se ven al abrir Steam.",
                          ui::palette().success))
        << drawn.all();
    EXPECT_EQ(drawn.starting("Cuenta 4242: añadido (id "), drawn.starting("Cuenta 4242: "));
    EXPECT_FALSE(drawn.starting("Cuenta 4242: añadido").empty()) << drawn.all();
    EXPECT_TRUE(fs::is_regular_file(steam.config / "shortcuts.vdf"));
    std::error_code ec;
    fs::copy_file(h.home / "added.png", fs::path(LANTERN_SHOTS) / "steam-card.png",
                  fs::copy_options::overwrite_existing, ec);

    drawn.clear();
    h.run(kRemove, (h.home / "removed").string());
    EXPECT_TRUE(drawn.has("Quitado de Steam en 1 cuenta de Steam. Los cambios se ven al abrir Steam.")) << drawn.all();
    EXPECT_TRUE(drawn.has("Cuenta 4242: quitado con sus imágenes.")) << drawn.all();
}

TEST(ShortcutsCard, AListItCannotReadIsLeftAloneAndSaysWhy) {
    AppHarness h("shortcuts-card-cut");
    SteamHome steam(h.home);
    const std::string cut("\0shortcuts\0\0" "0\0", 14);
    write_file(steam.config / "shortcuts.vdf", cut);
    h.start();
    DrawnTexts drawn;
    h.run(kAdd, (h.home / "refused").string());
    const std::string line = "Cuenta 4242: «" + (steam.config / "shortcuts.vdf").string() +
                             "» está cortado (le falta el final); no se ha cambiado nada.";
    EXPECT_TRUE(drawn.has(line, ui::palette().danger)) << drawn.all();
    EXPECT_EQ(slurp(steam.config / "shortcuts.vdf"), cut);
    EXPECT_FALSE(fs::exists(steam.config / kShortcutsBackup));
}
