#include "host/web/web_console.h"

#include <emscripten.h>

namespace host::web {

namespace {

// The page's side (page/reader.js): `Module.readerFrame` draws the screen,
// `Module.readerNextKey` settles with (scan << 8 | ascii) or -1 to stop.
EM_JS(void, page_frame, (), { Module.readerFrame(); });
EM_JS(void, page_beep, (), { if (Module.readerBeep) Module.readerBeep(); });
EM_ASYNC_JS(int, page_next_key, (), { return await Module.readerNextKey(); });

}  // namespace

pc::KeyPress WebConsole::wait_key(const pc::ScreenView& screen) {
    view_ = screen;
    page_frame();
    const int key = page_next_key();
    if (key < 0) throw RunStopped{};
    return pc::KeyPress{static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>((key >> 8) & 0xFF)};
}

// The page draws at the next key wait, when the browser paints anyway.
void WebConsole::screen_changed(const pc::ScreenView& screen) { view_ = screen; }

void WebConsole::beep() { page_beep(); }

}  // namespace host::web
