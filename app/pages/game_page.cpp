// The game page: title, the title card with a picture of the game's own title
// screen, Play and the game's home content; and the background capture run
// that takes that picture.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/backdrop.h"
#include "imgui.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/text_path.h"
#include "ui/shapes.h"
#include "ui/widgets.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace fs = std::filesystem;
using launcher::utf8;
using ui::px;

namespace {

bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

struct PixelsFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};

// A title picture is a screen of the game: anything larger is not one, and
// decoding it would hold the window and take gigabytes.
constexpr int kMaxTitleSide = 4096;
constexpr size_t kMaxTitleBytes = 64u * 1024 * 1024;

struct Picture {
    std::unique_ptr<unsigned char, PixelsFree> rgba;
    int w = 0, h = 0;
};

// The file's picture when it is a PNG that a title picture can be. At most
// kMaxTitleBytes are read, and the size the PNG header declares is checked
// before anything is decoded, so neither a device, a sparse giant nor a small
// file declaring a giant picture costs more than its header.
std::optional<Picture> decode_title(const fs::path& file) {
    std::string bytes;
    if (platform::read_regular_file(file, kMaxTitleBytes, bytes) != platform::ReadStatus::ok || bytes.empty())
        return std::nullopt;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    Picture p;
    int channels = 0;
    if (!stbi_info_from_memory(data, size, &p.w, &p.h, &channels) || p.w <= 0 || p.h <= 0 ||
        p.w > kMaxTitleSide || p.h > kMaxTitleSide)
        return std::nullopt;
    int w = 0, h = 0;
    p.rgba.reset(stbi_load_from_memory(data, size, &w, &h, &channels, 4));
    if (!p.rgba || w != p.w || h != p.h) return std::nullopt;
    return p;
}

// A title picture as a texture scaled with nearest neighbours, so the game's
// pixels stay sharp; nullptr on any failure.
SDL_Texture* load_png_texture(SDL_Renderer* renderer, const fs::path& file) {
    if (!renderer) return nullptr;
    const std::optional<Picture> picture = decode_title(file);
    if (!picture) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, picture->w,
                                       picture->h);
    if (!t) return nullptr;
    if (!SDL_UpdateTexture(t, nullptr, picture->rgba.get(), picture->w * 4)) {
        SDL_DestroyTexture(t);
        return nullptr;
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_SCALEMODE_NEAREST);
    return t;
}

// The files of capture runs that never got their follow-up:
// "title-" + ticks + "-" + one of the run's three names.
void remove_capture_leftovers(const fs::path& cache) {
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8(it->path().filename());
        if (name.rfind("title-", 0) != 0 || name == "title-capture.log" || name == "title-capture.lock") continue;
        for (const char* tail : {"-input.movie", "-backup.bin", "-001500.png"})
            if (name.size() > std::strlen(tail) && name.compare(name.size() - std::strlen(tail), std::string::npos, tail) == 0)
                leftovers.push_back(it->path());
        if (leftovers.size() >= 64) break;  // a crowded cache is swept over several starts
    }
    for (const fs::path& p : leftovers) fs::remove(p, ec);
}

ImTextureRef texture_ref(SDL_Texture* t) {
    return ImTextureRef(static_cast<ImTextureID>(reinterpret_cast<std::intptr_t>(t)));
}

}  // namespace

void App::game_page(float width) {
    const ui::Palette& p = ui::palette();
    ui::text("Marble Wars", ui::Font::semibold, 28, p.text);
    if (description_->home_text) {
        ui::gap(8);
        ui::text(description_->home_text, ui::Font::regular, 15, p.text_dim, std::min(width, px(620)));
    }
    ui::gap(18);
    marble_art(width);
    play_button(0, width);
    // A choice made here that could not be written would otherwise look as if it took.
    if (!home_note_.empty()) {
        ui::gap(10);
        ui::text(home_note_.c_str(), ui::Font::regular, 12.5f, p.danger, width);
    }
    ui::gap(16);
    if (description_->home) description_->home(context(width / ui::scale()));
}

