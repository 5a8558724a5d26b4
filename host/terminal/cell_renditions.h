// The adapter's attribute bytes as ncurses renditions on this terminal:
// its colour depth, the colour pairs given out, and each attribute's
// attributes and pair, worked out once while the mono/blink state stays.
#pragma once

#include <cstdint>

#include "host/terminal/screen_style.h"
#include "host/terminal/terminal_curses.h"
#include "machine/platform/host_console.h"

namespace host {

struct Rendition {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    bool invisible = false;  // drawn as a blank
};

class CellRenditions {
  public:
    // The terminal's colours, unless NO_COLOR: started in ncurses when
    // `curses` (its screen must be up), else read from the terminal's
    // description alone, the pairs kept here.
    explicit CellRenditions(bool curses);

    ColourDepth depth() const { return depth_; }
    // Attributes and colour pair of a cell style on this terminal.
    void rendition(CellStyle style, attr_t& attrs, short& pair);
    // The terminal's foreground and background colours of a pair given out.
    bool pair_colours(short pair, int& fg, int& bg) const;
    // The rendition of an attribute byte in `view`'s mono and blink state.
    const Rendition& of(uint8_t attribute, const pc::ScreenView& view);
    // Changes whenever the renditions worked out so far are dropped (the
    // view's mono or blink state changed).
    unsigned generation() const { return generation_; }

  private:
    short pair_for(int fg, int bg);

    ColourDepth depth_ = ColourDepth::None;
    bool curses_;
    int pair_limit_ = 0;
    short pairs_[256] = {};
    int next_pair_ = 1;
    uint8_t pair_fg_[257] = {}, pair_bg_[257] = {};  // each pair's CGA colours
    Rendition renditions_[256];
    bool known_[256] = {};
    bool mono_ = false, blink_ = true;
    unsigned generation_ = 0;
};

}  // namespace host
