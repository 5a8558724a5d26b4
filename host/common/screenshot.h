// The screenshot key's work, as the front ends see it: they hand over the
// screen when F12 is pressed, show the note in their title, and print the
// summary once at exit.
#pragma once

#include <string>

#include "machine/platform/host_console.h"

namespace host {

class ScreenshotTaker {
  public:
    virtual ~ScreenshotTaker() = default;
    // Saves the screen as the next picture; a one-line note for the title
    // bar saying where it went, or why it did not.
    virtual std::string take(const pc::ScreenView& screen) = 0;
    // One line (with its newline) for standard error at exit; "" when no
    // screenshot was asked for.
    virtual std::string summary() const = 0;
};

}  // namespace host
