// What the host asks of a front end that owns a screen, beyond the console
// interface of the simulated PC: the window's title, holding the screen
// while another program runs in a window of its own, and the file the
// viewer shows for the copy keys.
#pragma once

#include <string>

namespace host {

// The file the viewer shows, as the copy keys take it.
class ShownFile {
  public:
    virtual ~ShownFile() = default;
    // Its name ("TOC.TXT") and its text as --cat converts it; false outside
    // the viewer (or when the file can no longer be read).
    virtual bool shown_file(std::string& name, std::string& text) = 0;
};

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
    // Where the copy key of the whole file finds it (null: nowhere, the
    // screen is copied).
    virtual void set_shown_file(ShownFile* file) { (void)file; }
};

}  // namespace host
