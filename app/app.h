// The launcher's central object: pages, navigation state and the predicates
// the main loop asks. Main thread only.
#pragma once
#include <string>

union SDL_Event;
namespace launcher {
struct Description;
}
struct SDL_Window;

class App {
public:
    explicit App(SDL_Window* window);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // One whole frame of the interface, between Dear ImGui's NewFrame and Render.
    void frame();
    // True when the event was used and must not reach Dear ImGui.
    bool consume(const SDL_Event& event);

    bool busy() const;
    bool any_running() const;
    bool ready_for_keys() const;
    bool navigation_paused() const;

    int page_count() const;
    // Built-in page kinds after the description's extra pages.
    enum class Own { extra, game, options, controllers };
    Own own_page(int index) const;
    int extra_pages() const;

    bool scroll_sidebar(float x, float delta);
    void set_page(const std::string& name);
    void set_interactive();

    // Current page index; the main loop's script and screenshot modes set it directly.
    int page = 0;

private:
    float sidebar_width() const;
    void sidebar(float height);
    void page_body(float width, float height);
    const char* page_label(int index) const;

    [[maybe_unused]] SDL_Window* window_;
    const launcher::Description* description_;
    bool interactive_ = false;
    bool gamepad_ = false;
    float sidebar_scroll_ = 0;
};
