// The home page's option bubbles and the options page's files card, both
// drawn over the shared setup state, with the preparer's status under them.
#include "game/marble_setup.h"

#include <SDL3/SDL_misc.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "game/setup_files.h"
#include "game/setup_state.h"
#include "imgui.h"
#include "platform/console.h"
#include "recomp/ini.h"
#include "ui/shapes.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace fs = std::filesystem;
using ui::px;

namespace game {
namespace {

// Relies on the order in which the fonts were added to the atlas: slot 0 is the regular face, slot
// 1 the semibold one. When the atlas holds fewer fonts than that, Dear ImGui's current font stands
// in, so the index never runs past the end.
ImFont* face(ui::Font f) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int i = f == ui::Font::semibold ? 1 : 0;
    return i < atlas->Fonts.Size ? atlas->Fonts[i] : ImGui::GetFont();
}

// Font sizes are unscaled; Dear ImGui's style carries the display scale.
float pixels(float size) { return size * ImGui::GetStyle().FontScaleDpi; }

// Red sits in the low byte and alpha in the high one, Dear ImGui's default colour layout:
// rgba(255, 255, 255, 0x6e) gives 0x6effffff. The arguments are not masked, so a value above 255
// would spill into the next channel.
constexpr unsigned rgba(unsigned r, unsigned g, unsigned b, unsigned a) { return r | (g << 8) | (b << 16) | (a << 24); }

// ctx.width is in unscaled units; the layout code below works in real pixels, so it takes the
// width from here and its other lengths through px().
float page_width(const launcher::PageContext& ctx) { return ctx.width * ui::scale(); }

// Draws straight into the draw list, so the layout cursor does not move and the caller must
// reserve the space itself. The position is rounded to whole pixels to keep the glyphs sharp. The
// test hook is told the text and colour as well, since text drawn this way leaves no widget
// behind.
void draw_text(ImDrawList* dl, ui::Font f, float size, ImVec2 at, unsigned colour, const char* text) {
    ui::test_hooks::drawn(text, nullptr, colour);
    dl->AddText(face(f), pixels(size), ImVec2(std::round(at.x), std::round(at.y)), colour, text);
}

void progress_bar(const SetupState& s, float width) {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float h = px(14);
    const ImVec2 b(a.x + width, a.y + h);
    const ui::Palette& p = ui::palette();
    // atoi stops at the first character that is not a digit, so "42 % · …", the shape
    // ProgressReader::apply builds, gives 0.42. A text with no leading number gives 0, and the
    // clamp holds anything above 100 to a full bar.
    const float fraction = std::clamp(float(std::atoi(s.progress.c_str())) / 100.0f, 0.0f, 1.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, ui::fade(p.primary, 0.18f), h / 2);
    // At least 3 % is filled, so a run still at 0 shows a sliver: 12 pixels on a bar 400 wide.
    dl->AddRectFilled(a, ImVec2(a.x + std::max(0.03f, fraction) * width, b.y), p.primary, h / 2);
    // The moving sheen, and the frames it needs, only for this launcher's own
    // run: a followed one is looked at when the loop wakes by itself, and a
    // sheen that jumped a few times a second would only repaint for nothing.
    const bool own = OwnRunGoing(s);
    if (own) {
        const float band = 0.18f * width;
        // Travels from one band left of the bar to its right edge in 1400 ms, so the jump back
        // happens out of sight. For a width of 500 the band is 90, and at 700 ms left is 590 * 0.5
        // - 90 = 205.
        const float left = (width + band) * (float(SDL_GetTicks() % 1400) / 1400.0f) - band;
        // The clear end is white with no alpha rather than transparent black, since the colours
        // are blended corner by corner and black would grey the gradient.
        const unsigned clear = rgba(255, 255, 255, 0), shine = rgba(255, 255, 255, 0x6e);
        dl->PushClipRect(a, b, true);
        // Corners go clockwise from the top left. This half rises from clear to shine and the next
        // falls back, which puts the brightest line in the middle of the band.
        dl->AddRectFilledMultiColor(ImVec2(a.x + left, a.y), ImVec2(a.x + left + band / 2, b.y), clear, shine, shine,
                                    clear);
        dl->AddRectFilledMultiColor(ImVec2(a.x + left + band / 2, a.y), ImVec2(a.x + left + band, b.y), shine, clear,
                                    clear, shine);
        dl->PopClipRect();
    }
    dl->AddRect(a, b, p.primary, h / 2, 0, px(1.2f));
    // Draw list calls take no room in the layout; this item claims the bar's area so that what
    // follows lands below it.
    ImGui::Dummy(ImVec2(width, h));
    if (own) ui::request_frames(2);
}

// The progress bar while the preparer runs, else the last outcome, else
// (when asked for) which languages and the HD mod are ready.
void Status(const launcher::PageContext& ctx, SetupState& s, bool languages) {
    const float width = page_width(ctx);
    const ui::Palette& p = ui::palette();
    // A choice that could not be written would otherwise look as if it took.
    if (!s.save_error.empty()) {
        // Stands outside the chain below, so a failed save is shown together with a running
        // preparer or an outcome instead of replacing it.
        ui::text(s.save_error.c_str(), ui::Font::regular, 12.5f, p.danger, width);
        ui::gap(6);
    }
    if (Preparing(s)) {
        progress_bar(s, width);
        ui::gap(6);
        if (OwnRunGoing(s)) {
            // A preparer that hangs must not hold the player: it can be ended here.
            const float button = px(110), at = ImGui::GetCursorPosX();
            const float top = ImGui::GetCursorPosY();
            // The text wraps short of the button, leaving 12 units between them. The px(110) above
            // and the 110 passed to the button have to change together.
            ui::text(s.progress.c_str(), ui::Font::semibold, 12.5f, p.primary, width - button - px(12));
            const float bottom = ImGui::GetCursorPosY();
            ImGui::SetCursorPos(ImVec2(at + width - button, top));
            if (ui::button("Cancelar", ui::Kind::secondary, 110, true, 32)) CancelPrepare(s);
            // Continues below whichever ends lower, the text or the button, so a progress text
            // wrapped over several lines is not overdrawn by what comes next.
            ImGui::SetCursorPos(ImVec2(at, std::max(bottom, ImGui::GetCursorPosY())));
        } else {
            ui::text(s.progress.c_str(), ui::Font::semibold, 12.5f, p.primary, width);
        }
    } else if (s.following && s.stalled) {
        // Whatever holds the folder no longer prepares: the player is told,
        // can end it when it can be found, or look again.
        ui::text(kStalledRun, ui::Font::regular, 12.5f, p.danger, width);
        if (!s.stop_error.empty()) {
            ui::gap(4);
            ui::text(s.stop_error.c_str(), ui::Font::regular, 12.5f, p.danger, width);
        }
        ui::gap(8);
        if (!s.holders.empty()) {
            if (ui::button("Detenerla", ui::Kind::secondary, 110, true, 32)) EndStalledRun(s);
            ImGui::SameLine(0, px(6));
        }
        if (ui::button("Reintentar", ui::Kind::secondary, 110, true, 32)) LookAgain(ctx, s);
    } else if (!s.message.empty()) {
        ui::text(s.message.c_str(), ui::Font::regular, 12.5f, s.failed ? p.danger : p.success, width);
    } else if (languages) {
        const fs::path& base = *ctx.base_folder;
        auto mark = [](bool ok) { return ok ? "✓" : "—"; };
        // The indices are those of LanguageDisc: 0 Spanish, 1 English, 2 Japanese. A tick only
        // means that the disc's game.cue is there as a regular file; its content is not looked at.
        const std::string line = std::string("Español ") + mark(Exists(LanguageDisc(base, 0))) + " · English " +
                                 mark(Exists(LanguageDisc(base, 1))) + " · Japonés " +
                                 mark(Exists(LanguageDisc(base, 2))) + " · Mod HD " + mark(HdPack(ctx));
        ui::text(line.c_str(), ui::Font::regular, 12.5f, p.text_dim, width);
    }
}

// The icon is a language index: 0 draws Spain's flag, 1 the United Kingdom's, and any other value
// Japan's. The opacity a runs from 0 to 1; a disabled bubble's 0.55 becomes an alpha of 140.
void flag(ImDrawList* dl, ImVec2 centre, int icon, float a) {
    const float w = px(22), h = px(15);
    const ImVec2 min(std::round(centre.x - w / 2), std::round(centre.y - h / 2)), max(min.x + w, min.y + h);
    const unsigned alpha = unsigned(255 * a);
    auto colour = [alpha](unsigned r, unsigned g, unsigned b) { return rgba(r, g, b, alpha); };
    if (icon == 0) {
        dl->AddRectFilled(min, max, colour(0xc6, 0x0b, 0x1e));
        // The yellow band covers the middle half of the height, from 3.75 to 11.25 of 15 units,
        // leaving a quarter of red above and below.
        dl->AddRectFilled(ImVec2(min.x, min.y + 0.25f * h), ImVec2(max.x, min.y + 0.75f * h), colour(0xff, 0xc4, 0x00));
    } else if (icon == 1) {
        const unsigned white = colour(255, 255, 255), red = colour(0xc8, 0x10, 0x2e);
        const ImVec2 c((min.x + max.x) / 2, (min.y + max.y) / 2);
        dl->AddRectFilled(min, max, colour(0x01, 0x21, 0x69));
        // The thick diagonals end at the corners and would stick out of the flag without this
        // clip.
        dl->PushClipRect(min, max, true);
        // White goes first and the thinner red over it, so a white edge remains. The upright cross
        // comes after both diagonals because it must cover them where they meet.
        for (auto [tint, thick] : {std::pair{white, 3.2f}, std::pair{red, 1.2f}}) {
            dl->AddLine(min, max, tint, px(thick));
            dl->AddLine(ImVec2(min.x, max.y), ImVec2(max.x, min.y), tint, px(thick));
        }
        // These are half widths: the white cross is 5.2 units across and the red one 3.
        for (auto [tint, half] : {std::pair{white, 2.6f}, std::pair{red, 1.5f}}) {
            dl->AddRectFilled(ImVec2(c.x - px(half), min.y), ImVec2(c.x + px(half), max.y), tint);
            dl->AddRectFilled(ImVec2(min.x, c.y - px(half)), ImVec2(max.x, c.y + px(half)), tint);
        }
        dl->PopClipRect();
    } else {
        dl->AddRectFilled(min, max, colour(255, 255, 255));
        dl->AddCircleFilled(ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2), 0.3f * h, colour(0xbc, 0x00, 0x2d));
    }
    dl->AddRect(min, max, rgba(0x56, 0x26, 0x34, unsigned(90 * a)), 0, 0, px(1));
}

