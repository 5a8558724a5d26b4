#include "host/web/web_console.h"

#include <emscripten.h>

namespace host::web {

namespace {

// The page's side (page/reader.js): `Module.readerFrame` draws the screen,
// `Module.readerNextKey` settles with (scan << 8 | ascii) or -1 to stop.
// The JavaScript bodies are left as they are written (clang-format would
// split their operators).
// clang-format off
EM_JS(void, page_frame, (), { Module.readerFrame(); });
EM_JS(void, page_beep, (), { if (Module.readerBeep) Module.readerBeep(); });
EM_JS(void, page_child_running, (int running), {
    if (Module.readerChildRunning) Module.readerChildRunning(running !== 0);
});
// The samples are copied out of the module's memory before it moves on.
EM_JS(void, page_sound, (const int16_t* samples, size_t count), {
    if (Module.readerSound) Module.readerSound(HEAP16.subarray(samples >> 1, (samples >> 1) + count));
});
EM_ASYNC_JS(int, page_next_key, (), { return await Module.readerNextKey(); });
// Settles with a key, -2 for none typed, or -1 to stop.
EM_ASYNC_JS(int, page_poll_key, (), { return await Module.readerPollKey(); });
// clang-format on

pc::KeyPress key_of(int code) {
    return pc::KeyPress{static_cast<uint8_t>(code & 0xFF),
                        static_cast<uint8_t>((code >> 8) & 0xFF)};
}

}  // namespace

pc::KeyPress WebConsole::wait_key(const pc::ScreenView& screen) {
    view_ = screen;
    page_frame();
    const int key = page_next_key();
    if (key < 0) throw RunStopped{};
    return key_of(key);
}

bool WebConsole::poll_key(const pc::ScreenView& screen, pc::KeyPress& key) {
    view_ = screen;
    page_frame();
    const int code = page_poll_key();
    if (code == -1) throw RunStopped{};
    if (code < 0) return false;
    key = key_of(code);
    return true;
}

// The page draws at the next key wait, when the browser paints anyway.
void WebConsole::screen_changed(const pc::ScreenView& screen) {
    view_ = screen;
}

void WebConsole::beep() {
    page_beep();
}

void WebConsole::child_running(bool running) {
    page_child_running(running ? 1 : 0);
}

void WebSound::play(const int16_t* samples, size_t count) {
    if (count) page_sound(samples, count);
}

}  // namespace host::web
