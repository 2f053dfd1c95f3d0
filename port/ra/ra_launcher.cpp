// The achievements page: the account form and its verification, the connected
// view with the progress the game program wrote, the badge textures and the
// fetching of badge images the game folder does not have yet.
#include "port/ra/ra_launcher.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

namespace ImStb {
#include <imstb_textedit.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "platform/https.h"
#include "platform/protected_store.h"
#include "platform/text_path.h"
#include "port/ra/client.h"
#include "port/ra/endpoint.h"
#include "port/ra/exchange.h"
#include "port/ra/files.h"
#include "port/ra/request_worker.h"
#include "recomp/ini.h"
#include "ui/page.h"
#include "ui/text_field.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace fs = std::filesystem;

namespace port::ra {

namespace test_hooks {
std::function<void(const std::vector<std::string>&)> page_drawn;
}

namespace {

constexpr const char* kVerifyFailed = "No se pudo verificar la cuenta. Revisa la conexión y el token.";
constexpr const char* kOpenTheGame = "Abre el juego para cargar los logros.";
// A token is a line of some dozens of characters; far more on the clipboard
// is something else, and is not read whole.
constexpr size_t kMaxClipboard = 4096;
// Badges are small icons; a bigger picture is not one and would cost memory.
constexpr int kMaxBadgeSide = 1024;

// One verification: the client, and the worker that performs its calls. The
// client goes first so it answers whatever is still waiting itself. Once the
// account is verified it is saved on a thread of its own, since sealing may
// ask the desktop's keyring; the attempt ends when that is done.
struct LoginAttempt {
    fs::path folder;
    std::optional<Client> client;
    RequestWorker worker;
    std::future<bool> saving;

    // An unusable host setting leaves the client on rcheevos's default host,
    // whose address the exchange then refuses: the attempt fails offline.
    LoginAttempt(fs::path game_folder, const Endpoints& endpoints)
        : folder(std::move(game_folder)), worker(HttpsExchange(endpoints, UserAgent())) {
        std::string host = endpoints.api_host;
        if (!host.empty() && endpoints.api_port != 443) {
            host += ':';
            host += std::to_string(endpoints.api_port);
        }
        client.emplace(fs::path(), host);
    }
    // A save under way is waited for: it is bounded by the keyring's time
    // limits, and the account the player verified is kept.
    ~LoginAttempt() {
        client.reset();
        if (saving.valid()) saving.wait();
    }
    LoginAttempt(const LoginAttempt&) = delete;
    LoginAttempt& operator=(const LoginAttempt&) = delete;
};

// Badge images missing from a game folder, fetched one at a time from the
// media host so that a stalled host costs one timeout, not one per badge.
struct BadgeFetch {
    fs::path folder;
    RequestWorker worker;
    std::map<uint64_t, std::string> pending;  // request id -> badge name

    BadgeFetch(fs::path game_folder, const Endpoints& endpoints)
        : folder(std::move(game_folder)), worker(HttpsExchange(endpoints, UserAgent())) {}
};

// Everything the page keeps between frames, by concern. One per process,
// made by the first state() and reached only through it.
struct PageState {
    // The account being connected: the verification under way, the keyring's
    // answer, the form's fields and what the page last said about it.
    std::unique_ptr<LoginAttempt> login;
    bool key_waiting = false;  // the keyring is still being asked for the account's key
    std::string message;
    char username[129] = {};
    char token[513] = {};

    // Badge pictures drawn, for one renderer and one game folder.
    std::unordered_map<std::string, SDL_Texture*> badgeTextures;
    fs::path badgeProfile;
    SDL_Renderer* badgeRenderer = nullptr;

    // Badge pictures missing from the folder, fetched one at a time.
    std::unique_ptr<BadgeFetch> fetch;
    uint64_t fetch_id = 0;
    fs::path fetch_profile;                   // the folder `fetched` and `fetch_off` refer to
    std::unordered_set<std::string> fetched;  // asked for once this session, whatever came of it
    bool fetch_off = false;                   // the media host did not answer: stop asking

