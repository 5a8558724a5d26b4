// The window front end's console: the renderer's picture, scaled and
// framed, in an SDL window; keys from SDL's scan codes.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/common/screen_controls.h"
#include "host/common/screenshot.h"
#include "host/pixels/frame.h"
#include "host/pixels/pixel_renderer.h"
#include "host/pixels/png.h"
#include "machine/platform/host_console.h"

namespace host {

struct WindowSettings {
    std::string title;
    pixels::Font font;
    int scale = 0;  // 0: the largest that fits the display
    bool aspect = false;
    std::vector<pc::KeyPress> typed_ahead;
    ScreenshotTaker* screenshots = nullptr;
};

class WindowConsole final : public pc::HostConsole, public ScreenControls {
  public:
    // Null, with a one-line reason, where SDL cannot open a window.
    static std::unique_ptr<WindowConsole> open(WindowSettings settings, std::string& error);
    ~WindowConsole() override;

    pc::KeyPress wait_key(const pc::ScreenView& screen) override;
    void screen_changed(const pc::ScreenView& screen) override;
    void refresh(const pc::ScreenView& screen) override;
    bool poll_key(const pc::ScreenView& screen, pc::KeyPress& key) override;
    void suspend() override;
    void resume() override;

    // The title follows the file shown, as the terminal's does. While a
    // program runs in a window of its own this one is hidden (suspend), and
    // what was typed into it meanwhile is dropped on the release.
    void set_title(const std::string& title) override;
    void hold(const std::string& line) override { (void)line; }
    void release() override;
    void set_shown_file(ShownFile* file) override { shown_file_ = file; }

    // What the window shows now, read back from SDL's renderer.
    bool read_frame(pixels::RgbImage& frame);
    const pixels::FrameLayout& layout() const { return layout_; }
    SDL_Window* window() const { return window_; }
    bool closed() const { return closed_; }
    // Closed because the connection to the display was lost (the X server
    // went away).
    bool display_lost() const { return display_lost_; }
    // Frames presented so far (each a full redraw).
    uint64_t frames() const { return frames_; }
    // Times the wait for a key woke up (an event, or the blink phase).
    uint64_t wakeups() const { return wakeups_; }

  private:
    WindowConsole(WindowSettings settings, SDL_Window* window, SDL_Renderer* renderer,
                  SDL_Texture* texture);
    void check_display();
    // Handles one SDL event; keys go to keys_.
    void handle(const SDL_Event& event, const pc::ScreenView& screen);
    // Redraws when the screen, the blink phase or the window changed.
    void present(const pc::ScreenView& screen, bool force = false);
    void draw(const pc::ScreenView& screen);
    bool take_screenshot(pc::KeyPress key, const pc::ScreenView& screen);
    // Ctrl+Shift+C: the screen's text to the clipboard; Ctrl+Shift+A: the
    // file the viewer shows (the screen outside it).
    void copy(bool whole_file, const pc::ScreenView& screen);

    WindowSettings settings_;
    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_Texture* texture_;
    pixels::FrameLayout layout_;
    pixels::Image image_;
    std::vector<uint32_t> argb_;
    std::deque<pc::KeyPress> typed_ahead_, keys_;
    // What was presented last.
    std::vector<uint8_t> shown_cells_;
    pc::ScreenView shown_;
    bool shown_visible_ = true, dirty_ = true, closed_ = false, display_lost_ = false;
    uint64_t frames_ = 0, wakeups_ = 0;
    ShownFile* shown_file_ = nullptr;
};

}  // namespace host
