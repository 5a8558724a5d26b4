/*
 * Settles once, on construction, how many colours the terminal can show, then turns screen
 * attribute bytes into curses attributes and a colour pair. A lookup goes from of() through a
 * style chosen for the mono, blink and depth state to rendition(), which asks pair_for() for a
 * pair. Pairs and finished renditions are both cached, but only the renditions depend on mono and
 * blink, so a change of that state drops them and keeps the pairs.
 */
#include "host/terminal/cell_renditions.h"

#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// Whether the terminal's description gives colours as ncurses' has_colors
// finds them.
bool described_colours() {
    if (tigetnum("colors") <= 0 || tigetnum("pairs") <= 0) return false;
    return (!capability("setf").empty() && !capability("setb").empty()) ||
           (!capability("setaf").empty() && !capability("setab").empty()) ||
           !capability("scp").empty();
}

}  // namespace

CellRenditions::CellRenditions(bool curses) : curses_(curses) {
    const char* no_colour = std::getenv("NO_COLOR");
    if (no_colour && *no_colour) return;
    int colours = 0;
    if (curses_) {
        if (!has_colors()) return;
        // COLORS and COLOR_PAIRS are set by start_color, so they can be read only after it.
        start_color();
        use_default_colors();  // pair 0: the terminal's own colours
        colours = COLORS;
        pair_limit_ = COLOR_PAIRS;
    } else {
        if (!described_colours()) return;
        colours = tigetnum("colors");
        pair_limit_ = tigetnum("pairs");
    }
    // A count between two steps takes the lower one: 88 colours give Ansi16, and fewer than 8
    // leave the depth at None.
    if (colours >= 0x1000000) {
        depth_ = ColourDepth::Direct;
    } else if (colours >= 256) {
        depth_ = ColourDepth::Xterm256;
    } else if (colours >= 16) {
        depth_ = ColourDepth::Ansi16;
    } else if (colours >= 8) {
        depth_ = ColourDepth::Ansi8;
    }
}

short CellRenditions::pair_for(int fg, int bg) {
    const int key = fg * 16 + bg;
    // Zero marks a combination with no pair yet. Foreground 7 on background 1 has key 113.
    if (pairs_[key] == 0) {
        // When pairs run out the cell gets pair 0, the terminal's own colours. 16 by 16 colours
        // need no more than pairs 1 to 256.
        if (next_pair_ >= pair_limit_ || next_pair_ > 256) return 0;
        if (curses_)
            init_extended_pair(next_pair_, terminal_colour(static_cast<uint8_t>(fg), depth_),
                               terminal_colour(static_cast<uint8_t>(bg), depth_));
        pair_fg_[next_pair_] = static_cast<uint8_t>(fg);
        pair_bg_[next_pair_] = static_cast<uint8_t>(bg);
        pairs_[key] = static_cast<short>(next_pair_++);
    }
    return pairs_[key];
}

bool CellRenditions::pair_colours(short pair, int& fg, int& bg) const {
    if (pair <= 0 || pair >= next_pair_) return false;
    fg = terminal_colour(pair_fg_[pair], depth_);
    bg = terminal_colour(pair_bg_[pair], depth_);
    return true;
}

void CellRenditions::rendition(CellStyle style, attr_t& attrs, short& pair) {
    attrs = A_NORMAL;
    pair = 0;
    if (style.coloured && depth_ == ColourDepth::None)
        style = colourless_style(static_cast<uint8_t>((style.bg << 4) | style.fg), true);
    if (style.coloured) {
        int fg = style.fg, bg = style.bg;
        // Eight colours leave no bright ones: foreground 12 becomes bold plus colour 4, and a
        // bright background loses its brightness.
        if (depth_ == ColourDepth::Ansi8) {
            if (fg & 8) attrs |= A_BOLD;
            fg &= 7;
            bg &= 7;
        }
        pair = pair_for(fg, bg);
    }
    if (style.bold) attrs |= A_BOLD;
    if (style.underline) attrs |= A_UNDERLINE;
    if (style.reverse) attrs |= A_REVERSE;
    if (style.blink) attrs |= A_BLINK;
}

const Rendition& CellRenditions::of(uint8_t attribute, const pc::ScreenView& view) {
    if (view.mono != mono_ || view.blink != blink_) {
        std::memset(known_, 0, sizeof known_);
        mono_ = view.mono;
        blink_ = view.blink;
        ++generation_;
    }
    Rendition& r = renditions_[attribute];
    if (!known_[attribute]) {
        CellStyle style;
        if (view.mono) {
            style = mono_style(attribute);
        } else if (depth_ == ColourDepth::None) {
            style = colourless_style(attribute, view.blink);
        } else {
            style = colour_style(attribute, view.blink);
        }
        rendition(style, r.attrs, r.pair);
        r.invisible = style.invisible;
        known_[attribute] = true;
    }
    return r;
}

}  // namespace host