    // What the test hooks read.
    std::vector<std::string>* texts = nullptr;  // what this frame showed
    float fields_bottom = 0;                    // the token field's lower edge

    PageState() { badgeTextures.max_load_factor(1.0f); }
};

// The page's one state; empty until the first state(). The renderer's
// clean-up callback reaches the texture cache through it too.
std::shared_ptr<PageState> page;

PageState& state() {
    if (!page) page = std::make_shared<PageState>();
    return *page;
}

// Zeroes through a volatile pointer, which the compiler may not drop as a dead
// store even though the bytes are never read again.
void wipe_bytes(void* data, size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) p[i] = 0;
}

void say(const std::string& text, ui::Font font, float size, unsigned colour, float wrap = 0) {
    ui::text(text.c_str(), font, size, colour, wrap);
    if (PageState& s = state(); s.texts) s.texts->push_back(text);
}

Endpoints endpoints_of(const launcher::PageContext& c) {
    if (!c.launcher_ini) return Endpoints{};
    const recomp::Ini& ini = *c.launcher_ini;
    return MakeEndpoints(ini.get("retroachievements", "api_host"), ini.get("retroachievements", "media_host"),
                         ini.get("retroachievements", "ca_file"));
}

// Only names the media host could serve as a badge are looked for on disk or
// fetched, which also keeps them from naming anything outside "badges".
bool badge_name_ok(const std::string& name) {
    const Endpoints names_only;
    return !name.empty() && ClassifyEndpoint(BadgeUrl(names_only, name), false, names_only) == kBadgeImage;
}

// Where a badge lives below the game folder.
fs::path badge_relative(const std::string& name) { return Folder({}) / "badges" / launcher::path_from_utf8(name); }
fs::path badge_path(const fs::path& folder, const std::string& name) { return folder / badge_relative(name); }

// ImGui keeps its own copies of the text being edited (the edit buffer, the
// text to revert to, the text of a field just left and the undo characters);
// after a login none of them may keep the token.
void wipe_edit_state(ImGuiID id) {
    ImGuiContext& g = *GImGui;
    if (g.ActiveId == id) ImGui::ClearActiveID();
    ImGuiInputTextState& st = g.InputTextState;
    if (st.ID == id) {
        for (ImVector<char>* v : {&st.TextA, &st.TextToRevertTo, &st.CallbackTextBackup})
            if (v->Data) wipe_bytes(v->Data, static_cast<size_t>(v->Capacity));
        if (st.Stb) {
            ImStb::StbUndoState& undo = st.Stb->undostate;
            wipe_bytes(undo.undo_char, sizeof undo.undo_char);
            wipe_bytes(undo.undo_rec, sizeof undo.undo_rec);
            undo.undo_point = 0;
            undo.undo_char_point = 0;
            undo.redo_point = IMSTB_TEXTEDIT_UNDOSTATECOUNT;
            undo.redo_char_point = IMSTB_TEXTEDIT_UNDOCHARCOUNT;
        }
        st.TextLen = 0;
        st.ID = 0;  // the next field to gain focus starts a fresh state
    }
    // The text of the field left last stays there after Dear ImGui has used
    // it (and forgotten whose it was); nothing needs it once a button is pressed.
    ImGuiInputTextDeactivatedState& left = g.InputTextDeactivatedState;
    if (left.TextA.Data) wipe_bytes(left.TextA.Data, static_cast<size_t>(left.TextA.Capacity));
    left.ID = 0;
}

// Wakes the loop from the keyring's thread once the key can be had, so the
// page shows the account without waiting for the next input. Not part of
// the page's state: SDL hands out an event type once per process, and the
// keyring's thread may still read it after the state is gone.
std::atomic<Uint32> g_wake_event{0};
void wake_the_loop() {
    SDL_Event e{};
    e.type = g_wake_event.load();
    if (e.type) SDL_PushEvent(&e);
}

// Whether the account's key can be had without waiting; asks the keyring
// in the background otherwise.
bool key_ready(PageState& s) {
    if (!g_wake_event.load()) {
        const Uint32 type = SDL_RegisterEvents(1);
        g_wake_event = type ? type : Uint32(SDL_EVENT_USER);
    }
    s.key_waiting = !platform::key_ready(wake_the_loop);
    return !s.key_waiting;
}

void pump_login(PageState& s) {
    LoginAttempt& a = *s.login;
    if (a.saving.valid()) {
        ui::request_frames(2);
        if (a.saving.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        s.message = a.saving.get() ? "Cuenta conectada" : "No se pudo guardar el token";
        s.login.reset();
        return;
    }
    for (Response& r : a.worker.TakeResponses()) {
        a.client->Respond(r.id, r.status, r.body);
        platform::wipe(r.body);  // a login answer carries the token
    }
    for (Request& r : a.client->TakeRequests()) {
        const uint64_t id = r.id;
        if (!a.worker.Submit(std::move(r))) a.client->Respond(id, -1, {});
    }
    // Also while the outcome comes in: it may arrive between frames, and the
    // page has to be drawn again to show it.
    ui::request_frames(2);
    if (std::optional<Credentials> account = a.client->AuthenticatedAccount()) {
        auto save = [folder = a.folder, account = std::move(*account)]() mutable {
            const bool saved = SaveCredentials(folder, account);
            platform::wipe(account.token);
            return saved;
        };
        try {
            a.saving = std::async(std::launch::async, std::move(save));
        } catch (...) {
            // No thread to be had: save here rather than lose the account.
            std::promise<bool> done;
            done.set_value(save());
            a.saving = done.get_future();
        }
    } else if (a.client->phase() == Client::Phase::Idle || a.client->phase() == Client::Phase::Failed) {
        // The worker's first exchange has tried to load the HTTPS library by
        // now, so asking again costs nothing.
        const std::string missing = platform::https_missing_library();
        s.message = missing.empty() ? std::string(kVerifyFailed)
                                    : "Falta la biblioteca " + missing + ": no se puede verificar la cuenta.";
        s.login.reset();
    }
}

// Keeps a picture only when it decodes as a PNG of sensible size.
bool usable_png(const std::string& bytes) {
    int w = 0, h = 0, n = 0;
    return !bytes.empty() && bytes.size() <= kMaxBadgeResponse &&
           stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w,
                                 &h, &n) &&
           w > 0 && h > 0 && w <= kMaxBadgeSide && h <= kMaxBadgeSide;
}

void pump_fetch(PageState& s) {
    if (!s.fetch) return;
    BadgeFetch& f = *s.fetch;
    for (Response& r : f.worker.TakeResponses()) {
        const auto it = f.pending.find(r.id);
        if (it == f.pending.end()) continue;
        if (r.status == 200 && usable_png(r.body)) AtomicWrite(f.folder, badge_relative(it->second), r.body);
        if (r.status < 0 && f.folder == s.fetch_profile) s.fetch_off = true;
        f.pending.erase(it);
    }
    // A new picture, or the end of the fetching, shows on the next frame.
    ui::request_frames(2);
    // The worker's thread is idle now, so letting it go does not wait.
    if (f.pending.empty()) s.fetch.reset();
}

void want_badge(PageState& s, const fs::path& folder, const Endpoints& endpoints, const std::string& name) {
    if (s.fetch_profile != folder) {
        s.fetch_profile = folder;
        s.fetched.clear();
        s.fetch_off = false;
    }
    if (s.fetch_off || s.fetched.count(name)) return;
    if (s.fetch && (s.fetch->folder != folder || !s.fetch->pending.empty())) return;
    std::error_code ec;
    if (fs::exists(badge_path(folder, name), ec) || ec) return;
    if (!s.fetch) s.fetch = std::make_unique<BadgeFetch>(folder, endpoints);
    Request r;
    r.id = ++s.fetch_id;
    r.url = BadgeUrl(endpoints, name);
    if (!s.fetch->worker.Submit(std::move(r))) return;
    s.fetched.insert(name);
    s.fetch->pending[s.fetch_id] = name;
    ui::request_frames(2);
}

// The renderer takes its textures with it when it goes; the cache then only
// has to forget them.
void renderer_gone(void*, void* renderer) {
    if (page && page->badgeRenderer == renderer) {
        page->badgeTextures.clear();
        page->badgeRenderer = nullptr;
    }
}

SDL_Texture* load_badge(SDL_Renderer* renderer, const fs::path& file) {
    const std::string bytes = ReadBounded(file, kMaxBadgeResponse);
    if (!usable_png(bytes)) return nullptr;
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h,
                              &n, 4);
    if (!pixels) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
    if (t && !SDL_UpdateTexture(t, nullptr, pixels, w * 4)) {
        SDL_DestroyTexture(t);
        t = nullptr;
    }
    stbi_image_free(pixels);
    if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

SDL_Texture* badge(PageState& s, SDL_Renderer* renderer, const fs::path& folder, const std::string& name) {
    if (!renderer) return nullptr;
    if (renderer != s.badgeRenderer || folder != s.badgeProfile) {
        if (renderer == s.badgeRenderer)
            for (auto& [_, t] : s.badgeTextures) SDL_DestroyTexture(t);
        else
            SDL_SetPointerPropertyWithCleanup(SDL_GetRendererProperties(renderer), "lanternfield.ra.badges", renderer,
                                              renderer_gone, nullptr);
        s.badgeTextures.clear();
        s.badgeRenderer = renderer;
        s.badgeProfile = folder;
    }
    if (const auto it = s.badgeTextures.find(name); it != s.badgeTextures.end()) return it->second;
    SDL_Texture* t = load_badge(renderer, badge_path(folder, name));
    if (t) s.badgeTextures.emplace(name, t);
    return t;
}

const char* state_line(const std::string& word) {
    if (word == "ready") return "Última sesión conectada";
    if (word == "offline") return "Sin conexión. Los logros pendientes se conservarán.";
    if (word == "loading" || word == "signing_in") return "Conectando…";
    if (word == "connection_error") return "No se pudo establecer la sesión";
    if (word == "unsupported_media") return "Disco sin catálogo compatible";
    return kOpenTheGame;
}

std::string totals_line(const Progress& p) {
    uint64_t unlocked = 0, points = 0, all_points = 0;
    for (const ProgressRow& r : p.rows) {
        all_points += r.points;
        if (r.unlocked) {
            ++unlocked;
            points += r.points;
        }
    }
    return std::to_string(unlocked) + " de " + std::to_string(p.rows.size()) + " logros  ·  " +
           std::to_string(points) + " de " + std::to_string(all_points) + " puntos";
}

void draw_progress(PageState& s, const launcher::PageContext& c, const fs::path& folder, const Credentials& account) {
    const ui::Palette& pal = ui::palette();
    const std::optional<Progress> progress = LoadProgress(folder);
    if (!progress || progress->user != account.user) {
        say(kOpenTheGame, ui::Font::regular, 14, pal.text_dim);
        return;
    }
    ui::gap(14);
    say(state_line(progress->state), ui::Font::regular, 14, pal.text_dim);
    say(totals_line(*progress), ui::Font::semibold, 15, pal.text);
    SDL_Renderer* renderer = c.window ? SDL_GetRenderer(c.window) : nullptr;
    const Endpoints endpoints = endpoints_of(c);
    const float wrap = std::max(ui::px(c.width - 64), 1.0f);
    for (const ProgressRow& row : progress->rows) {
        ui::gap(7);
        if (badge_name_ok(row.badge)) {
            if (SDL_Texture* t = badge(s, renderer, folder, row.badge)) {
                ImGui::Image(ImTextureRef(static_cast<ImTextureID>(reinterpret_cast<intptr_t>(t))),
                             ImVec2(ui::px(32), ui::px(32)));
                ImGui::SameLine(0, ui::px(10));
            } else {
                want_badge(s, folder, endpoints, row.badge);
            }
        }
        ImGui::BeginGroup();
        say(row.title, ui::Font::semibold, 14, pal.text, wrap);
        say(std::string(row.unlocked ? "Desbloqueado  ·  " : "Bloqueado  ·  ") + std::to_string(row.points) +
                " puntos",
            ui::Font::regular, 12.5f, pal.text_dim);
        say(row.description, ui::Font::regular, 12.5f, pal.text_dim, wrap);
        ImGui::EndGroup();
    }
}

void draw_activity(const fs::path& folder) {
    const std::string log = ReadActivity(folder);
    if (log.empty()) return;
    const ui::Palette& p = ui::palette();
    ui::gap(14);
    ImGui::PushFont(nullptr, 14);
    ImGui::PushStyleColor(ImGuiCol_Header, p.control);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, p.control_hover);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, p.control_hover);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ui::px(12), ui::px(8)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, ui::px(10));
    const bool open = ImGui::CollapsingHeader("Actividad de sincronización");
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
    ImGui::PopFont();
    PageState& s = state();
    if (s.texts) s.texts->push_back("Actividad de sincronización");
    if (open) {
        ui::gap(6);
        ImGui::PushFont(nullptr, 12.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, p.text_dim);
        ImGui::TextUnformatted(log.data(), log.data() + log.size());
        ImGui::PopStyleColor();
        ImGui::PopFont();
        if (s.texts) s.texts->push_back(log);
    }
}

