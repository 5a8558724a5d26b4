// The window front end under SDL's offscreen video driver: no display needed.
#include "host/window/window.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "host/common/keyboard.h"
#include "host/pixels/png.h"
#include "host/pixels/screenshots.h"
#include "host/pixels/tests/needs.h"
#include "host/window/sdl_keys.h"
#include "host/window/window_console.h"
#include "machine/testing/scratch_dir.h"

namespace host {
namespace {

using pixels::RgbImage;

struct OffscreenDriver : ::testing::Environment {
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // The offscreen driver's OpenGL surface keeps its first size: SDL's
        // own renderer draws, into the window's memory, with no OpenGL
        // library loaded.
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    }
};
const auto* const OFFSCREEN = ::testing::AddGlobalTestEnvironment(new OffscreenDriver);

bool same_key(std::optional<pc::KeyPress> a, std::optional<pc::KeyPress> b) {
    if (!a || !b) return !a && !b;
    return a->ascii == b->ascii && a->scan == b->scan;
}

TEST(WindowKeys, EveryKeyNameTheReadersUseComesFromItsSdlKey) {
    struct Case {
        const char* name;
        SDL_Scancode code;
        Uint16 mod;
    } cases[] = {
        {"F1", SDL_SCANCODE_F1, 0},
        {"F5", SDL_SCANCODE_F5, 0},
        {"F10", SDL_SCANCODE_F10, 0},
        {"Esc", SDL_SCANCODE_ESCAPE, 0},
        {"PgUp", SDL_SCANCODE_PAGEUP, 0},
        {"PgDn", SDL_SCANCODE_PAGEDOWN, KMOD_NUM},
        {"Home", SDL_SCANCODE_HOME, 0},
        {"End", SDL_SCANCODE_END, KMOD_NUM},
        {"Up", SDL_SCANCODE_UP, 0},
        {"Down", SDL_SCANCODE_DOWN, KMOD_SHIFT},
        {"Plus", SDL_SCANCODE_EQUALS, KMOD_LSHIFT},
        {"Minus", SDL_SCANCODE_MINUS, 0},
        {"Enter", SDL_SCANCODE_RETURN, 0},
        {"Space", SDL_SCANCODE_SPACE, 0},
        {"F12", SDL_SCANCODE_F12, 0},
        {"a", SDL_SCANCODE_A, 0},
        {"Q", SDL_SCANCODE_Q, KMOD_RSHIFT},
        {"7", SDL_SCANCODE_7, 0},
        {"00:54", SDL_SCANCODE_F1, KMOD_SHIFT},
        {"00:71", SDL_SCANCODE_F10, KMOD_LALT},
        {"00:5f", SDL_SCANCODE_F2, KMOD_CTRL},
        // Ctrl-] (the end of a demo), Ctrl-C (the PC's break), Ctrl-\.
        {"1d:1b", SDL_SCANCODE_RIGHTBRACKET, KMOD_LCTRL},
        {"03:2e", SDL_SCANCODE_C, KMOD_RCTRL},
        {"1c:2b", SDL_SCANCODE_BACKSLASH, KMOD_LCTRL},
        {"2b:4e", SDL_SCANCODE_KP_PLUS, 0},
        {"2d:4a", SDL_SCANCODE_KP_MINUS, KMOD_NUM},
        {"38:48", SDL_SCANCODE_KP_8, KMOD_NUM},
        {"00:48", SDL_SCANCODE_KP_8, 0},
        {"03:2e", SDL_SCANCODE_C, KMOD_CTRL},
        {"00:1e", SDL_SCANCODE_A, KMOD_ALT},
        {"0d:1c", SDL_SCANCODE_KP_ENTER, 0},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(same_key(pc_key(c.code, c.mod), parse_key_name(c.name))) << c.name;
    // Keys the PC reports not at all, alone.
    for (SDL_Scancode code : {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RCTRL, SDL_SCANCODE_CAPSLOCK,
                              SDL_SCANCODE_KP_5, SDL_SCANCODE_APPLICATION})
        EXPECT_FALSE(pc_key(code, 0)) << SDL_GetScancodeName(code);
}

void push_key(SDL_Scancode code, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    e.key.state = SDL_PRESSED;
    SDL_PushEvent(&e);
}

void push_quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

struct Window {
    std::unique_ptr<WindowConsole> console;
    explicit Window(const pixels::Font& font, int scale = 2, bool aspect = false,
                    ScreenshotTaker* shots = nullptr) {
        WindowSettings settings;
        settings.title = "test";
        settings.font = font;
        settings.scale = scale;
        settings.aspect = aspect;
        settings.screenshots = shots;
        std::string error;
        console = WindowConsole::open(settings, error);
        EXPECT_TRUE(console) << error;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
};

// Every pixel of the frame: the text area is the picture scaled by the
// layout's factor (a stretch to 4:3 may take each row from the picture's
// row above or below where the exact quotient falls), the rest is the
// border colour.
void expect_frame(const RgbImage& frame, const pixels::FrameLayout& f, const RgbImage& picture,
                  pixels::Rgb border) {
    ASSERT_EQ(frame.rgb.size(), static_cast<size_t>(frame.width * frame.height * 3));
    const bool stretched = f.text_h % picture.height != 0;
    long wrong_text_rows = 0, wrong_border = 0;
    for (int y = 0; y < frame.height; ++y) {
        const uint8_t* line = &frame.rgb[static_cast<size_t>(y * frame.width * 3)];
        auto row_is = [&](int py) {
            if (py < 0 || py >= picture.height) return false;
            for (int x = f.text_x; x < f.text_x + f.text_w; ++x) {
                const int px = (x - f.text_x) * picture.width / f.text_w;
                if (std::memcmp(line + x * 3,
                                &picture.rgb[static_cast<size_t>((py * picture.width + px) * 3)],
                                3) != 0)
                    return false;
            }
            return true;
        };
        const bool in_text = y >= f.text_y && y < f.text_y + f.text_h;
        if (in_text) {
            const int py = (y - f.text_y) * picture.height / f.text_h;
            if (!row_is(py) && !(stretched && (row_is(py - 1) || row_is(py + 1))))
                ++wrong_text_rows;
        }
        for (int x = 0; x < frame.width; ++x) {
            if (in_text && x >= f.text_x && x < f.text_x + f.text_w) continue;
            const uint8_t* got = line + x * 3;
            wrong_border += got[0] != border.r || got[1] != border.g || got[2] != border.b;
        }
    }
    EXPECT_EQ(wrong_text_rows, 0) << "rows of text pixels differ";
    EXPECT_EQ(wrong_border, 0) << "border pixels differ";
}

// The headless run of the keys: its --dump-png (and, given a path, its
// --dump).
std::string reader_png(const std::string& keys, bool mono, const std::string& path,
                       const std::string& dump = "") {
    const std::string command = std::string(ARTICLE_READER) +
                                " --headless --drive=C:" + ARTICLE_DISK +
                                (mono ? " --adapter=mono" : "") + " --keys='" + keys +
                                "' --dump-png=" + path + (dump.empty() ? "" : " --dump=" + dump);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

TEST(Window, FrameOfAWalksScreenIsThePngOfThatWalkScaledAndFramed) {
    pixels::Font font;
    READERS_LOAD_SYSTEM_FONT(font);
    pc::testing::ScratchDir dir;
    struct Case {
        const char* keys;
        bool mono;
        int scale;
        bool aspect;
    } cases[] = {{"a b c F1 F1", false, 2, false},
                 {"a b c F1 F1 F4", true, 1, false},
                 {"a b c F1 F2 F2 F4", false, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.keys << " mono " << c.mono << " scale " << c.scale
                                          << " aspect " << c.aspect);
        RgbImage picture;
        std::string error;
        ASSERT_TRUE(pixels::read_png(
            reader_png(c.keys, c.mono, dir.file("walk.png"), dir.file("walk.bin")), picture, error))
            << error;
        std::ifstream in(dir.file("walk.bin"), std::ios::binary);
        std::vector<uint8_t> cells((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        ASSERT_EQ(cells.size(), 4000u);
        pc::ScreenView view;
        view.cells = cells.data();
        view.mono = c.mono;

        Window w(font, c.scale, c.aspect);
        ASSERT_TRUE(w.console);
        w.console->screen_changed(view);
        RgbImage frame;
        ASSERT_TRUE(w.console->read_frame(frame));
        const pixels::FrameLayout f = w.console->layout();
        EXPECT_EQ(f.text_w, 640 * c.scale);
        EXPECT_EQ(f.text_h, c.aspect ? 480 * c.scale : 400 * c.scale);
        EXPECT_EQ(frame.width, 640 * c.scale + 2 * pixels::BORDER_X * c.scale);
        expect_frame(frame, f, picture, pixels::PALETTE[0]);
    }
}

// A screen with a coloured border and a blinking cell, straight to the
// window.
struct TestScreen {
    uint8_t cells[4000] = {};
    pc::ScreenView view;
    TestScreen() {
        for (int i = 0; i < 2000; ++i) {
            cells[2 * i] = static_cast<uint8_t>('A' + i % 26);
            cells[2 * i + 1] = 0x1E;
        }
        view.cells = cells;
        view.border = 4;
    }
};

TEST(Window, ResizingAndFullScreenRecentreTheLargestFactorThatFits) {
    pixels::Font font;
    READERS_LOAD_SYSTEM_FONT(font);
    Window w(font, 3);
    ASSERT_TRUE(w.console);
    TestScreen s;
    pixels::Image image;
    pixels::render_text_screen(s.view, font, true, image);
    const RgbImage picture = pixels::to_rgb(image);
    struct Case {
        int width, height, scale;
    } cases[] = {{1800, 1100, 2}, {2600, 1700, 3}, {500, 300, 1}, {704 * 3, 448 * 3, 3}};
    for (const Case& c : cases) {
        SDL_SetWindowSize(w.console->window(), c.width, c.height);
        SDL_PumpEvents();
        w.console->screen_changed(s.view);
        RgbImage frame;
        ASSERT_TRUE(w.console->read_frame(frame));
        const pixels::FrameLayout f = w.console->layout();
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        EXPECT_EQ(f.scale, c.scale);
        if (c.width >= 640 * c.scale) {
            EXPECT_EQ(f.text_x, (c.width - 640 * c.scale) / 2);
            EXPECT_EQ(f.text_y, (c.height - 400 * c.scale) / 2);
            expect_frame(frame, f, picture, pixels::PALETTE[4]);
        }
    }
}

TEST(Window, ClosingEndsTheRunAndF12SavesTheScreenNotTheReader) {
    pixels::Font font;
    READERS_LOAD_SYSTEM_FONT(font);
    pc::testing::ScratchDir dir;
    pixels::PngScreenshots shots("reader", dir.path(), font);
    Window w(font, 1, false, &shots);
    ASSERT_TRUE(w.console);
    TestScreen s;
    s.cells[1] = 0x9E;  // one blinking cell: the wait wakes for the phase
    push_key(SDL_SCANCODE_F12);
    push_key(SDL_SCANCODE_RETURN, KMOD_LALT);  // full screen: not a key for the reader
    push_key(SDL_SCANCODE_F3);
    push_quit();
    const pc::KeyPress key = w.console->wait_key(s.view);
    EXPECT_TRUE(same_key(key, function_key(3)));
    EXPECT_TRUE(SDL_GetWindowFlags(w.console->window()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    ASSERT_EQ(shots.saved().size(), 1u);
    EXPECT_NE(std::string(SDL_GetWindowTitle(w.console->window())).find("reader-001.png"),
              std::string::npos);
    RgbImage saved;
    std::string error;
    ASSERT_TRUE(pixels::read_png(shots.saved()[0], saved, error)) << error;
    pixels::Image image;
    pixels::render_text_screen(s.view, font, true, image);
    EXPECT_TRUE(saved.rgb == pixels::to_rgb(image).rgb);
    EXPECT_THROW(w.console->wait_key(s.view), WindowClosed);
}

// Waiting for a key sleeps: without a blinking cell it wakes only for the
// key; with one it wakes for each blink phase and draws it.
TEST(Window, IdleWaitWakesOnlyForKeysAndTheBlinkPhase) {
    pixels::Font font;
    READERS_LOAD_SYSTEM_FONT(font);
    for (bool blinking : {false, true}) {
        SCOPED_TRACE(blinking ? "blinking cell" : "no blinking cell");
        Window w(font, 1);
        ASSERT_TRUE(w.console);
        TestScreen s;
        if (blinking) s.cells[1] = 0x9E;
        // Blanked for a redraw: nothing is shown until it is lit again.
        s.view.lit = false;
        w.console->screen_changed(s.view);
        EXPECT_EQ(w.console->frames(), 0u);
        s.view.lit = true;
        std::thread typist([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            push_key(SDL_SCANCODE_ESCAPE);
        });
        const pc::KeyPress key = w.console->wait_key(s.view);
        typist.join();
        EXPECT_EQ(key.ascii, 0x1B);
        if (blinking) {
            EXPECT_GE(w.console->wakeups(), 3u);  // 700 ms: two phase changes at least
            EXPECT_GE(w.console->frames(), 3u);
        } else {
            EXPECT_EQ(w.console->wakeups(), 1u);
            EXPECT_EQ(w.console->frames(), 1u);
        }
    }
}

// A child on the built-in runner never waits for keys: each refresh shows
// its screen at once (a CGA graphics mode as its pixels), keys come by
// polling, and closing the window ends the input, the child with it.
TEST(Window, ChildsScreenIsShownAsItChangesAndKeysArePolled) {
    pixels::Font font;
    READERS_LOAD_SYSTEM_FONT(font);
    Window w(font, 1);
    ASSERT_TRUE(w.console);
    TestScreen s;
    w.console->refresh(s.view);
    EXPECT_EQ(w.console->frames(), 1u);
    w.console->refresh(s.view);
    EXPECT_EQ(w.console->frames(), 1u) << "nothing changed, nothing drawn";
    s.cells[0] = '*';
    w.console->refresh(s.view);
    EXPECT_EQ(w.console->frames(), 2u);

    std::vector<uint8_t> picture(pc::CGA_GRAPHICS_BYTES, 0);
    for (size_t i = 0; i < picture.size(); i += 3) picture[i] = 0x1B;
    pc::ScreenView graphics;
    graphics.cells = picture.data();
    graphics.mode = 0x04;
    graphics.colour_select = 0x31;
    graphics.border = 1;
    w.console->refresh(graphics);
    pixels::Image image;
    pixels::render_text_screen(graphics, font, true, image);
    RgbImage frame;
    ASSERT_TRUE(w.console->read_frame(frame));
    expect_frame(frame, w.console->layout(), pixels::to_rgb(image), pixels::PALETTE[1]);

    pc::KeyPress key;
    EXPECT_FALSE(w.console->poll_key(s.view, key));
    push_key(SDL_SCANCODE_F3);
    ASSERT_TRUE(w.console->poll_key(s.view, key));
    EXPECT_TRUE(same_key(key, function_key(3)));
    push_quit();
    EXPECT_THROW(w.console->poll_key(s.view, key), pc::InputEnded);
    EXPECT_TRUE(window_was_closed(*w.console));
}

// The title follows the file shown, as the terminal's does; keys typed
// while another program had the screen are dropped when it gives it back.
TEST(Window, TitleFollowsTheFileShownAndKeysTypedWhileHeldAreDropped) {
    pixels::Font font;
    READERS_LOAD_SYSTEM_FONT(font);
    Window w(font, 1);
    ASSERT_TRUE(w.console);
    w.console->set_title("BRAMBLECOURIER: TOC.TXT");
    EXPECT_STREQ(SDL_GetWindowTitle(w.console->window()), "BRAMBLECOURIER: TOC.TXT");
    w.console->set_title("esc\x1b[2J");
    EXPECT_STREQ(SDL_GetWindowTitle(w.console->window()), "esc\\x1b[2J");
    w.console->set_title("");
    EXPECT_STREQ(SDL_GetWindowTitle(w.console->window()), "test");

    TestScreen s;
    w.console->hold("ESC.EXE is running in DOSBox; close its window to come back");
    push_key(SDL_SCANCODE_F3);
    w.console->release();
    push_key(SDL_SCANCODE_F4);
    EXPECT_TRUE(same_key(w.console->wait_key(s.view), function_key(4)));
}

// The file the viewer shows, as the host's watch gives it to the window.
struct FakeShownFile : ShownFile {
    bool shown = false;
    std::string name, text;
    bool shown_file(std::string& n, std::string& t) override {
        if (!shown) return false;
        n = name;
        t = text;
        return true;
    }
};

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string clipboard() {
    char* text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
}

// Each row of a --dump-text without its trailing blanks.
std::string without_trailing_blanks(const std::string& dump_text) {
    std::string out, row;
    for (char c : dump_text) {
        if (c != '\n') {
            row += c;
            continue;
        }
        while (!row.empty() && row.back() == ' ') row.pop_back();
        out += row + "\n";
        row.clear();
    }
    return out;
}

// Ctrl+Shift+C copies the screen's text as --dump-text has it (rows without
// their trailing blanks); Ctrl+Shift+A the file the viewer shows, and the
// screen outside the viewer. Neither reaches the reader; Ctrl+C alone does.
TEST(Window, CopyKeysPutTheScreenOrTheFileShownOnTheClipboard) {
    pixels::Font font;
    READERS_LOAD_SYSTEM_FONT(font);
    pc::testing::ScratchDir dir;
    const std::string command = std::string(ARTICLE_READER) +
                                " --headless --drive=C:" + ARTICLE_DISK +
                                " --keys='a b c F1 F1 F1' --dump=" + dir.file("d.bin") +
                                " --dump-text=" + dir.file("d.txt");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string cells = file_text(dir.file("d.bin")),
                      dump_text = file_text(dir.file("d.txt"));
    ASSERT_EQ(cells.size(), 4000u);
    // The table of contents in the viewer: rows with blanks after their text.
    const std::string rows = without_trailing_blanks(dump_text);
    ASSERT_NE(rows.find("TABLE OF CONTENTS"), std::string::npos);
    ASSERT_LT(rows.size(), dump_text.size());

    Window w(font, 1);
    ASSERT_TRUE(w.console);
    FakeShownFile file;
    file.name = "TOC.TXT";
    file.text = "Contents\n\xE2\x95\x94 one\n";
    w.console->set_shown_file(&file);
    TestScreen s;
    std::memcpy(s.cells, cells.data(), 4000);
    // A 40-column mode: the first 2,000 bytes, 40 glyphs a row.
    TestScreen forty;
    forty.view.columns = 40;
    std::string forty_rows;
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 40; ++column)
            forty_rows += static_cast<char>('A' + (row * 40 + column) % 26);
        forty_rows += '\n';
    }
    struct Case {
        const char* what;
        Uint16 mod;
        SDL_Scancode code;
        bool in_viewer;
        const pc::ScreenView* view;
        std::string clipboard, title;
    };
    const Case cases[] = {
        {"Ctrl+Shift+C, a menu", KMOD_LCTRL | KMOD_LSHIFT, SDL_SCANCODE_C, false, &s.view, rows,
         "copied the screen to the clipboard"},
        {"Ctrl+Shift+C in the viewer: still the screen", KMOD_RCTRL | KMOD_RSHIFT, SDL_SCANCODE_C,
         true, &s.view, rows, "copied the screen to the clipboard"},
        {"Ctrl+Shift+A in the viewer: the file", KMOD_LCTRL | KMOD_RSHIFT, SDL_SCANCODE_A, true,
         &s.view, file.text, "copied TOC.TXT to the clipboard"},
        {"Ctrl+Shift+A outside it: the screen", KMOD_LCTRL | KMOD_LSHIFT, SDL_SCANCODE_A, false,
         &s.view, rows, "copied the screen to the clipboard"},
        {"Ctrl+Shift+C, 40 columns", KMOD_LCTRL | KMOD_LSHIFT, SDL_SCANCODE_C, false, &forty.view,
         forty_rows, "copied the screen to the clipboard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDL_SetClipboardText("before");
        file.shown = c.in_viewer;
        push_key(c.code, c.mod);
        push_key(SDL_SCANCODE_F3);
        EXPECT_TRUE(same_key(w.console->wait_key(*c.view), function_key(3)));
        EXPECT_EQ(clipboard(), c.clipboard);
        EXPECT_STREQ(SDL_GetWindowTitle(w.console->window()), c.title.c_str());
    }
    // Ctrl+C and Ctrl+A alone, and with Alt too, are the reader's keys.
    SDL_SetClipboardText("before");
    push_key(SDL_SCANCODE_C, KMOD_LCTRL);
    EXPECT_TRUE(same_key(w.console->wait_key(s.view), parse_key_name("03:2E")));
    push_key(SDL_SCANCODE_A, KMOD_LCTRL | KMOD_LSHIFT | KMOD_LALT);
    EXPECT_TRUE(w.console->wait_key(s.view).scan == 0x1E);
    EXPECT_EQ(clipboard(), "before");
    w.console->set_shown_file(nullptr);
}

// A demo takes the screen (in DOSBox's own window): the reader's window
// hides until it gives the screen back, then shows the screen again.
TEST(Window, DemoRunHidesTheWindowUntilItEnds) {
    pixels::Font font;
    READERS_LOAD_SYSTEM_FONT(font);
    Window w(font, 1);
    ASSERT_TRUE(w.console);
    TestScreen s;
    w.console->screen_changed(s.view);
    const uint64_t before = w.console->frames();
    w.console->suspend();
    EXPECT_TRUE(SDL_GetWindowFlags(w.console->window()) & SDL_WINDOW_HIDDEN);
    w.console->resume();
    EXPECT_FALSE(SDL_GetWindowFlags(w.console->window()) & SDL_WINDOW_HIDDEN);
    w.console->screen_changed(s.view);  // the same screen, drawn again
    EXPECT_EQ(w.console->frames(), before + 1);
}

// The reader binary in a window, keys typed ahead: F12's picture is the
// headless run's PNG, and Esc back through the panels ends the run.
// With no display, or a DISPLAY where no X server answers, --window is one
// line and status 2 at once: never a window drawn nowhere that waits for
// keys for ever. Only an SDL_VIDEODRIVER named by the user draws nowhere.
TEST(Window, NoDisplayIsOneLineAndStatusTwo) {
    // A display number no server of this machine has.
    int dead = 90;
    while (std::ifstream("/tmp/.X11-unix/X" + std::to_string(dead))) ++dead;
    const struct {
        std::string environment, message;
    } cases[] = {
        {"-u DISPLAY -u WAYLAND_DISPLAY",
         "article_reader: cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not "
         "set)\n"},
        {"-u WAYLAND_DISPLAY DISPLAY=:" + std::to_string(dead),
         "article_reader: cannot open a window: no display answers at DISPLAY=:" +
             std::to_string(dead) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        pc::testing::ScratchDir dir;
        // SDL's start-up keeps memory of D-Bus's to the end, which the leak
        // checker of a sanitizer build would count against the reader.
        const std::string command = "timeout 20 env -u SDL_VIDEODRIVER " + c.environment +
                                    " ASAN_OPTIONS=detect_leaks=0 " + ARTICLE_READER +
                                    " --window --drive=C:" + ARTICLE_DISK + " 2>" +
                                    dir.file("err") + " </dev/null";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2) << "124: it waited for the timeout";
        EXPECT_EQ(dir.read("err").value_or(""), c.message);
    }
}

TEST(Window, ReaderInAWindowSavesTheSameScreenAsTheHeadlessDump) {
    pixels::Font font;
    READERS_LOAD_SYSTEM_FONT(font);
    pc::testing::ScratchDir dir;
    const std::string command =
        std::string("timeout 60 env SDL_VIDEODRIVER=offscreen ") + ARTICLE_READER +
        " --window --drive=C:" + ARTICLE_DISK +
        " --keys='a b c F1 F12 Esc Esc Esc Esc Esc' --screenshot-dir=" + dir.path() + " 2>" +
        dir.file("err") + " </dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    RgbImage shot, dump;
    std::string error;
    ASSERT_TRUE(pixels::read_png(dir.file("article_reader-001.png"), shot, error)) << error;
    ASSERT_TRUE(pixels::read_png(reader_png("a b c F1", false, dir.file("d.png")), dump, error));
    EXPECT_TRUE(shot.rgb == dump.rgb);
    std::FILE* err = std::fopen(dir.file("err").c_str(), "r");
    char line[512] = {};
    ASSERT_TRUE(err && std::fgets(line, sizeof line, err));
    std::fclose(err);
    EXPECT_EQ(std::string(line),
              "article_reader: screenshot saved: " + dir.file("article_reader-001.png") + "\n");
}

// A window's pixels as xwd saves them (a TrueColor ZPixmap), as RGB.
bool read_xwd(const std::string& path, RgbImage& image) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
               static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
    };
    if (b.size() < 100 || be32(4) != 7 || be32(8) != 2 || be32(44) != 32) return false;
    const uint32_t header = be32(0), width = be32(16), height = be32(20), lsb_first = be32(28) == 0;
    const uint32_t stride = be32(48), masks[3] = {be32(56), be32(60), be32(64)}, colours = be32(76);
    const size_t pixels = header + static_cast<size_t>(colours) * 12;
    if (b.size() < pixels + static_cast<size_t>(stride) * height) return false;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgb.clear();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &b[pixels + static_cast<size_t>(y) * stride + x * 4];
            const uint32_t v =
                lsb_first
                    ? (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0])
                    : (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
            for (uint32_t mask : masks)
                image.rgb.push_back(static_cast<uint8_t>((v & mask) >> __builtin_ctz(mask)));
        }
    }
    return true;
}

// One run in a real window on an X server (Xvfb), keys typed into it by
// xdotool: X's key events through SDL's scan codes to the reader. The
// window's own pixels after the walk are the headless run's PNG framed in
// the border, F12's picture is that PNG, and Esc back through the panels
// ends the run.
TEST(WindowOnX, KeysTypedIntoARealWindowWalkTheReader) {
    READERS_NEED(std::string(XVFB_RUN).size() > 0, "xvfb-run not found: install xvfb and xauth");
    READERS_NEED(std::string(XDOTOOL).size() > 0, "xdotool not found: install xdotool");
    READERS_NEED(std::string(XWD).size() > 0, "xwd not found: install x11-apps");
    pixels::Font font;
    READERS_LOAD_SYSTEM_FONT(font);
    pc::testing::ScratchDir dir;
    // The X and OpenGL libraries keep memory to the end, which the leak
    // checker of a sanitizer build would count against the reader.
    const std::string command =
        std::string(
            "timeout 90 env -u SDL_RENDER_DRIVER -u SDL_FRAMEBUFFER_ACCELERATION "
            "ASAN_OPTIONS=detect_leaks=0 ") +
        XVFB_RUN + " -a -s '-screen 0 1280x1024x24' " + X_WALK + " " + ARTICLE_READER + " " +
        ARTICLE_DISK + " " + dir.path() +
        " a b c F1 F1 F4 F12 CAPTURE Escape Escape Escape Escape Escape Escape Escape";
    const int status = std::system(command.c_str());
    std::ifstream err(dir.file("err"));
    const std::string errors((std::istreambuf_iterator<char>(err)),
                             std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << errors;
    RgbImage shot, dump;
    std::string error;
    ASSERT_TRUE(pixels::read_png(dir.file("article_reader-001.png"), shot, error))
        << error << "; " << errors;
    ASSERT_TRUE(
        pixels::read_png(reader_png("a b c F1 F1 F4", false, dir.file("d.png")), dump, error));
    EXPECT_TRUE(shot.rgb == dump.rgb);
    RgbImage window;
    ASSERT_TRUE(read_xwd(dir.file("window.xwd"), window)) << "no window picture from xwd";
    const pixels::FrameLayout f = pixels::frame_layout(640, 400, 1, false);
    ASSERT_EQ(window.width, f.width);
    ASSERT_EQ(window.height, f.height);
    expect_frame(window, f, dump, pixels::PALETTE[0]);
    EXPECT_EQ(errors,
              "article_reader: screenshot saved: " + dir.file("article_reader-001.png") + "\n");
}

// The copy keys typed into a real window: the clipboard, read back from the
// X server while the reader runs, holds the walk's screen as --dump-text
// has it (rows without trailing blanks), and in the viewer with
// Ctrl+Shift+A the whole file as --cat converts it.
TEST(WindowOnX, CopyKeysPutTheWalksScreenAndTheFileOnTheXClipboard) {
    READERS_NEED(std::string(XVFB_RUN).size() > 0, "xvfb-run not found: install xvfb and xauth");
    READERS_NEED(std::string(XDOTOOL).size() > 0, "xdotool not found: install xdotool");
    pc::testing::ScratchDir dir;
    const std::string command =
        std::string(
            "timeout 90 env -u SDL_RENDER_DRIVER -u SDL_FRAMEBUFFER_ACCELERATION "
            "ASAN_OPTIONS=detect_leaks=0 X_WALK_CLIPBOARD=") +
        CLIPBOARD_TEXT + " " + XVFB_RUN + " -a -s '-screen 0 1280x1024x24' " + X_WALK + " " +
        ARTICLE_READER + " " + ARTICLE_DISK + " " + dir.path() +
        " a b c F1 F1 F1 ctrl+shift+c CLIPBOARD ctrl+shift+a CLIPBOARD Escape ctrl+shift+a "
        "CLIPBOARD Escape Escape Escape Escape Escape Escape";
    const int status = std::system(command.c_str());
    const std::string errors = file_text(dir.file("err"));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << errors;
    auto native = [&](const std::string& options) {
        const std::string out = dir.file("native.txt");
        const std::string run =
            std::string(ARTICLE_READER) + " --drive=C:" + ARTICLE_DISK + " " + options + " >" + out;
        EXPECT_EQ(std::system(run.c_str()), 0) << run;
        return file_text(out);
    };
    const std::string viewer =
        without_trailing_blanks(native("--headless --keys='a b c F1 F1 F1' --dump-text=-"));
    const std::string toc = native("--cat=TOC.TXT");
    const std::string back =
        without_trailing_blanks(native("--headless --keys='a b c F1 F1 F1 Esc' --dump-text=-"));
    ASSERT_NE(viewer.find("TABLE OF CONTENTS"), std::string::npos);
    EXPECT_EQ(file_text(dir.file("clipboard-1.txt")), viewer) << errors;
    EXPECT_EQ(file_text(dir.file("clipboard-2.txt")), toc) << errors;
    EXPECT_EQ(file_text(dir.file("clipboard-3.txt")), back) << errors;
}

// The X server killed under the window, while the reader waits for a key
// and while a demo runs on the built-in runner: the run ends as when the
// window is closed (status 130, the trace written), with one line of the
// reader's own and none of Xlib's.
TEST(WindowOnX, XServerKilledEndsTheRunAsAClosedWindowDoes) {
    READERS_NEED(std::string(XVFB_RUN).size() > 0, "xvfb-run not found: install xvfb and xauth");
    READERS_NEED(std::string(XDOTOOL).size() > 0, "xdotool not found: install xdotool");
    const struct {
        const char* what;
        const char* reader;
        const char* disk;
        const char* keys;
        const char* traced;  // a line of the trace before the end
    } cases[] = {
        {"waiting for a key", ARTICLE_READER, ARTICLE_DISK, "a", "int16 -> ascii=61 scan=1e"},
        {"while a demo runs", SHOWCASE_READER, SHOWCASE_DISK, "F1 F1 F1 F1 F5 F1 F1",
         "child int10 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pc::testing::ScratchDir dir;
        const std::string trace = dir.file("trace");
        const std::string command =
            std::string(
                "timeout 90 env -u SDL_RENDER_DRIVER -u SDL_FRAMEBUFFER_ACCELERATION "
                "ASAN_OPTIONS=detect_leaks=0 X_WALK_OPTIONS=--trace=") +
            trace + " " + XVFB_RUN + " -a -s '-screen 0 1280x1024x24' " + X_WALK + " " + c.reader +
            " " + c.disk + " " + dir.path() + " " + c.keys + " KILLX";
        const int status = std::system(command.c_str());
        std::ifstream err(dir.file("err"));
        const std::string errors((std::istreambuf_iterator<char>(err)),
                                 std::istreambuf_iterator<char>());
        ASSERT_TRUE(WIFEXITED(status));
        std::ifstream reader_status(dir.file("status"));
        int code = -1;
        reader_status >> code;
        EXPECT_EQ(code, 130) << errors;
        const std::string name = std::filesystem::path(c.reader).filename().string();
        EXPECT_EQ(errors, name + ": --window: the connection to the display was lost\n");
        std::ifstream t(trace);
        const std::string traced((std::istreambuf_iterator<char>(t)),
                                 std::istreambuf_iterator<char>());
        EXPECT_NE(traced.find(c.traced), std::string::npos) << traced.substr(0, 2000);
    }
}

// The keys of a demo on the built-in runner in a real window: Ctrl-] ends
// ES/C, which never sees it; Ctrl-C is the PC's, which ends the DOS-keys
// demo of disks/test_demos through DOS's break and INT 23h. Either way the
// reader is back at its panel (F12's picture is the headless run's with the
// same keys) and goes on to its own end.
TEST(WindowOnX, CtrlBracketEndsADemoAndCtrlCIsThePcs) {
    READERS_NEED(std::string(XVFB_RUN).size() > 0, "xvfb-run not found: install xvfb and xauth");
    READERS_NEED(std::string(XDOTOOL).size() > 0, "xdotool not found: install xdotool");
    READERS_NEED(std::string(XWD).size() > 0, "xwd not found: install x11-apps");
    struct Case {
        const char* what;
        std::string disk;
        const char* to_demo;  // X key names
        const char* key;      // the key typed while the demo runs
        const char* headless_keys;
    } cases[] = {
        {"Ctrl-] ends ES/C", SHOWCASE_DISK, "F1 F1 F1 F1 F5 F1 F1", "ctrl+bracketright",
         "F1 F1 F1 F1 F5 F1 F1 1D:1B"},
        {"Ctrl-C breaks the DOS-keys demo", TEST_DEMOS_DISK, "F1 F1 F1 F1 F5 F2 F1", "ctrl+c",
         "F1 F1 F1 F1 F5 F2 F1 03:2E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::testing::ScratchDir dir;
        const std::string command =
            std::string(
                "timeout 90 env -u SDL_RENDER_DRIVER -u SDL_FRAMEBUFFER_ACCELERATION "
                "ASAN_OPTIONS=detect_leaks=0 ") +
            XVFB_RUN + " -a -s '-screen 0 1280x1024x24' " + X_WALK + " " + SHOWCASE_READER + " " +
            c.disk + " " + dir.path() + " " + c.to_demo + " PAUSE " + c.key +
            " PAUSE F12 CAPTURE Escape Escape Escape Escape Escape Escape Escape";
        const int status = std::system(command.c_str());
        std::ifstream err(dir.file("err"));
        const std::string errors((std::istreambuf_iterator<char>(err)),
                                 std::istreambuf_iterator<char>());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << errors;
        RgbImage shot, headless;
        std::string error;
        ASSERT_TRUE(pixels::read_png(dir.file("showcase_reader-001.png"), shot, error))
            << error << "; " << errors;
        const std::string png = dir.file("headless.png");
        const std::string run = std::string(SHOWCASE_READER) + " --headless --drive=C:" + c.disk +
                                " --keys='" + c.headless_keys + "' --dump-png=" + png;
        ASSERT_EQ(std::system(run.c_str()), 0) << run;
        ASSERT_TRUE(pixels::read_png(png, headless, error)) << error;
        EXPECT_TRUE(shot.rgb == headless.rgb) << "the reader's panel after the demo";
    }
}

}  // namespace
}  // namespace host
