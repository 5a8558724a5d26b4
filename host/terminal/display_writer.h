// How the terminal display's picture reaches the terminal: the display
// keeps the cells sent (a CellDiff) and says what to draw; a writer draws
// it, through ncurses or straight to the terminal (then ncurses has no
// screen).
#pragma once

#include <string>
#include <vector>

#include "host/terminal/cell_diff.h"
#include "host/terminal/terminal_curses.h"
#include "machine/platform/host_console.h"

namespace host {

// Where the adapter's 80x25 area sits in the terminal.
struct DisplayGeometry {
    int rows = 0, columns = 0;  // the terminal's size
    int top = 0, left = 0;      // the area's first row and column
    int shown = 0;              // the area's rows shown (24 on a terminal of 24 rows)
};

class DisplayWriter {
  public:
    virtual ~DisplayWriter() = default;
    // Every row of the terminal in the border's rendition (`attrs`,
    // `pair`), the area's cells unknown; ncurses' background is set to it.
    virtual void margins(const DisplayGeometry& geometry, attr_t attrs, short pair) = 0;
    // The cells of `view` that differ from those `diff` holds (all of them
    // when it holds none); the display then gives `diff` the view's cells.
    virtual void cells(const pc::ScreenView& view, const DisplayGeometry& geometry,
                       CellDiff& diff) = 0;
    // The end of an update: the cursor as curs_set takes it (0 hidden) at
    // (y, x), and everything drawn since the last one out to the terminal.
    // `changed`: something was drawn or the cursor moved.
    virtual void finish(int visibility, int y, int x, bool changed) = 0;
    // A line of text at a row and column of the terminal.
    struct PlacedLine {
        int y = 0, x = 0;
        std::string text;
    };
    // The terminal (`rows` x `columns`) cleared in its own colours but for
    // `lines`, the cursor hidden; `again`: whatever the terminal kept from
    // before goes too.
    virtual void show_lines(int rows, int columns, const std::vector<PlacedLine>& lines,
                            bool again) = 0;
    // The terminal's size changed.
    virtual void resized(int /*rows*/, int /*columns*/) {}
    // The terminal goes to someone else, the screen ended after it: plain
    // attributes again.
    virtual void hand_back() {}
    // The terminal's cursor and rendition are unknown.
    virtual void forget() {}
    // A sequence of the terminal's own that moves no cursor and draws
    // nothing (its title, its keypad mode) sent with the next update's
    // output; false where the writer cannot take it (then it is the
    // caller's to send).
    virtual bool send_with_next_frame(const std::string&) { return false; }
};

}  // namespace host
