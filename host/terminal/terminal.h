// The terminal front end: the reader's screen and keyboard in the user's
// terminal, through ncursesw.
#pragma once

#include <memory>
#include <string>

#include "host/common/options.h"
#include "host/common/screenshot.h"
#include "machine/platform/host_console.h"

namespace host {

// Takes over the terminal (alternate screen, raw keys). The console restores
// the terminal when destroyed, and on every signal that ends the program.
// Null, with a one-line reason in `error`, where there is no usable terminal.
// F12 hands the screen to `screenshots` (when given) and shows its note in
// the terminal's title.
std::unique_ptr<pc::HostConsole> open_terminal_console(const Options& options, std::string& error,
                                                       ScreenshotTaker* screenshots = nullptr);
// Messages to print once on standard error after the terminal is restored.
std::string terminal_closing_messages();

}  // namespace host