// Returns false when the account was just closed: nothing more is drawn.
bool draw_account(PageState& s, const launcher::PageContext& c, const Credentials& account) {
    say(account.user, ui::Font::semibold, 15, ui::palette().text);
    ui::gap(10);
    if (ui::button("Cerrar sesión", ui::Kind::secondary, 0, !c.running && !s.login, 36)) {
        s.message = SignOutAccount(c.game_folder ? *c.game_folder : fs::path()).message;
        return false;
    }
    return true;
}

void label(const char* text) {
    say(text, ui::Font::regular, 12.5f, ui::palette().text_dim);
    ui::gap(4);
}

// A text field in the toolkit's look: a 36 px pill in the control colour.
void field(const char* id, char* buffer, size_t size, float width, ImGuiInputTextFlags flags) {
    const ui::Palette& p = ui::palette();
    ImGui::PushFont(nullptr, 14);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, p.control);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, p.control_hover);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, p.control_hover);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ui::px(14), std::round((ui::px(36) - ImGui::GetFontSize()) / 2)));
    ImGui::SetNextItemWidth(width);
    ui::input_text(id, nullptr, buffer, size, flags);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    ImGui::PopFont();
}

// "Pegar": the clipboard's text into the token field, never shown.
void paste_token(PageState& s) {
    bool too_long = false;
    std::string copied = ui::clipboard_text(kMaxClipboard, too_long);
    std::string token;
    const Pasted outcome = too_long ? Pasted::too_long : PastedToken(copied, sizeof s.token - 1, token);
    platform::wipe(copied);
    switch (outcome) {
        case Pasted::ok:
            wipe_bytes(s.token, sizeof s.token);
            std::memcpy(s.token, token.data(), token.size());
            s.message = "Token pegado";
            break;
        case Pasted::empty: s.message = "El portapapeles no tiene texto"; break;
        case Pasted::not_one_line: s.message = "Lo copiado no es un token: tiene más de una línea"; break;
        case Pasted::too_long: s.message = "Lo copiado es demasiado largo para un token"; break;
    }
    platform::wipe(token);
}

