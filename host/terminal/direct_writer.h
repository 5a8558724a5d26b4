// The display's writer straight to the terminal, ncurses with no screen:
// its own escape sequences from the terminal's description, the cheapest
// cursor moves, erases for blank tails, and scrolls for rows that only
// moved, each frame (with its cursor, and the title or keypad mode that
// waited for it) in one write.
// Only on a UTF-8 terminal whose description gives what this needs.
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
    // The description is setupterm's, the terminal's modes the program's.
    static std::unique_ptr<DirectWriter> open(int fd, bool utf8, CellRenditions& renditions);

    void margins(const DisplayGeometry& geometry, attr_t attrs, short pair) override;
    void cells(const pc::ScreenView& view, const DisplayGeometry& geometry,
               CellDiff& diff) override;
    void finish(int visibility, int y, int x, bool changed) override;
    void show_lines(int rows, int columns, const std::vector<PlacedLine>& lines,
                    bool again) override;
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
    // Sends the cursor's visibility with the frame (where the terminal has
    // a sequence for it).
    void show_cursor(int visibility);
    // The program's screen entered, once since the terminal was opened or
    // handed back.
    void enter_screen();
    // The whole terminal cleared by `clear` in the rendition set, else
    // written over in blanks of it (then false).
    bool clear_whole(const std::string& clear);
    void flush();

    int fd_;
    CellRenditions& renditions_;
    bool newline_returns_ = false;  // the tty turns "\n" into CR LF
    bool erase_line_ok_ = false;    // "el" and "ech" clear in the background colour
    std::string cup_, el_, ech_, cuf_, sgr0_, csr_, ind_, indn_, ri_, rin_, home_;
    std::string border_sgr_;  // the margin's rendition
    // The program's screen is entered since the terminal was opened or
    // last handed back.
    bool screen_entered_ = false;
    std::string clear_;               // "clear" in the border colour, "" where it cannot be used
    std::string plain_clear_;         // "clear" in the terminal's own colours, "" none
    std::string smcup_;               // how the program's screen is entered
    std::string visibility_caps_[3];  // civis, cnorm, cvvis as curs_set takes them
    int visibility_sent_ = -1;        // the cursor's visibility sent, -1 unknown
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