void App::marble_art(float width) {
    auto load = [this] {
        if (title_loaded_) return;
        title_loaded_ = true;
        title_texture_.reset();
        const fs::path mine = player_path_ / "art" / "title.png";
        const fs::path file = regular_file(mine) ? mine : base_folder_ / "art" / "title.png";
        title_texture_.reset(load_png_texture(window_ ? SDL_GetRenderer(window_) : nullptr, file));
    };
    load();
    prepare_title_art();
    load();  // a capture that just finished shows at once

    const ui::Palette& p = ui::palette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float x = at.x, y = at.y;
    const float w = width - px(24);
    const float h = std::min(0.7f * w, px(104));
    const float H = px(24) + h;

    ui::fill_rounded(dl, ImVec2(x, y + px(4)), ImVec2(x + width, y + px(4) + H), 0x12342656u, px(24));
    ui::fill_rounded(dl, ImVec2(x, y), ImVec2(x + width, y + H), p.surface, px(24));
    marble_flower(dl, ImVec2(x + 0.12f * width, y + 0.45f * H), px(27), ui::fade(p.primary, 0.18f));
    marble_flower(dl, ImVec2(x + 0.88f * width, y + 0.55f * H), px(27), ui::fade(p.accent, 0.35f));

    const ImVec2 f0(x + px(12), y + px(12)), f1(x + px(12) + w, y + px(12) + h);
    ui::fill_rounded(dl, f0, f1, p.control, px(16));
    if (SDL_Texture* t = title_texture_.get()) {
        const float s = std::min(w / static_cast<float>(t->w), h / static_cast<float>(t->h));
        const float iw = t->w * s, ih = t->h * s;
        const ImVec2 i0(f0.x + (w - iw) / 2, f0.y + (h - ih) / 2);
        dl->AddImageRounded(texture_ref(t), i0, ImVec2(i0.x + iw, i0.y + ih), ImVec2(0, 0), ImVec2(1, 1),
                            0xFFFFFFFFu, px(16));
    } else {
        // The soft disc is a decoration of the frame and stays inside it.
        dl->PushClipRect(f0, f1, true);
        dl->AddCircleFilled(ImVec2(f0.x + 0.8f * w, f0.y + 0.2f * h), px(52), p.accent_soft);
        dl->PopClipRect();
        const char* label = title_running_ ? "Preparando el título…" : "MARBLE WARS";
        ui::test_hooks::drawn(label, nullptr, p.primary);
        dl->AddText(ImVec2(f0.x + px(16), f0.y + 0.48f * h), p.primary, label);
    }
    ImGui::Dummy(ImVec2(width, H));
    ui::gap(14);
}

void App::prepare_title_art() {
    const fs::path kept = player_path_ / "art" / "title.png";
    if (title_running_ && !title_process_.running()) {
        title_running_ = false;
        std::error_code ec;
        if (title_process_.exit_code() != 0) {
            title_done_ = true;
        } else if (!regular_file(title_shot_)) {
            title_done_ = true;
        } else if (!decode_title(title_shot_)) {
            // What the run wrote is no picture the card could show: keeping it
            // would stop every later capture and leave the placeholder for good.
            title_done_ = true;
        } else {
            if (!present(kept)) {
                fs::rename(title_shot_, kept, ec);
                title_done_ = static_cast<bool>(ec);
            } else {
                title_done_ = false;
            }
            title_loaded_ = false;
        }
        fs::remove(title_shot_, ec);
        fs::remove(title_movie_, ec);
        fs::remove(title_backup_, ec);
        return;
    }

    if (title_texture_ || title_running_ || title_done_ || slots_.empty()) return;
    const Slot& s = *slots_[0];
    if (!s.has_program()) return;
    if (present(kept)) {
        title_done_ = true;
        return;
    }
    if (s.check_status == 2) return;

    std::error_code ec;
    const fs::path cache = player_path_ / "cache";
    fs::create_directories(player_path_ / "art", ec);
    if (ec) {
        title_done_ = true;
        return;
    }
    fs::create_directories(cache, ec);
    if (ec) {
        title_done_ = true;
        return;
    }
    // The capture run holds the folder's capture lock (an inherited copy)
    // for as long as it lives. Taken: a capture of another launcher on this
    // folder runs, and none starts beside it. Free: no capture runs anywhere,
    // so the files a killed launcher's run left behind can go.
    platform::FileLock lock;
    if (platform::try_lock(cache / "title-capture.lock", lock) == platform::LockAttempt::busy) {
        title_done_ = true;
        return;
    }
    remove_capture_leftovers(cache);
    // The tick count in the names keeps two launcher starts from sharing files.
    const fs::path prefix = cache / launcher::path_from_utf8("title-" + std::to_string(SDL_GetTicksNS()) + "-");
    title_movie_ = fs::path(prefix) += "input.movie";
    title_backup_ = fs::path(prefix) += "backup.bin";
    title_shot_ = fs::path(prefix) += "001500.png";
    {
        std::ofstream movie(title_movie_, std::ios::binary | std::ios::trunc);
        movie << "650 0800 0\n655 0 0\n";
        movie.flush();
        if (!movie) {
            title_done_ = true;
            return;
        }
    }
    const std::vector<std::string> args = {
        "--disc",   s.file,           "--headless", "--frames",          "1501",
        "--video",  "software",       "--movie",    utf8(title_movie_),  "--backup",
        utf8(title_backup_), "--shot-every", "1500:" + utf8(prefix)};
    std::string message;
    title_process_.own_group = true;
    title_process_.end_with_launcher = true;
    title_running_ =
        title_process_.start(s.program(), args, player_path_, message, cache / "title-capture.log", &lock);
    title_done_ = !title_running_;
    if (!title_running_) {
        fs::remove(title_movie_, ec);
    }
}
