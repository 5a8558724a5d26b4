// The drawing half of the terminal console: the adapter's 80x25 cells, the
// border colour around them and the cursor, through ncursesw, sending only
// what changed since the last update.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal/screen_style.h"
#include "host/terminal/terminal_curses.h"
#include "machine/platform/host_console.h"

namespace host {

// The lines that say a terminal of `columns` x `rows` is too small, each at
// most `columns` wide.
std::vector<std::string> too_small_lines(int columns, int rows);

class TerminalDisplay {
  public:
    static constexpr int ROWS = 25, COLUMNS = 80;
    // The smallest terminal the reader runs in: row 24 may be left out.
    static constexpr int MIN_ROWS = 24;

    TerminalDisplay(int fd, bool utf8);

    // Reads the terminal's size again (after a window change, on resume).
    void read_size();
    // The terminal is smaller than the adapter's screen.
    bool too_small() const { return rows_ < MIN_ROWS || columns_ < COLUMNS; }
    // Brings the terminal up to date: the margin and cursor always, the
    // cells when `with_cells` (a lit display only), and only what changed.
    void present(const pc::ScreenView& view, bool with_cells);
    // The screen cleared but for `line`, in the middle, the cursor hidden.
    void show_message(const std::string& line);
    // Whether the last view presented was lit.
    bool was_lit() const { return was_lit_; }
    // The terminal's contents are unknown: the next update draws every cell.
    void forget_cells() {
        shadow_valid_ = false;
        forget_terminal_state();
    }
    // Before the terminal goes to someone else (a suspended job, a
    // program in its own window, the end): plain attributes again.
    void hand_back();

  private:
    uint8_t graphics_cells_[pc::TEXT_SCREEN_BYTES] = {};
    void choose_colours();
    short pair_for(int fg, int bg);
    void rendition(CellStyle style, attr_t& attrs, short& pair);
    static CellStyle colourless_from(const CellStyle& s);

    // The rendition of an adapter attribute, worked out once for each
    // attribute while the mono/blink state stays the same.
    struct Rendered {
        attr_t attrs = A_NORMAL;
        short pair = 0;
        bool invisible = false;
        bool known = false;
        // Written straight to the terminal: the whole rendition from plain
        // (sgr0, attributes, colours), and whether an erase gives a blank
        // of it (no underline or reverse).
        std::string sgr;
        bool erasable = false;
    };
    const Rendered& rendered(uint8_t attribute, const pc::ScreenView& view);
    void wide_cell(cchar_t& cell, uint8_t character, const Rendered& r);
    void put_cell(int y, int x, uint8_t character, uint8_t attribute, const pc::ScreenView& view);
    void put_cells(int row, int from, int to, const pc::ScreenView& view);
    static chtype line_char(const AsciiGlyph& glyph);
    void show_too_small();

    // Cells written straight to the terminal, past ncurses: on a UTF-8
    // terminal whose description gives what this needs. ncurses still
    // draws the margins, messages and the cursor's visibility; its idea of
    // the cursor and attributes is put right before it draws again.
    void choose_direct();
    void direct_cells(const pc::ScreenView& view, int shown, bool all);
    void direct_move(int y, int x);
    void direct_scroll(const pc::ScreenView& view, int shown, bool dirty[]);
    std::string sgr_of(attr_t attrs, short pair) const;
    void set_sgr(const std::string& sgr);
    void direct_margins(int y);
    void direct_glyph(uint8_t character, uint8_t attribute, const pc::ScreenView& view);
    void direct_flush();
    void present_direct(const pc::ScreenView& view, bool cells, int top, int left, int shown);
    void forget_terminal_state();
    // ncurses is about to draw: plain attributes, and it starts from a
    // cleared screen at a known place.
    void before_curses_draws();

    int fd_;
    bool utf8_;
    ColourDepth depth_ = ColourDepth::None;
    short pairs_[256] = {};
    int next_pair_ = 1;

    int rows_ = 0, columns_ = 0;
    bool geometry_valid_ = false, small_shown_ = false, shadow_valid_ = false;
    bool was_lit_ = true, mono_ = false, blink_ = true;
    uint8_t border_ = 0;
    uint8_t shadow_[ROWS * COLUMNS * 2] = {};
    int top_ = 0, left_ = 0;
    Rendered rendered_[256];
    bool rendered_mono_ = false, rendered_blink_ = true;
    wchar_t glyphs_[256] = {};
    bool single_column_[256] = {};
    int visibility_ = -1, cursor_y_ = -1, cursor_x_ = -1;

    bool direct_ = false;
    bool newline_returns_ = false;  // the tty turns "\n" into CR LF
    bool erase_line_ok_ = false;    // "el" and "ech" clear in the background colour
    std::string cup_, el_, ech_, cuf_, sgr0_, csr_, ind_, indn_, ri_, rin_, home_;
    std::string border_sgr_;  // the margin's rendition
    bool written_past_curses_ = false;
    std::string utf8_glyphs_[256];
    std::string out_;
    int term_y_ = -1, term_x_ = -1;  // where the terminal's cursor is, -1 unknown
    int term_attribute_ = -1;        // the attribute whose rendition is set, -1 unknown
    std::string term_sgr_;           // the rendition set, "" unknown
};

}  // namespace host
