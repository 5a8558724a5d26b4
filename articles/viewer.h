// The article viewer: a window of 22 lines of the text image on rows 0..21.
#pragma once

#include "console/program_state.h"

namespace reader {

// Loads the record's file and shows it until Esc.
void view_article(ProgramState& s, const NameRecord& record);
// The article reader's way in: entry last_key - 1 of a table.
void view_article(ProgramState& s, const NameRecord* table);
void reset_view_window(ProgramState& s);
void copy_page(ProgramState& s);
void scroll_back(ProgramState& s);
void scroll_forward(ProgramState& s);
// The End key's window.
void scroll_to_end(ProgramState& s);

// The programs' scroll rules: the article reader's strategy keeps the
// text's last lines in view; the page-wise one moves by whole windows
// within the text.
extern const ScrollRule SCROLL_KEEPING_LAST_LINES;
extern const ScrollRule SCROLL_BY_WHOLE_WINDOWS;

}  // namespace reader
