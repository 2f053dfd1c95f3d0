// The options page with the stand-in game's feature list: the search, the
// rows' controls and what each change leaves in settings.ini, the display
// switch in launcher.ini, and the line shown when a save fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "app/folders.h"
#include "app/pages/features_page.h"
#include "game/description.h"
#include "platform/desktop_entry.h"
#include "platform/files.h"
#include "platform/text_path.h"
#include "recomp/ini.h"
#include "tests/support/app_harness.h"
#include "tests/support/drawn_texts.h"
#include "ui/ui.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr int kOptionsPage = 2;

// Escape to the sidebar, Ctrl+F from there, the search words, Return to leave
// the box, then the rest of the script.
std::string search_then(const std::string& words, const std::string& rest) {
    return std::to_string(kOptionsPage) + "xf\"" + words + "\"e" + rest;
}

const recomp::FeatureInfo& feature(const App& app, const std::string& name) {
    for (const auto& f : app.slot(0).features)
        if (f.name == name) return f;
    ADD_FAILURE() << "no feature " << name;
    return app.slot(0).features.front();
}

recomp::Ini settings_of(const AppHarness& h) {
    recomp::Ini ini(h.home / "settings.ini");
    ini.load();
    return ini;
}

void keep_picture(const AppHarness& h, const std::string& shot, const std::string& name) {
    std::error_code ec;
    fs::copy_file(h.home / (shot + ".png"), fs::path(LANTERN_SHOTS) / (name + ".png"),
                  fs::copy_options::overwrite_existing, ec);
}