// A pill-shaped option control: a small title over a larger value, with a
// dot or a language flag before them. True when clicked or activated.
bool Bubble(const char* id, const char* title, const char* value, bool active, float width, bool enabled, int icon) {
    const float h = px(62), r = h / 2, a = enabled ? 1.0f : 0.55f;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::BeginDisabled(!enabled);
    // An invisible button is skipped by keyboard and gamepad navigation unless EnableNav is given;
    // without it these controls would answer to the pointer alone.
    const bool pressed = ImGui::InvisibleButton(id, ImVec2(width, h), ImGuiButtonFlags_EnableNav);
    // Must be asked before another item is submitted, as both calls speak of the last one.
    const bool lit = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImGui::EndDisabled();

    const ui::Palette& pal = ui::palette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(p.x + width, p.y + h);
    // The shadow, 4 units lower and drawn first so that the body covers all but its lower rim.
    ui::fill_rounded(dl, ImVec2(p.x, p.y + px(4)), ImVec2(end.x, end.y + px(4)), rgba(0x56, 0x26, 0x34, 0x14), r);
    ui::fill_rounded(dl, p, end, ui::fade(active ? pal.accent_soft : pal.surface, a), r);
    ui::fill_rounded(dl, p, end, ui::fade(pal.surface, active ? 0.35f : 0.0f), r);
    dl->AddRectFilled(ImVec2(p.x + 0.7f * r, p.y + px(5)), ImVec2(end.x - 0.7f * r, p.y + px(12)),
                      active ? rgba(255, 255, 255, 0x78) : rgba(255, 255, 255, 0x96), px(4));
    dl->AddCircleFilled(ImVec2(end.x - 0.75f * r, p.y + 0.62f * r), px(4),
                        active ? rgba(255, 255, 255, 0x96) : rgba(255, 255, 255, 0x6e));
    dl->AddRect(p, end, ui::fade(active ? pal.primary : pal.line, lit ? 1.0f : 0.75f), r, 0, active ? px(2) : px(1.2f));

    // Where the text starts, measured from the left edge. With r at 31, a dot puts it at about 38
    // units. A flag is centred at about 30 and ends at 41, so the text starts at 49, 8 clear of
    // it.
    float t;
    if (icon < 0) {
        dl->AddCircleFilled(ImVec2(p.x + 0.78f * r, p.y + r), px(6), ui::fade(active ? pal.primary : pal.text_faint, a));
        t = 0.78f * r + px(14);
    } else {
        flag(dl, ImVec2(p.x + px(11) + 0.62f * r, p.y + r), icon, a);
        t = 0.62f * r + px(30);
    }
    draw_text(dl, ui::Font::semibold, 10.5f, ImVec2(p.x + t, p.y + px(12)), ui::fade(pal.text_dim, a), title);
    // The candidates are tried from large to small and the first to pass the width test wins. When
    // even 10.5 fails, 10 is used whether or not it fits.
    float size = 10;
    for (float candidate : {14.5f, 14.0f, 13.5f, 13.0f, 12.5f, 12.0f, 11.5f, 11.0f, 10.5f})
        if (face(ui::Font::regular)->CalcTextSizeA(pixels(candidate), FLT_MAX, 0, value).x <= width - t - px(14)) {
            size = candidate;
            break;
        }
    draw_text(dl, ui::Font::semibold, size, ImVec2(p.x + t, p.y + px(29)), ui::fade(active ? pal.primary : pal.text, a),
              value);

    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + h + px(6)));
    // Moving the cursor alone does not extend the window's content; an item has to follow, even
    // one of no height.
    ImGui::Dummy(ImVec2(width, 0));
    return enabled && pressed;
}