void draw_form(PageState& s, const launcher::PageContext& c) {
    // Room beside the token field for "Pegar"; both fields keep one width.
    const float paste_w = 96;
    const float width = std::max(std::min(ui::px(360), ui::px(c.width - paste_w - 10)), ui::px(120));
    label("Usuario");
    field("##raUser", s.username, sizeof s.username, width, 0);
    ui::gap(10);
    label("Token");
    field("##raToken", s.token, sizeof s.token, width, ImGuiInputTextFlags_Password);
    const ImGuiID token_id = ImGui::GetItemID();
    s.fields_bottom = ImGui::GetItemRectMax().y;
    ImGui::SameLine(0, ui::px(10));
    if (ui::button("Pegar", ui::Kind::secondary, paste_w, !s.login, 36)) paste_token(s);
    ui::gap(16);
    const bool enabled = !s.login && !c.running && s.username[0] && s.token[0];
    if (ui::button("Conectar", ui::Kind::primary, 0, enabled, 36)) {
        auto attempt = std::make_unique<LoginAttempt>(c.game_folder ? *c.game_folder : fs::path(), endpoints_of(c));
        attempt->client->Login(s.username, std::string_view(s.token, strnlen(s.token, sizeof s.token)));
        s.login = std::move(attempt);
        wipe_bytes(s.token, sizeof s.token);
        wipe_edit_state(token_id);
        s.message = "Verificando la cuenta…";
        ui::request_frames(2);
    }
}

