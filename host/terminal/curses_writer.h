// The display's writer through ncurses: cells go into stdscr, as wide
// characters on a UTF-8 terminal and as ASCII or line-drawing characters
// otherwise, and ncurses sends what changed.
#pragma once

#include <cstdint>

#include "host/terminal/cell_renditions.h"
#include "host/terminal/display_writer.h"
#include "host/terminal/screen_style.h"

namespace host {

class CursesWriter final : public DisplayWriter {
  public:
    CursesWriter(CellRenditions& renditions, bool utf8);

    void margins(const DisplayGeometry& geometry, attr_t attrs, short pair) override;
    void cells(const pc::ScreenView& view, const DisplayGeometry& geometry,
               CellDiff& diff) override;
    void finish(int visibility, int y, int x, bool changed) override;
    void show_lines(int rows, int columns, const std::vector<PlacedLine>& lines,
                    bool again) override;
    void resized(int rows, int columns) override { resize_term(rows, columns); }

  private:
    void wide_cell(cchar_t& cell, uint8_t character, const Rendition& r);
    void put_cell(int y, int x, uint8_t character, uint8_t attribute, const pc::ScreenView& view);
    void put_cells(int y, int x0, const uint8_t* cells, int from, int to,
                   const pc::ScreenView& view);
    static chtype line_char(const AsciiGlyph& glyph);

    CellRenditions& renditions_;
    bool utf8_;
    wchar_t glyphs_[256] = {};
    bool single_column_[256] = {};
};

}  // namespace host