bool is(const launcher::PageContext& ctx, const char* key, const char* value) {
    return ctx.settings->get("features", key) == value;
}

}  // namespace

// Settings are read once at the top and clicks write them further down, so a change shows in the
// bubbles from the next frame. Follow and CheckPrepared come first because the busy state depends
// on what they find or start.
void DrawMarbleHome(const launcher::PageContext& ctx) {
    SetupState& s = Follow(ctx);
    const fs::path& base = *ctx.base_folder;
    const bool disc[3] = {Exists(LanguageDisc(base, 0)), Exists(LanguageDisc(base, 1)), Exists(LanguageDisc(base, 2))};
    CheckPrepared(ctx, s);

    // Asked after the start-up check, so a run it has just started already counts.
    const bool busy = Preparing(s) || ctx.running;
    const bool hd = HdPack(ctx);
    const bool enhanced = is(ctx, "presentation_mode", "1");
    // text_style is inverted: "1" switches the HD text off. The text also counts as off outside
    // the enhanced mode, whatever the key says.
    const bool text_hd = enhanced && !is(ctx, "text_style", "1");
    // For the backgrounds and portraits "1" means off, the opposite of pc_hd_audio below. Either
    // of them being off is enough to show the whole mode as off.
    const bool mode_hd = enhanced && hd && !is(ctx, "pc_hd_backgrounds", "1") && !is(ctx, "pc_hd_portraits", "1");
    const int audio = AudioReady(ctx, s);
    const bool audio_on = is(ctx, "pc_hd_audio", "1");

    const float w = page_width(ctx);
    const bool wide = w >= px(640);
    const float gap = px(10);
    // Four bubbles share the width left by three gaps: at scale 1 a page of 1000 gives (1000 - 30)
    // / 4 = 242.5 each. A narrow page stacks them at full width.
    const float bw = wide ? (w - 3 * gap) * 0.25f : w;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Positions are counted from origin, not from where the last bubble left the cursor, since
    // that is below it even in a row. The stacked step of 72 is the bubble's height of 62 plus the
    // gap of 10.
    auto place = [&](int i) {
        ImGui::SetCursorScreenPos(wide ? ImVec2(origin.x + i * (gap + bw), origin.y)
                                       : ImVec2(origin.x, origin.y + i * px(72)));
    };

    place(0);
    // The result indexes kLanguageName and picks the flag, so a stored value out of range must not
    // get through.
    const int language = std::clamp(int(s.language), 0, 2);
    if (Bubble("language", "IDIOMA", kLanguageName[language], true, bw, !busy && (disc[0] || disc[1] || disc[2]),
               language)) {
        // The following languages are tried first and the current one last: from 1 the order is 2,
        // 0, 1. Languages without a disc are skipped, so with only the current one ready a click
        // chooses it again.
        for (int candidate : {(language + 1) % 3, (language + 2) % 3, language}) {
            if (!disc[candidate]) continue;
            s.language = candidate;
            ctx.launcher_ini->set("marble", "language", kLanguageCode[candidate]);
            SaveChoice(*ctx.launcher_ini);
            if (ctx.use_file) ctx.use_file(Utf8(LanguageDisc(base, candidate)));
            // The last outcome is dropped so that it does not linger under a choice made after it.
            s.message.clear();
            break;
        }
    }

    place(1);
    if (Bubble("text", "TEXTO HD", text_hd ? "Activado" : "Desactivado", text_hd, bw, !ctx.running, -1)) {
        // Switching on also sets the enhanced mode, without which text_hd would stay false.
        // Switching off leaves the mode alone, because the HD backgrounds and audio depend on it
        // too.
        if (!text_hd) Save(ctx, {{"text_style", "0"}, {"presentation_mode", "1"}, {"presentation_chosen", "1"}});
        else Save(ctx, {{"text_style", "1"}});
    }

    // The PC edition is only looked for while the pack or all of the audio is missing, and not
    // during a run. Asking before ProbeRunning lets a probe started here disable the bubbles in
    // this same frame.
    if (!((audio > 0 && hd) || busy)) ProbePcEdition(ctx, s);
    const bool probing = ProbeRunning(s);

    place(2);
    if (!hd) {
        const char* value = busy ? "Preparando…" : probing ? "Buscando…" : s.pc_found ? "Instalar mod HD"
                                                                                      : "Elegir edición de PC";
        if (Bubble("hd", "MODO HD", value, mode_hd, bw, !busy && !probing, -1)) {
            if (s.pc_found) StartPrepare(ctx, s, SetupPurpose::HdMod);
            else PickSource(ctx, s, SetupPurpose::HdMod);
        }
    } else if (Bubble("hd", "MODO HD", mode_hd ? "Activado" : "Desactivado", mode_hd, bw, !busy && !probing, -1)) {
        // Off only flips the two image keys; the enhanced mode and hd_preload keep their values.
        if (!mode_hd)
            Save(ctx, {{"pc_hd_backgrounds", "0"}, {"pc_hd_portraits", "0"}, {"hd_preload", "1"},
                       {"presentation_mode", "1"}, {"presentation_chosen", "1"}});
        else Save(ctx, {{"pc_hd_backgrounds", "1"}, {"pc_hd_portraits", "1"}});
    }

    place(3);
    // Only a count of zero offers the preparation here; a partial set already gets the on/off
    // switch, and the files card can complete it.
    if (audio == 0) {
        const char* value = busy ? "Preparando…" : probing ? "Buscando…" : s.pc_found ? "Preparar audio HD"
                                                                                      : "Elegir edición de PC";
        if (Bubble("audio-hd", "AUDIO HD", value, false, bw, !busy && !probing, -1)) {
            if (s.pc_found) StartPrepare(ctx, s, SetupPurpose::Audio);
            else PickSource(ctx, s, SetupPurpose::Audio);
        }
    } else {
        // The key can be on while the enhanced mode is off. The bubble then stays unlit and says
        // why, and a click switches the key off, since the click goes by the key and not by the
        // light.
        const char* value = !audio_on ? "Desactivado" : enhanced ? "Activado" : "Solo en Mejorado";
        if (Bubble("audio-hd", "AUDIO HD", value, enhanced && audio_on, bw, !busy && !probing, -1)) {
            ctx.settings->set("features", "pc_hd_audio", audio_on ? "0" : "1");
            SaveChoice(*ctx.settings);
        }
    }

    // Steps past the whole block: one row of 72, or four stacked ones, 288.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + (wide ? px(72) : px(288))));
    ImGui::Dummy(ImVec2(w, 0));
    ui::gap(4);
    // A new player with nothing prepared is shown the way in, while nothing
    // else is under way or said there.
    const bool quiet = !Preparing(s) && !ctx.running && !s.following && s.message.empty() && s.save_error.empty();
    if (quiet && ctx.open_options && !SomethingPrepared(ctx)) {
        ui::text(kFirstSteps, ui::Font::regular, 12.5f, ui::palette().text_dim, w);
        ui::gap(8);
        if (ui::button("Ir a Opciones", ui::Kind::primary, 140, true, 36)) ctx.open_options();
        // Status would draw nothing here: quiet rules out each of its cases, and the home page
        // does not ask for the languages line.
        return;
    }
    Status(ctx, s, false);
}

