/*
 * Shows a text screen in an SDL2 window and turns the window's events into PC keys. The static
 * open comes first: it loads SDL, picks a driver and builds the window, renderer and texture that
 * the object then owns. Events pass through handle, which only queues keys and sets flags;
 * wait_key and poll_key then hand keys out, and throw WindowClosed once none are left and the
 * window is closed. Pictures pass through present, which compares the screen with a private copy
 * of the last one and calls draw only when something differs.
 */
#include "host/window/window_console.h"

#include <cstdlib>
#include <cstring>

#include "host/common/keyboard.h"
#include "host/common/messages.h"
#include "host/common/screen_dump.h"
#include "host/window/sdl_keys.h"
#include "host/window/sdl_library.h"
#include "host/window/window.h"
#include "host/window/x_connection.h"

namespace host {

namespace {

constexpr int TEXT_W = pixels::COLUMNS * 8;
// The longest sleep in wait_key while nothing blinks, and so about how late a lost display may be
// noticed there.
constexpr int DISPLAY_CHECK_MS = 500;

// SDL's functions, loaded by WindowConsole::open before any is called.
const SdlLibrary& sdl() {
    // The reason for a failure is dropped here, because open has already passed it to its caller.
    std::string ignored;
    return *load_sdl(ignored);
}

// Packs an opaque pixel for the ARGB8888 texture: red 0xAA, green 0x55 and blue 0 give 0xFFAA5500.
// The mask keeps the index inside the 16 colours.
uint32_t argb(uint8_t index) {
    const pixels::Rgb c = pixels::PALETTE[index & 0x0F];
    return 0xFF000000u | static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
}

// The blink phase now: visible for the first half of each period.
bool blink_visible_now() {
    return (sdl().GetTicks() / pixels::BLINK_HALF_PERIOD_MS) % 2 == 0;
}

int ms_to_next_phase() {
    const Uint32 half = pixels::BLINK_HALF_PERIOD_MS;
    // With a half period of 300 and a tick count of 650, 50 ms of the phase are gone, so the
    // result is 251 and the sleeper wakes at 901, just past the change at 900. Without the added 1
    // it could wake a moment early and find the old phase.
    return static_cast<int>(half - sdl().GetTicks() % half) + 1;
}

// Compares what surrounds the cells; present compares the cells themselves by content. A new
// ScreenView field that alters the picture must be added here, or a change in it alone will not
// repaint.
bool same_screen(const pc::ScreenView& a, const pc::ScreenView& b) {
    return a.mono == b.mono && a.lit == b.lit && a.blink == b.blink && a.border == b.border &&
           a.cursor_start == b.cursor_start && a.cursor_end == b.cursor_end &&
           a.cursor_row == b.cursor_row && a.cursor_column == b.cursor_column && a.mode == b.mode &&
           a.colour_select == b.colour_select;
}

}  // namespace

// Each failing return fills `error` and gives back what was acquired before it, so a null result
// leaves no window and no video subsystem behind.
std::unique_ptr<WindowConsole> WindowConsole::open(WindowSettings settings, std::string& error) {
    if (!load_sdl(error)) return nullptr;
    sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl-C stays the terminal's
    // SDL reads this when a texture is created, so it has to come before CreateTexture. "0" is
    // nearest-pixel scaling, which keeps the font's edges sharp.
    sdl().SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // The drivers the environment offers: SDL would otherwise try each in
    // turn (a Wayland probe writing its own complaint) and fall back on one
    // that draws nowhere ("offscreen", "dummy"): a window nobody sees, and a
    // reader waiting for keys that never come. Only SDL_VIDEODRIVER may ask
    // for one of those.
    auto set = [](const char* name) {
        // A variable that is set but empty counts as not set.
        const char* v = std::getenv(name);
        return v && *v ? std::string(v) : std::string();
    };
    const std::string asked = set("SDL_VIDEODRIVER"), display = set("DISPLAY"),
                      wayland = set("WAYLAND_DISPLAY");
    // Must precede InitSubSystem, which chooses the driver. With both display variables set,
    // Wayland is tried first and X11 second.
    if (asked.empty())
        sdl().SetHint(SDL_HINT_VIDEODRIVER, !wayland.empty()   ? "wayland,x11"
                                            : !display.empty() ? "x11"
                                                               : "kmsdrm");
    const std::string no_display =
        !wayland.empty()   ? "no display answers at WAYLAND_DISPLAY=" + wayland
        : !display.empty() ? "no display answers at DISPLAY=" + display
                           : "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
    if (sdl().InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // A driver asked for by name gets SDL's own message; otherwise the message names the
        // display variable that was tried.
        error =
            "cannot open a window: " + (asked.empty() ? no_display : std::string(sdl().GetError()));
        return nullptr;
    }
    const char* driver = sdl().GetCurrentVideoDriver();
    const std::string chosen = driver ? driver : "";
    // A driver that draws nowhere is refused unless it was asked for: "dummy" passes when
    // SDL_VIDEODRIVER is "dummy", but not when the variable is unset.
    if ((chosen == "offscreen" || chosen == "dummy" || chosen.empty()) && chosen != asked) {
        sdl().QuitSubSystem(SDL_INIT_VIDEO);
        error = "cannot open a window: " + no_display;
        return nullptr;
    }
    const int text_h = pixels::ROWS * settings.font.height;
    int scale = settings.scale;
    // A scale of zero or less means the largest fit is worked out here. If the display's usable
    // area cannot be read, 800 by 600 is assumed, and 40 pixels of the height are held back either
    // way.
    if (scale <= 0) {
        SDL_Rect room{0, 0, 800, 600};
        if (sdl().GetDisplayUsableBounds(0, &room) != 0) room = {0, 0, 800, 600};
        scale = pixels::fitting_scale(TEXT_W, text_h, settings.aspect, room.w, room.h - 40);
    }
    // Stored back because draw lays out the picture from settings_.scale, which must be the
    // resolved value.
    settings.scale = scale;
    const pixels::FrameLayout frame = pixels::frame_layout(TEXT_W, text_h, scale, settings.aspect);
    SDL_Window* window =
        sdl().CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                           frame.width, frame.height, SDL_WINDOW_RESIZABLE);
    if (!window) {
        // The error text is read before the clean-up calls, which may replace it.
        error = std::string("cannot open a window: ") + sdl().GetError();
        sdl().QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_Renderer* renderer = sdl().CreateRenderer(window, -1, 0);
    if (!renderer) renderer = sdl().CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    // One texture pixel stands for one font pixel; RenderCopy does the enlarging. Streaming access
    // lets draw rewrite it through LockTexture.
    SDL_Texture* texture = renderer
                               ? sdl().CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                     SDL_TEXTUREACCESS_STREAMING, TEXT_W, text_h)
                               : nullptr;
    // Also reached when no renderer could be made, since the texture is then null.
    if (!texture) {
        error = std::string("cannot draw in the window: ") + sdl().GetError();
        if (renderer) sdl().DestroyRenderer(renderer);
        sdl().DestroyWindow(window);
        sdl().QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    watch_x_connection(sdl().GetCurrentVideoDriver(), window);
    // From here the object owns the window, renderer and texture, and its destructor releases
    // them.
    return std::unique_ptr<WindowConsole>(
        new WindowConsole(std::move(settings), window, renderer, texture));
}

// The typed-ahead keys are copied from settings_, as the parameter has been moved from by then.
// This needs settings_ to be declared before typed_ahead_ in the class.
WindowConsole::WindowConsole(WindowSettings settings, SDL_Window* window, SDL_Renderer* renderer,
                             SDL_Texture* texture)
    : settings_(std::move(settings)),
      window_(window),
      renderer_(renderer),
      texture_(texture),
      typed_ahead_(settings_.typed_ahead.begin(), settings_.typed_ahead.end()) {
    sdl().SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    // Keys are read from SDL_KEYDOWN alone, so text input events are not wanted.
    sdl().StopTextInput();
}

WindowConsole::~WindowConsole() {
    // On a lost display SDL would wait for ever for the window's events:
    // what it holds goes with the process.
    if (display_lost_) return;
    sdl().DestroyTexture(texture_);
    sdl().DestroyRenderer(renderer_);
    sdl().DestroyWindow(window_);
    sdl().QuitSubSystem(SDL_INIT_VIDEO);
}

// True means the key was used up. Without a screenshot taker the result is false, and a
// typed-ahead screenshot key then goes to the reader like another key.
bool WindowConsole::take_screenshot(pc::KeyPress key, const pc::ScreenView& screen) {
    if (!is_screenshot_key(key) || !settings_.screenshots) return false;
    const std::string note = settings_.screenshots->take(screen);
    sdl().SetWindowTitle(window_, note.c_str());
    return true;
}

void WindowConsole::copy(bool whole_file, const pc::ScreenView& screen) {
    std::string name, text;
    // Falls back to the screen's text when no file source is set or it has nothing to give; both
    // strings are then overwritten, whatever the failed call left in them.
    if (!whole_file || !shown_file_ || !shown_file_->shown_file(name, text)) {
        name = "the screen";
        text = screen_copy_text(screen.cells, screen.columns);
    }
    const bool copied = sdl().SetClipboardText(text.c_str()) == 0;
    const std::string note = copied
                                 ? "copied " + name + " to the clipboard"
                                 : "cannot copy to the clipboard: " + std::string(sdl().GetError());
    // The note may hold a file's name, so control characters are escaped before it becomes the
    // title.
    sdl().SetWindowTitle(window_, escape_controls(note).c_str());
}

void WindowConsole::handle(const SDL_Event& event, const pc::ScreenView& screen) {
    switch (event.type) {
        case SDL_QUIT:
            closed_ = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
            dirty_ = true;  // resized, exposed, shown
            break;
        case SDL_KEYDOWN: {
            const SDL_Keysym& k = event.key.keysym;
            if (k.scancode == SDL_SCANCODE_RETURN && (k.mod & KMOD_ALT)) {
                // Holding the keys down must not flip the window back and forth. The break below
                // applies to repeats too, so Alt+Enter never reaches the reader.
                if (!event.key.repeat) {
                    // SDL_WINDOW_FULLSCREEN_DESKTOP contains the plain full-screen bit, so this is
                    // true for either kind of full screen.
                    const bool full =
                        (sdl().GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
                    sdl().SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                    dirty_ = true;
                }
                break;
            }
            // The copy keys: Ctrl+Shift with C or A, never the reader's.
            if ((k.mod & KMOD_CTRL) && (k.mod & KMOD_SHIFT) && !(k.mod & KMOD_ALT) &&
                (k.scancode == SDL_SCANCODE_C || k.scancode == SDL_SCANCODE_A)) {
                if (!event.key.repeat) copy(k.scancode == SDL_SCANCODE_A, screen);
                break;
            }
            const auto key = pc_key(k.scancode, k.mod);
            if (!key) break;
            // Pressed in the window, a screenshot key is never queued, even as a repeat or with no
            // taker set.
            if (is_screenshot_key(*key)) {
                if (!event.key.repeat) take_screenshot(*key, screen);
                break;
            }
            keys_.push_back(*key);
            break;
        }
        default:
            break;
    }
}

// The display went away (the X server was killed): the window ends as a
// closed one does.
void WindowConsole::check_display() {
    if (!x_connection_lost()) return;
    closed_ = true;
    // closed_ makes the key methods throw; this flag keeps the destructor from calling SDL.
    display_lost_ = true;
}

// Keys come in a fixed order: those typed ahead, then those pressed in the window, and only then
// the close. Typed-ahead keys are returned without the screen being drawn.
pc::KeyPress WindowConsole::wait_key(const pc::ScreenView& screen) {
    SDL_Event event;
    while (sdl().PollEvent(&event)) handle(event, screen);
    check_display();
    while (!typed_ahead_.empty()) {
        const pc::KeyPress key = typed_ahead_.front();
        typed_ahead_.pop_front();
        if (!take_screenshot(key, screen)) return key;
    }
    for (;;) {
        // Runs on each pass, so a resize or blink change that ended the sleep is painted here;
        // present returns early when nothing differs.
        present(screen);
        // Keys typed before the window was closed still count.
        if (!keys_.empty()) {
            const pc::KeyPress key = keys_.front();
            keys_.pop_front();
            return key;
        }
        if (closed_) throw WindowClosed();
        // Asleep until an event comes; woken for the blink phase only while
        // something on the screen blinks, and now and then to see whether
        // the display is still there (a lost one sends no event).
        const bool blinking = pixels::has_blinking_cell(screen);
        const bool got =
            sdl().WaitEventTimeout(&event, blinking ? ms_to_next_phase() : DISPLAY_CHECK_MS) != 0;
        // Counts events and blink timeouts, but not the idle wake-ups that only check the display.
        if (got || blinking) ++wakeups_;
        if (got) {
            handle(event, screen);
            while (sdl().PollEvent(&event)) handle(event, screen);
        }
        check_display();
    }
}

void WindowConsole::screen_changed(const pc::ScreenView& screen) {
    // The reader blanks the colour display while it redraws: the window
    // keeps the last picture until the display is lit again, or a key is
    // waited for.
    if (!screen.mono && !screen.lit) return;
    // No events are polled here; keys pressed meanwhile stay in SDL's queue.
    present(screen);
}

// A child on the built-in runner: its screen shown as it changes, the
// window's events handled meanwhile, keys taken without waiting.
void WindowConsole::refresh(const pc::ScreenView& screen) {
    SDL_Event event;
    while (sdl().PollEvent(&event)) handle(event, screen);
    // A close is only recorded here. The exception comes from the next wait_key or poll_key that
    // has no key left to give.
    check_display();
    present(screen);
}

// Only a true result makes `key` meaningful: a typed-ahead screenshot key is written to it and
// used up, and the call may still return false.
bool WindowConsole::poll_key(const pc::ScreenView& screen, pc::KeyPress& key) {
    SDL_Event event;
    while (sdl().PollEvent(&event)) handle(event, screen);
    check_display();
    while (!typed_ahead_.empty()) {
        key = typed_ahead_.front();
        typed_ahead_.pop_front();
        if (!take_screenshot(key, screen)) return true;
    }
    if (!keys_.empty()) {
        key = keys_.front();
        keys_.pop_front();
        return true;
    }
    if (closed_) throw WindowClosed();
    present(screen);
    return false;
}

void WindowConsole::set_title(const std::string& title) {
    // An empty title brings back the one the window was opened with.
    sdl().SetWindowTitle(window_, escape_controls(title.empty() ? settings_.title : title).c_str());
}

void WindowConsole::release() {
    // Pumping first brings waiting input into SDL's queue, so the flush catches it. The flushed
    // range covers key and text events; a close request stays queued, and typed-ahead keys are
    // kept.
    sdl().PumpEvents();
    sdl().FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
    keys_.clear();
    dirty_ = true;
}

void WindowConsole::suspend() {
    sdl().HideWindow(window_);
    sdl().PumpEvents();
}

void WindowConsole::resume() {
    sdl().ShowWindow(window_);
    sdl().RaiseWindow(window_);
    dirty_ = true;
}

void WindowConsole::present(const pc::ScreenView& screen, bool force) {
    const bool visible = blink_visible_now();
    // The memcmp reads as many bytes as were last copied, so screen.cells must hold at least that
    // many. A new blink phase counts only if some cell blinks; a still screen is not redrawn for
    // it.
    const bool changed = force || dirty_ || shown_cells_.empty() || !same_screen(screen, shown_) ||
                         std::memcmp(shown_cells_.data(), screen.cells, shown_cells_.size()) != 0 ||
                         (visible != shown_visible_ && pixels::has_blinking_cell(screen));
    if (!changed) return;
    // Set before draw, which reads it, so the phase compared and the phase painted are the same.
    shown_visible_ = visible;
    draw(screen);
    sdl().RenderPresent(renderer_);
    ++frames_;
}

// Fills the renderer but does not show it: the caller must follow with RenderPresent.
void WindowConsole::draw(const pc::ScreenView& screen) {
    dirty_ = false;
    shown_ = screen;
    shown_cells_.assign(screen.cells, screen.cells + pc::shown_bytes(screen));
    // The struct copy still points at the caller's cells, so it is turned to the private copy,
    // which stays valid after the caller's buffer changes.
    shown_.cells = shown_cells_.data();
    pixels::render_text_screen(shown_, settings_.font, shown_visible_, image_);
    void* pixels_out = nullptr;
    int pitch = 0;
    if (sdl().LockTexture(texture_, nullptr, &pixels_out, &pitch) == 0) {
        uint32_t lut[16];
        for (uint8_t i = 0; i < 16; ++i) lut[i] = argb(i);
        for (int y = 0; y < image_.height; ++y) {
            // The pitch is in bytes and may exceed four times the width, so rows are found by
            // bytes and not by pixel count.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels_out) + y * pitch);
            const uint8_t* from = image_.pixels.data() + static_cast<size_t>(y * image_.width);
            for (int x = 0; x < image_.width; ++x) row[x] = lut[from[x] & 0x0F];
        }
        sdl().UnlockTexture(texture_);
    }
    int out_w = 0, out_h = 0;
    sdl().GetRendererOutputSize(renderer_, &out_w, &out_h);
    // Worked out afresh from the real output size, which changes on a resize or in full screen.
    layout_ = pixels::centred_layout(image_.width, image_.height, settings_.scale, settings_.aspect,
                                     out_w, out_h);
    // The border: the overscan colour, black on a colour screen not lit and
    // on the monochrome display, which has none.
    const uint8_t border = screen.mono || !screen.lit ? 0 : screen.border & 0x0F;
    const pixels::Rgb c = pixels::PALETTE[border];
    sdl().SetRenderDrawColor(renderer_, c.r, c.g, c.b, 255);
    // Fills the whole output with the border colour; the text is then laid over it, so what
    // remains around it is the border.
    sdl().RenderClear(renderer_);
    const SDL_Rect text{layout_.text_x, layout_.text_y, layout_.text_w, layout_.text_h};
    sdl().RenderCopy(renderer_, texture_, nullptr, &text);
}

bool WindowConsole::read_frame(pixels::RgbImage& frame) {
    if (shown_cells_.empty()) return false;
    // SDL does not keep the drawn picture after RenderPresent, so it is drawn again and read
    // before being presented.
    draw(shown_);
    int w = 0, h = 0;
    sdl().GetRendererOutputSize(renderer_, &w, &h);
    frame.width = w;
    frame.height = h;
    // Three bytes a pixel with no padding, matching the w * 3 pitch below: 640 by 400 takes 768000
    // bytes.
    frame.rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    const bool ok = sdl().RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24,
                                           frame.rgb.data(), w * 3) == 0;
    sdl().RenderPresent(renderer_);
    return ok;
}

bool window_was_closed(const pc::HostConsole& console) {
    // The cast gives null for another kind of console, and the answer is then false.
    const auto* window = dynamic_cast<const WindowConsole*>(&console);
    return window && window->closed();
}

// A lost display also counts as closed, so a caller that must tell the two apart has to ask this
// as well.
bool window_lost_its_display(const pc::HostConsole& console) {
    const auto* window = dynamic_cast<const WindowConsole*>(&console);
    return window && window->display_lost();
}

std::unique_ptr<pc::HostConsole> open_window_console(const Options& options,
                                                     const std::string& program,
                                                     const pixels::Font& font,
                                                     ScreenshotTaker* screenshots,
                                                     std::string& error) {
    WindowSettings settings;
    settings.title = program;
    settings.font = font;
    settings.scale = options.scale;
    settings.aspect = options.aspect;
    settings.typed_ahead = options.keys;
    // Only the pointer is kept, so the taker must outlive the window.
    settings.screenshots = screenshots;
    return WindowConsole::open(std::move(settings), error);
}

}  // namespace host