// Hands answers and new calls between the client, the workers and the files.
void pump(PageState& s) {
    if (s.login) pump_login(s);
    pump_fetch(s);
}

}  // namespace

Pasted PastedToken(std::string_view copied, size_t max_bytes, std::string& token) {
    token.clear();
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f'; };
    size_t begin = 0, end = copied.size();
    while (begin < end && blank(copied[begin])) ++begin;
    while (end > begin && blank(copied[end - 1])) --end;
    const std::string_view kept = copied.substr(begin, end - begin);
    if (kept.empty()) return Pasted::empty;
    for (const char ch : kept)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return Pasted::not_one_line;
    if (kept.size() > max_bytes) return Pasted::too_long;
    token.assign(kept);
    return Pasted::ok;
}

void DrawRetroAchievements(const launcher::PageContext& c) {
    PageState& s = state();
    std::vector<std::string> texts;
    if (test_hooks::page_drawn) s.texts = &texts;
    pump(s);

    const ui::Palette& pal = ui::palette();
    say("RetroAchievements", ui::Font::semibold, 28, pal.primary);
    ui::gap(12);
    const fs::path folder = c.game_folder ? *c.game_folder : fs::path();
    if (!key_ready(s)) {
        // The keyring may take seconds to answer (or to load): the page waits
        // for it, the window does not.
        say("Cargando…", ui::Font::regular, 14, pal.text_dim);
        if (s.texts) {
            s.texts = nullptr;
            test_hooks::page_drawn(texts);
        }
        return;
    }
    std::optional<Credentials> account = LoadCredentials(folder);
    bool more = true;
    if (account) more = draw_account(s, c, *account);
    else draw_form(s, c);
    if (more) {
        if (!s.message.empty()) say(s.message, ui::Font::regular, 14, pal.text_dim);
        if (account) {
            draw_progress(s, c, folder, *account);
            draw_activity(folder);
        }
    }
    if (account) platform::wipe(account->token);
    if (s.texts) {
        s.texts = nullptr;
        test_hooks::page_drawn(texts);
    }
}

// The launcher asks this on every turn of its loop, also while another page
// is shown; pumping here lets a verification finish there instead of keeping
// the loop awake until the player comes back.
bool RetroAchievementsBusy() {
    PageState& s = state();
    pump(s);
    // Waiting on the keyring is bounded by its time limit, after which it
    // counts as none: the loop keeps drawing at most that long.
    if (s.key_waiting) key_ready(s);
    return s.login != nullptr || s.fetch != nullptr || s.key_waiting;
}

void ShutdownRetroAchievements() {
    PageState& s = state();
    s.login.reset();
    s.fetch.reset();
}

namespace test_hooks {
void forget_page() {
    PageState& s = state();
    s.login.reset();
    s.message.clear();
    wipe_bytes(s.username, sizeof s.username);
    wipe_bytes(s.token, sizeof s.token);
}
const char* token_field() { return state().token; }
size_t cached_badges() { return state().badgeTextures.size(); }
float fields_bottom() { return state().fields_bottom; }
}  // namespace test_hooks

}  // namespace port::ra