namespace {

// One row of the files card: texts on the left, the buttons right-aligned and
// centred beside them, or under them when the page is narrow.
template <typename Buttons>
void Row(const launcher::PageContext& ctx, const char* title, const std::string& detail, float button_width,
         Buttons buttons) {
    const ui::Palette& p = ui::palette();
    const float w = page_width(ctx);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    // At scale 1, a page of 600 with 210 of buttons leaves 564 - 210 - 24 = 330 for the text, so
    // they sit side by side. A page of 480 leaves 210, under the limit of 230, and the buttons go
    // below text of the full 444.
    const float pad = px(18), full = w - 2 * pad, tw = full - px(button_width) - px(24);
    const bool narrow = tw < px(230);
    const float text_width = narrow ? full : tw;
    ImGui::SetCursorScreenPos(ImVec2(o.x + pad, o.y + px(14)));
    // Grouped so that GetItemRectMax gives the bottom of title and detail together, however many
    // lines they wrap to.
    ImGui::BeginGroup();
    ui::text(title, ui::Font::regular, 14, p.text, text_width);
    if (!detail.empty()) {
        ui::gap(3);
        ui::text(detail.c_str(), ui::Font::regular, 12.5f, p.text_dim, text_width);
    }
    ImGui::EndGroup();
    float y = ImGui::GetItemRectMax().y + px(14);
    if (narrow) {
        ImGui::SetCursorScreenPos(ImVec2(o.x + pad, y - px(2)));
        buttons();
        // The buttons start 2 above the old bottom and are 36 high, so adding 48 leaves 14 under
        // them, the same margin as above the title.
        y += px(36) + px(12);
    } else {
        ImGui::SetCursorScreenPos(
            ImVec2(o.x + w - pad - px(button_width), o.y + std::round(((y - o.y) - px(36)) * 0.5f)));
        buttons();
    }
    ImGui::SetCursorScreenPos(ImVec2(o.x, y));
    ImGui::Dummy(ImVec2(w, 0));
}

void Separator(const launcher::PageContext& ctx) {
    const float w = page_width(ctx);
    const ImVec2 c = ImGui::GetCursorScreenPos();
    // Whole pixels and at least one, so the line stays crisp: a scale of 1.5 gives 1, a scale of 2
    // gives 2.
    const float t = std::max(std::floor(ui::scale()), 1.0f);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(c.x + px(18), c.y), ImVec2(c.x + w - px(18), c.y + t),
                                              ui::palette().line);
    ImGui::Dummy(ImVec2(w, t));
}

}  // namespace