TEST(FeatureSearch, WordsMatchAcrossTheRowsTextsInAnyCase) {
    recomp::FeatureInfo wide{"widescreen", "Pantalla", 2, "Pantalla panorámica",
                             "Amplía la vista a 16:9 sin deformar los decorados.", {}};
    recomp::FeatureInfo filter{"filter", "Pantalla", 130, "Filtro de imagen", "Suaviza los píxeles.",
                               {"Ninguno", "Suave", "CRT"}};
    struct Case {
        const char* search;
        bool wide, filter;
    } cases[] = {
        {"", true, true},
        {"   ", true, true},
        {"PANORáMICA 16:9", true, false},  // label and detail
        {"panorámica DECORADOS", true, false},
        {"PANORÁMICA", false, false},       // only A to Z fold
        {"pantalla", true, true},          // the group
        {"crt", false, true},              // a choice
        {"WIDESCREEN", true, false},       // the name
        {"pantalla zzz", false, false},
        {"\tsuave\n imagen ", false, true},
    };
    for (const auto& c : cases) {
        const auto words = pages::search_words(c.search);
        EXPECT_EQ(pages::feature_matches(wide, words), c.wide) << c.search;
        EXPECT_EQ(pages::feature_matches(filter, words), c.filter) << c.search;
    }
    EXPECT_EQ(pages::search_words("Ab  CD\t"), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(pages::match_count_text(1, 8), "1 of 8 features");
    EXPECT_EQ(pages::match_count_text(0, 8), "No features match.");
}

TEST(FeatureSearch, MenuRowTitleCountsTheOfferedChoices) {
    EXPECT_EQ(pages::menu_title({true, true, true, true}), "In the game's menu: all 3");
    EXPECT_EQ(pages::menu_title({true, false, true, true}), "In the game's menu: 2 of 3");
    EXPECT_EQ(pages::menu_title({true, false, false, false}), "In the game's menu: 0 of 3");
    EXPECT_EQ(pages::menu_title({true, true}), "In the game's menu: all 1");
}

TEST(OptionsPage, AnExclusiveToggleSwitchesItsPartnerOffInTheSavedFile) {
    AppHarness h("options-exclusive");
    App& app = h.start();
    ASSERT_EQ(settings_of(h).get("features", "preset"), "enhanced");
    h.run(search_then("crt_mask", "ds"), (h.home / "excl").string());  // Down to the switch, Space
    const recomp::Ini s = settings_of(h);
    EXPECT_EQ(s.get("features", "crt_mask"), "1");
    EXPECT_EQ(s.get("features", "scanlines"), "0");
    EXPECT_EQ(s.get("features", "preset"), "custom");
    EXPECT_EQ(s.get("features", "widescreen"), "1");  // what the preset showed is kept
    EXPECT_EQ(app.options_save_error(), "");
    keep_picture(h, "excl", "options-search-one");
}

// The search box with a pad: B ends the typing and keeps the words, A on the
// focused box types on after them. Down then reaches the one row they find.
TEST(OptionsPage, ThePadEndsAndResumesTypingInTheSearchBoxWithoutLosingIt) {
    AppHarness h("options-pad-search");
    h.start();
    h.run(std::to_string(kOptionsPage) + "xf\"crt\"B A\"_mask\"B ds", (h.home / "pad").string());
    const recomp::Ini s = settings_of(h);
    EXPECT_EQ(s.get("features", "crt_mask"), "1");
    EXPECT_EQ(s.get("features", "scanlines"), "0");
}

TEST(OptionsPage, MenuChoicesAreChosenAndStoredAsTheRemainingIndexes) {
    AppHarness h("options-menu");
    App& app = h.start();
    const recomp::FeatureInfo& difficulty = feature(app, "difficulty");
    EXPECT_EQ(pages::menu_title(recomp::MenuChoices(settings_of(h), difficulty)), "In the game's menu: all 3");
    // Down past the dropdown to "Choose", Return; Down to the first offered choice, Return.
    h.run(search_then("dificultad", "dded") + "e", (h.home / "menu").string());
    const recomp::Ini s = settings_of(h);
    EXPECT_EQ(s.get("menu", "difficulty"), "2,3");
    EXPECT_EQ(pages::menu_title(recomp::MenuChoices(s, difficulty)), "In the game's menu: 2 of 3");
    keep_picture(h, "menu", "options-menu-choices");
}

TEST(OptionsPage, AHiddenFeatureIsShownOffAndItsSwitchChangesNothing) {
    AppHarness h("options-hidden");
    h.start();
    const std::string before = slurp(h.home / "settings.ini");
    h.run(search_then("debug_overlay", "ds"), (h.home / "hidden").string());
    EXPECT_EQ(slurp(h.home / "settings.ini"), before);
}

TEST(OptionsPage, NothingMatchingShowsTheDisplaySwitchRightAfterTheSearch) {
    AppHarness h("options-none");
    App& app = h.start();
    const launcher::Toggle& fullscreen = launcher::describe().toggles.at(0);
    const bool was = app.toggle_on(0, fullscreen);
    h.run(search_then("zzz", "ds"), (h.home / "none").string());
    EXPECT_EQ(app.toggle_on(0, fullscreen), !was);
    recomp::Ini ini(h.home / "launcher.ini");
    ini.load();
    EXPECT_EQ(ini.get("video", "fullscreen"), was ? "0" : "1");
    keep_picture(h, "none", "options-no-match");
}

TEST(OptionsPage, ADefaultOnSwitchSwitchedOffStaysOffAfterARestart) {
    ScopedEnv deck("SteamDeck", "1");
    launcher::Toggle fullscreen = launcher::describe().toggles.at(0);
    fullscreen.default_on = true;  // what the description holds on the Deck
    AppHarness h("options-default-on");
    {
        App& app = h.start();
        EXPECT_TRUE(app.toggle_on(0, fullscreen));
        EXPECT_TRUE(app.set_toggle(0, fullscreen, false));
        EXPECT_FALSE(app.toggle_on(0, fullscreen));
    }
    App& again = h.start();
    EXPECT_FALSE(again.toggle_on(0, fullscreen));
    EXPECT_NE(slurp(h.home / "launcher.ini").find("[video]\nfullscreen=0\n"), std::string::npos);
}

TEST(OptionsPage, AFailedSaveIsShownUnderTheTitleUntilASaveWorks) {
    AppHarness h("options-save-fails");
    App& app = h.start();
    const std::string before = slurp(h.home / "settings.ini");
    platform::test_hooks::before_rename = [] { return false; };
    h.run(search_then("widescreen", "ds"), (h.home / "failed").string());
    platform::test_hooks::before_rename = nullptr;
    EXPECT_EQ(app.options_save_error(), "No se pudo guardar settings.ini.");
    EXPECT_EQ(slurp(h.home / "settings.ini"), before);
    keep_picture(h, "failed", "options-save-failed");

    h.run("s", (h.home / "saved").string());  // the switch still has the focus
    EXPECT_EQ(app.options_save_error(), "");
    EXPECT_NE(slurp(h.home / "settings.ini"), before);
}

// Each switch of the page names the file its choice goes to when that file
// could not be written, in one line drawn under the title, and a save that
// works takes the line away. Nothing is written behind the player's back.
TEST(OptionsPage, AFailedSaveNamesItsFileUntilASaveWorks) {
    struct Case {
        const char* what;
        const char* script;  // reaches the switch and presses it
        const char* file;
    };
    for (const Case& c : {Case{"feature switch", "widescreen", "settings.ini"},
                          Case{"display switch", "zzz", "launcher.ini"}}) {
        AppHarness h(std::string("options-fails-") + c.file);
        App& app = h.start();
        const std::string before = slurp(h.home / c.file);
        testing_support::DrawnTexts drawn;
        platform::test_hooks::before_rename = [] { return false; };
        h.run(search_then(c.script, "ds"), (h.home / "failed").string());
        platform::test_hooks::before_rename = nullptr;
        const std::string line = std::string("No se pudo guardar ") + c.file + ".";
        EXPECT_EQ(app.options_save_error(), line) << c.what;
        EXPECT_TRUE(drawn.has(line, ui::palette().danger)) << c.what << "\n" << drawn.all();
        EXPECT_EQ(slurp(h.home / c.file), before) << c.what << ": nothing retried";
        h.run("s", (h.home / "saved").string());  // the switch still has the focus
        EXPECT_EQ(app.options_save_error(), "") << c.what;
        drawn.clear();
        h.run("", (h.home / "after").string());
        EXPECT_FALSE(drawn.has(line)) << c.what;
        EXPECT_NE(slurp(h.home / c.file), before) << c.what;
    }
}

TEST(OptionsPage, AReadOnlySettingsFileShowsTheSaveFailure) {
    AppHarness h("options-read-only");
    App& app = h.start();
    const fs::path file = h.home / "settings.ini";
    const std::string before = slurp(file);
    fs::permissions(h.home, fs::perms::all);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Root may write any file: the page is used as an ordinary user would use it.
    const bool root = ::geteuid() == 0;
    if (root && ::seteuid(65534) != 0) GTEST_SKIP() << "cannot act as an ordinary user";
    h.run(search_then("widescreen", "ds"), (h.home / "read-only").string());
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_EQ(app.options_save_error(), "No se pudo guardar settings.ini.");
    EXPECT_EQ(slurp(file), before);
}

// Another program turns settings.ini into a link to a file of the player's
// elsewhere while the page is open: flipping a switch writes neither over
// nor through it, and the page says the save failed.
TEST(OptionsPage, ASettingsFileTurnedIntoALinkIsNeverWrittenThrough) {
    AppHarness h("options-link");
    App& app = h.start();
    const fs::path file = h.home / "settings.ini", outside = h.home.parent_path() / ("notes-" + std::to_string(::getpid()));
    const std::string theirs = "[features]\nwidescreen=0\n; the player's own notes\n";
    write_file(outside, theirs);
    fs::remove(file);
    fs::create_symlink(outside, file);
    h.run(search_then("widescreen", "ds"), (h.home / "linked").string());
    EXPECT_EQ(app.options_save_error(), "No se pudo guardar settings.ini.");
    EXPECT_EQ(slurp(outside), theirs);
    EXPECT_TRUE(fs::is_symlink(file));
    keep_picture(h, "linked", "options-save-link");
    fs::remove(outside);
}

// A game program that is there but cannot start is named with the reason on
// the options page, where its features would be, and under Jugar. The base
// folder's "marble_app", when there, is the game program.
TEST(OptionsPage, AGameProgramThatCannotStartIsNamedWithTheReason) {
    const fs::path program = base_path() / "marble_app";
    struct Removed {
        fs::path path;
        ~Removed() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } removed{program};
    const auto exec = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
    const auto plain = fs::perms::owner_read | fs::perms::owner_write;
    const struct {
        const char* name;
        const char* text;  // nullptr: a folder
        fs::perms perms;
        const char* message;
    } cases[] = {
        {"folder", nullptr, exec, "The game could not be started (error 13): marble_app is not a program."},
        {"mode-0644", "#!/bin/sh\nexit 0\n", plain,
         "The game could not be started (error 13): marble_app is not executable."},
        {"no-interpreter", "#!/no/such/interpreter\n", exec,
         "The game could not be started (error 2): marble_app needs an interpreter that is missing."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(program);
        if (c.text) {
            write_file(program, c.text);
            fs::permissions(program, c.perms);
        } else {
            fs::create_directories(program);
        }
        AppHarness h(std::string("options-cannot-start-") + c.name);
        h.choose_disc();
        App& app = h.start();
        DrawnTexts drawn;
        h.run(std::to_string(kOptionsPage), (h.home / "options").string());
        EXPECT_TRUE(drawn.has(c.message, ui::palette().danger)) << drawn.all();
        EXPECT_FALSE(drawn.has("No optional features yet."));
        keep_picture(h, "options", std::string("options-cannot-start-") + c.name);

        // Escape to the sidebar, up to the game page, then Right onto Jugar and Return.
        drawn.clear();
        h.run("1xre", (h.home / "played").string());
        EXPECT_EQ(app.slot(0).play_message, c.message);
        EXPECT_TRUE(drawn.has(c.message, ui::palette().danger)) << drawn.all();
    }
}

}  // namespace

// Nothing matches the search, so Down reaches the display switch and then the
// shortcut row's button, which Space presses; the picture waits for its work.
TEST(OptionsPage, TheShortcutButtonPutsTheLauncherInTheMenuAndSaysWhereOrWhyNot) {
    AppHarness h("options-shortcuts", 980, 900);
    DrawnTexts drawn;
    const fs::path share = h.home / "share";
    ScopedEnv data("XDG_DATA_HOME", share.string());
    const fs::path entry = share / "applications" / "lanternfield.desktop";
    h.start();
    h.run(search_then("zzz", "dds"), (h.home / "made").string());
    std::string folder = launcher::utf8(launcher_folder());
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string why;
    EXPECT_EQ(slurp(entry), platform::desktop_entry_text(folder, why).value_or("?"));
    const std::string said = "Lanternfield está en el menú de aplicaciones: " + entry.string() + ".";
    EXPECT_TRUE(drawn.has(said, ui::palette().text_dim)) << drawn.all();
    keep_picture(h, "made", "options-shortcuts");

    // Someone's link at the entry's name: refused, said in the danger colour,
    // and the file it points at is left as it was.
    fs::remove(entry);
    write_file(h.home / "other.desktop", "not ours\n");
    fs::create_symlink(h.home / "other.desktop", entry);
    drawn.clear();
    h.run(search_then("zzz", "dds"), (h.home / "refused").string());
    EXPECT_EQ(slurp(h.home / "other.desktop"), "not ours\n");
    EXPECT_TRUE(fs::is_symlink(entry));
    const std::string refused = drawn.starting("No se añadió al menú: ");
    EXPECT_NE(refused.find("es un enlace"), std::string::npos) << drawn.all();
    EXPECT_TRUE(drawn.has(refused, ui::palette().danger));
    // Once the refusal is said, the earlier line is gone.
    const auto first_refusal = std::find_if(drawn.texts.begin(), drawn.texts.end(),
                                            [&](const auto& t) { return t.first == refused; });
    EXPECT_TRUE(std::none_of(first_refusal, drawn.texts.end(), [&](const auto& t) { return t.first == said; }));
    keep_picture(h, "refused", "options-shortcuts-refused");
}
