// The window front end: the screen in the PC's own font on SDL2.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "host/common/options.h"
#include "host/common/screenshot.h"
#include "host/pixels/pixel_renderer.h"
#include "machine/platform/host_console.h"

namespace host {

// Thrown by the window's wait_key and poll_key when the user closes the
// window: the run ends as with Ctrl-C in the terminal (status 130). It is
// the end of the input, so a child on the built-in runner ends with it.
struct WindowClosed : pc::InputEnded {};

// Whether `console` is a window the user has closed, or that closed when
// its display went away (the X server was killed, the session ended).
bool window_was_closed(const pc::HostConsole& console);
bool window_lost_its_display(const pc::HostConsole& console);

// Opens the window (--scale, --aspect, keys typed ahead from --keys). Null,
// with a one-line reason in `error`, where no window can be shown.
std::unique_ptr<pc::HostConsole> open_window_console(const Options& options,
                                                     const std::string& program,
                                                     const pixels::Font& font,
                                                     ScreenshotTaker* screenshots,
                                                     std::string& error);

}  // namespace host
