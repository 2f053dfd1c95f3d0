// The game's page content inside real Dear ImGui frames without a window,
// with a page context over generated folders: a base folder holding copies of
// the stand-in programs, a game folder and the two settings documents.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "recomp/ini.h"
#include "tests/support/headless_frames.h"
#include "tests/support/run.h"
#include "ui/page.h"
#include "ui/ui.h"

namespace testing_support {

struct PageFrames {
    std::filesystem::path root, base, home;
    recomp::Ini launcher_ini, settings;
    std::vector<std::string> used;  // paths handed to use_file, in order
    int options_opened = 0;         // calls of open_options
    bool running = false;
    float width = 720;
    ImGuiID activate = 0;

    explicit PageFrames(const std::string& name)
        : root(temp_folder(name)),
          base(root / "install"),
          home(root / "home"),
          launcher_ini(home / "launcher.ini"),
          settings(home / "settings.ini") {
        std::filesystem::create_directories(base);
        std::filesystem::create_directories(home);
        open_headless_context(ImVec2(1000, 900));
    }
    ~PageFrames() { ImGui::DestroyContext(); }

    // A stand-in program copied into the base folder under the launcher's name for it.
    void install(const char* program, const std::string& name) {
        std::filesystem::copy_file(program, base / name, std::filesystem::copy_options::overwrite_existing);
    }

    launcher::PageContext context() {
        launcher::PageContext c;
        c.width = width;
        c.launcher_ini = &launcher_ini;
        c.settings = &settings;
        c.game_folder = &home;
        c.base_folder = &base;
        c.running = running;
        c.use_file = [this](const std::string& p) { used.push_back(p); };
        c.open_options = [this] { ++options_opened; };
        return c;
    }

    // One frame with the page content drawn at (10, 10). An item named with
    // press() is activated in this frame, as Return on it would.
    void frame(const std::function<void(const launcher::PageContext&)>& page) {
        headless_frame("##page", [&] {
            if (activate) ImGui::ActivateItemByID(activate);
            activate = 0;
            page(context());
        });
    }

    // Presses the item with this id path (scopes, then the label) in the next
    // two frames: the activation is queued by one and taken by the other.
    void press(const std::function<void(const launcher::PageContext&)>& page, const std::vector<std::string>& path) {
        ImGuiWindow* w = ImGui::FindWindowByName("##page");
        ASSERT_NE(w, nullptr);
        ImGuiID id = w->ID;
        for (const std::string& part : path) id = ImHashStr(part.c_str(), 0, id);
        activate = id;
        frame(page);
        frame(page);
    }

    // Draws frames until done() holds, at most about 20 s.
    bool frames_until(const std::function<void(const launcher::PageContext&)>& page, const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            frame(page);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

}  // namespace testing_support
