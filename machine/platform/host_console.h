// What a front end (headless or terminal) provides to the simulated PC: the
// picture of the text screen, the keyboard and the speaker. The machine
// calls it; the engine never sees it.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "machine/platform/platform.h"

namespace pc {

// The display as the adapter currently shows it.
struct ScreenView {
    // Character, attribute, row by row, `columns` cells a row, from where the
    // adapter's picture starts (its CRT controller's start address): at
    // least 4,000 bytes, the whole 16 KiB in a graphics mode.
    const uint8_t* cells = nullptr;
    int columns = 80;             // 40 in the 40-column text modes (port 3D8h bit 0 clear)
    bool mono = false;            // monochrome adapter (attributes read as such)
    bool lit = true;              // colour adapter: video signal enabled (port 3D8h bit 3)
    bool blink = true;            // attribute bit 7 blinks (port 3D8h bit 5 on colour)
    uint8_t border = 0;           // overscan colour, 0..15
    uint8_t cursor_start = 0x20;  // INT 10h 01h start line; bit 5 set = hidden
    uint8_t cursor_end = 0;
    uint8_t cursor_row = 24;
    uint8_t cursor_column = 0;
    uint8_t mode = 0x03;  // the mode the adapter's registers show: 01h (40-column text), 03h
                          // (80-column text), 07h (monochrome), or the CGA graphics modes
                          // 04h..06h, whose 16 KiB of pixels (two banks) start at `cells`
    uint8_t colour_select = 0x30;  // port 3D9h: background and palette of the graphics modes
};

// The CGA graphics modes' picture memory: two banks of 8 KiB.
constexpr int CGA_GRAPHICS_BYTES = 0x4000;

// How many bytes from `cells` make up the picture: the text screen's 4,000
// (in 40 columns the shown 2,000 and the next), or the 16 KiB of a CGA
// graphics mode.
inline int shown_bytes(const ScreenView& view) {
    return !view.mono && view.mode >= 0x04 && view.mode <= 0x06 ? CGA_GRAPHICS_BYTES
                                                                : TEXT_SCREEN_BYTES;
}

// Thrown by HostConsole::wait_key when no key will ever come (the headless
// key list is used up, standard input ended); the run then ends normally.
struct InputEnded : std::runtime_error {
    InputEnded() : std::runtime_error("input ended") {}
};

class HostConsole {
  public:
    virtual ~HostConsole() = default;
    // Brings the host's picture up to date, then waits for one key press.
    virtual KeyPress wait_key(const ScreenView& screen) = 0;
    // The display changed in a way the host may show at once: lit again after
    // a blanked redraw, mode set, border colour, cursor shape or position.
    virtual void screen_changed(const ScreenView& screen) { (void)screen; }
    // A program that runs without waiting for keys (a child on the built-in
    // runner) has changed the screen: show all of it now. Called at most
    // about 30 times a second.
    virtual void refresh(const ScreenView& screen) { screen_changed(screen); }
    // A key if one has been typed, without waiting (a program polling the
    // keyboard). Like wait_key it throws InputEnded when no key will ever
    // come: a headless run ends at the first key read that finds none left.
    virtual bool poll_key(const ScreenView& screen, KeyPress& key) {
        (void)screen;
        (void)key;
        return false;
    }
    virtual void beep() {}
    // A child program on the built-in runner starts (true) or has ended:
    // while it runs, Ctrl-C is a key for it (03h) rather than the reader's
    // end.
    virtual void child_running(bool running) { (void)running; }
    // A program other than the reader takes over the host's screen and
    // keyboard (a demo run in a real DOS emulator), then gives them back.
    virtual void suspend() {}
    virtual void resume() {}
};

}  // namespace pc
