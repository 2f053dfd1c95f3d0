// The game page: title, the title card with a picture of the game's own title
// screen, Play and the game's home content. The background run that takes
// that picture is the title capture's (app/title_capture.h); the page says
// when one is wanted and shows what came of it.
#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "app/app.h"
#include "app/backdrop.h"
#include "app/pages/page_table.h"
#include "app/title_capture.h"
#include "imgui.h"
#include "platform/files.h"
#include "ui/shapes.h"
#include "ui/widgets.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace fs = std::filesystem;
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

// The picture in bytes when they are a PNG that a title picture can be. The
// size the PNG header declares is checked before anything is decoded, so a
// small file declaring a giant picture costs no more than its header.
std::optional<Picture> decode_title_bytes(const std::string& bytes) {
    if (bytes.empty()) return std::nullopt;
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

// A title picture's file: at most kMaxTitleBytes are read, so neither a
// device nor a sparse giant costs more than that.
std::optional<Picture> decode_title(const fs::path& file) {
    std::string bytes;
    if (platform::read_regular_file(file, kMaxTitleBytes, bytes) != platform::ReadStatus::ok) return std::nullopt;
    return decode_title_bytes(bytes);
}

// What a capture run wrote is kept only when the card can show it: anything
// else would stop every later capture and leave the placeholder for good.
bool usable_title(const std::string& picture) { return decode_title_bytes(picture).has_value(); }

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

ImTextureRef texture_ref(SDL_Texture* t) {
    return ImTextureRef(static_cast<ImTextureID>(reinterpret_cast<std::intptr_t>(t)));
}

struct TextureFree {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};

struct GamePageState {
    // The title picture the card shows, and whether loading it has been
    // tried since the last change.
    std::unique_ptr<SDL_Texture, TextureFree> title_texture;
    bool title_loaded = false;
    // The background run that takes the picture, and whether no further
    // run is to be tried in this run of the launcher.
    TitleCapture capture;
    bool title_done = false;
    // The line after a choice made here could not be saved.
    std::string note;
};

std::shared_ptr<GamePageState>& state_slot() {
    static std::shared_ptr<GamePageState> s;
    return s;
}

GamePageState& state() {
    std::shared_ptr<GamePageState>& s = state_slot();
    if (!s) s = std::make_shared<GamePageState>();
    return *s;
}

}  // namespace

namespace pages {

bool game_page_busy() { return state().capture.running(); }
std::string& game_page_note() { return state().note; }

void reset_game_page() {
    // The capture is the launcher's own background work: it ends with the
    // App, and so do its files (it dies with the launcher even when the
    // launcher is killed). The picture's texture goes with it.
    state_slot().reset();
}

}  // namespace pages

bool App::title_shown() const { return state().title_texture != nullptr; }
bool App::title_running() const { return state().capture.under_way(); }
bool App::title_done() const { return state().title_done; }
const std::string& App::home_save_error() const { return state().note; }
void App::title_texture_lost() { state().title_loaded = false; }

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
    const std::string& note = state().note;
    if (!note.empty()) {
        ui::gap(10);
        ui::text(note.c_str(), ui::Font::regular, 12.5f, p.danger, width);
    }
    ui::gap(16);
    if (description_->home) description_->home(context(width / ui::scale()));
}

void App::marble_art(float width) {
    GamePageState& st = state();
    auto load = [this, &st] {
        if (st.title_loaded) return;
        st.title_loaded = true;
        st.title_texture.reset();
        const fs::path mine = player_path_ / "art" / "title.png";
        const fs::path file = regular_file(mine) ? mine : base_folder_ / "art" / "title.png";
        st.title_texture.reset(load_png_texture(window_ ? SDL_GetRenderer(window_) : nullptr, file));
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
    if (SDL_Texture* t = st.title_texture.get()) {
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
        const char* label = st.capture.under_way() ? "Preparando el título…" : "MARBLE WARS";
        ui::test_hooks::drawn(label, nullptr, p.primary);
        dl->AddText(ImVec2(f0.x + px(16), f0.y + 0.48f * h), p.primary, label);
    }
    ImGui::Dummy(ImVec2(width, H));
    ui::gap(14);
}

// The follow-up of a run that ended, or the start of one when none has been
// tried with this disc and no picture is shown or kept.
void App::prepare_title_art() {
    GamePageState& st = state();
    if (st.capture.under_way() && !st.capture.running()) {
        const TitleCapture::Outcome outcome = st.capture.finish(player_path_, usable_title);
        // A picture kept, or one that could not be: the card looks again.
        st.title_done = outcome != TitleCapture::Outcome::kept;
        if (outcome != TitleCapture::Outcome::failed) st.title_loaded = false;
        return;
    }

    if (st.title_texture || st.capture.under_way() || st.title_done || slots_.empty()) return;
    const Slot& s = *slots_[0];
    if (!s.has_program()) return;
    if (present(player_path_ / "art" / "title.png")) {
        st.title_done = true;
        return;
    }
    if (s.check_status == 2) return;
    st.title_done = !st.capture.start(player_path_, s.program(), s.file);
}