void DrawMarbleFiles(const launcher::PageContext& ctx) {
    SetupState& s = Follow(ctx);
    const fs::path& base = *ctx.base_folder;
    const bool preparing = Preparing(s);
    bool dialog_open;
    {
        // The lock covers this copy alone and is released before any widget is drawn, so no
        // button's action runs with it held.
        std::lock_guard<std::mutex> lock(s.mutex);
        dialog_open = s.dialog_open;
    }
    const bool busy = preparing || dialog_open || ctx.running;
    // Spanish and English are both needed; a missing Japanese disc does not count against it.
    const bool prepared = Exists(LanguageDisc(base, 0)) && Exists(LanguageDisc(base, 1));

    // Paired with the PopID at the end, so an early return in between would leave the ID stack
    // unbalanced.
    ImGui::PushID("marble-files");
    ui::text("TUS ARCHIVOS", ui::Font::semibold, 12.5f, ui::palette().text_dim);
    ui::gap(8);
    layout::Card card = layout::Card::begin(page_width(ctx));

    std::string detail;
    if (s.source[0]) {
        detail = std::string("Elegido: ") + s.source;
    } else {
        detail = "Tus dos discos de Saturn y, para el mod HD, tu edición de PC. Elige cualquiera: el resto se busca al "
                 "lado";
        detail += DiscsFolder(base).empty() ? "." : " y en la carpeta «roms».";
    }
    // The 210 is the sum of the two buttons and their gap, 100 + 6 + 104, and must follow them if
    // they change. Row calls the lambda before it returns, so capturing locals by reference holds.
    Row(ctx, preparing ? "Preparando…" : prepared ? "Juego preparado" : "Preparar el juego", detail, 210, [&] {
        if (ui::button("Elegir…", ui::Kind::secondary, 100, !busy, 36)) PickSource(ctx, s, SetupPurpose::Game);
        ImGui::SameLine(0, px(6));
        if (ui::button(prepared ? "Revisar" : "Preparar", ui::Kind::primary, 104, !busy, 36))
            StartPrepare(ctx, s, SetupPurpose::Game);
    });
    Separator(ctx);

    const int audio = AudioReady(ctx, s);
    // A count of 2 is taken as complete, which ends the probing and disables the button below.
    // Unlike on the home page, a missing HD pack does not start a probe here.
    if (audio != 2 && !busy) ProbePcEdition(ctx, s);
    const std::string counted = std::to_string(audio) + " de " + std::to_string(std::size(kAudioDonors)) +
                                " efectos preparados.";
    Row(ctx, "Audio HD", counted, 100, [&] {
        const bool enabled = !busy && audio != 2 && !ProbeRunning(s);
        // Dear ImGui hides what follows "##" but uses it in the ID, which keeps this button apart
        // from the "Preparar" of the first row.
        if (ui::button("Preparar##audio", ui::Kind::secondary, 100, enabled, 36)) {
            if (s.pc_found) StartPrepare(ctx, s, SetupPurpose::Audio);
            else PickSource(ctx, s, SetupPurpose::Audio);
        }
    });
    Separator(ctx);

    Row(ctx, "Partidas y registros", "Tus partidas, ajustes y los registros por si algo falla.", 100, [&] {
        // A plain "file:///" + path gives four slashes on POSIX and breaks on
        // spaces or "#" in the folder's name.
        if (ui::button("Abrir", ui::Kind::secondary, 100, true, 36))
            platform::open_folder(*ctx.game_folder, FileUrl(*ctx.game_folder));
    });

    card.end();
    ui::gap(8);
    // With nothing running and no outcome to tell, this page lists the languages and the HD mod
    // instead.
    Status(ctx, s, true);
    ui::gap(18);
    ImGui::PopID();
}

}  // namespace game
