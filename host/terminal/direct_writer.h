// The display's writer straight to the terminal, past ncurses: its own
// escape sequences from the terminal's description, the cheapest cursor
// moves, erases for blank tails, and scrolls for rows that only moved,
// each frame (with its cursor, and the title or keypad mode that waited for
// it) in one write.
// Only on a UTF-8 terminal whose description gives what this needs.
// ncurses still draws the messages, and the margins where the screen cannot
// be cleared in the border colour; its idea of the screen, the cursor and
// the attributes is put right before it draws again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/terminal/cell_renditions.h"
#include "host/terminal/display_writer.h"

namespace host {

class DirectWriter final : public DisplayWriter {
  public:
    // Null where the terminal lacks what this needs (then ncurses writes).
    static std::unique_ptr<DirectWriter> open(int fd, bool utf8, CellRenditions& renditions);

    void margins(const DisplayGeometry& geometry, attr_t attrs, short pair) override;
    void cells(const pc::ScreenView& view, const DisplayGeometry& geometry,
               CellDiff& diff) override;
    void finish(int visibility, int y, int x, bool changed) override;
    void before_curses_draws() override;
    void hand_back() override;
    void forget() override;
    bool send_with_next_frame(const std::string& sequence) override;

  private:
    DirectWriter(int fd, CellRenditions& renditions) : fd_(fd), renditions_(renditions) {}
    bool choose();

    // An attribute's rendition as this writes it: the whole rendition from
    // plain (sgr0, attributes, colours), and whether an erase gives a blank
    // of it (no underline or reverse).
    struct Style {
        bool invisible = false;
        bool erasable = false;
        std::string sgr;
    };
    const Style& style(uint8_t attribute, const pc::ScreenView& view);
    std::string sgr_of(attr_t attrs, short pair) const;
    void set_sgr(const std::string& sgr);
    void set_attribute(uint8_t attribute, const pc::ScreenView& view);
    void move(int y, int x);
    void scroll_rows(const uint8_t* now, CellDiff& diff);
    void row_margins(int y);
    void glyph(uint8_t character, uint8_t attribute, const pc::ScreenView& view);
    // Sends the cursor's visibility with the frame; false when ncurses
    // must set it (no sequence of the terminal's to send).
    bool show_cursor(int visibility);
    void flush();

    int fd_;
    CellRenditions& renditions_;
    bool newline_returns_ = false;  // the tty turns "\n" into CR LF
    bool erase_line_ok_ = false;    // "el" and "ech" clear in the background colour
    std::string cup_, el_, ech_, cuf_, sgr0_, csr_, ind_, indn_, ri_, rin_, home_;
    std::string border_sgr_;  // the margin's rendition
    bool written_past_curses_ = false;
    // The program's screen is entered (by ncurses or this) since the
    // terminal was opened or last handed back.
    bool screen_entered_ = false;
    std::string clear_;               // "clear", "" where it cannot be used
    std::string smcup_;               // how the program's screen is entered
    bool enter_ok_ = false;           // ... and it can go with a frame
    std::string visibility_caps_[3];  // civis, cnorm, cvvis as curs_set takes them
    int visibility_sent_ = -1;        // the cursor's visibility sent past ncurses, -1 none
    std::string utf8_glyphs_[256];
    Style styles_[256];
    bool style_known_[256] = {};
    unsigned generation_ = 0;
    DisplayGeometry g_;
    std::string out_;
    int term_y_ = -1, term_x_ = -1;  // where the terminal's cursor is, -1 unknown
    int term_attribute_ = -1;        // the attribute whose rendition is set, -1 unknown
    std::string term_sgr_;           // the rendition set, "" unknown
};

}  // namespace host
