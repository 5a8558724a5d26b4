// What the host asks of a front end that owns a screen, beyond the console
// interface of the simulated PC: the window's title, and holding the screen
// while another program runs in a window of its own.
#pragma once

#include <string>

namespace host {

class ScreenControls {
  public:
    virtual ~ScreenControls() = default;
    // The title of the terminal's window, where it has one.
    virtual void set_title(const std::string& title) = 0;
    // Another program runs in its own window: the screen shows `line` alone,
    // and what is typed meanwhile does not echo.
    virtual void hold(const std::string& line) = 0;
    // The program has ended: what was typed meanwhile is dropped and the
    // screen is drawn again.
    virtual void release() = 0;
};

}  // namespace host
