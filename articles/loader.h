// The article loader: reads the file a NameRecord names through the DOS
// file control block services, 80-byte record by record, and converts it
// into the text image of 80-character lines.
#pragma once

#include "console/program_state.h"

namespace reader {

void reset_loader(ProgramState& s);
void load_with_fallback(ProgramState& s, const NameRecord& record);
void load_file(ProgramState& s);
// The building blocks, each returning false once the image is full (a byte
// was to be stored at buffer_limit): the conversion then stops.
bool convert_record(ProgramState& s, uint16_t count = 80);
bool convert_byte(ProgramState& s);

// The programs' strategies of the end fill: the text image always ends with a
// whole screen of blanks, or its last window is filled up.
uint16_t fill_one_screen(const ProgramState& s);
uint16_t fill_to_whole_window(const ProgramState& s);
// The programs' strategies of the look on drive A (the FCB names drive A): load
// from it at once, or first check that the file is there and say that it
// is being retrieved.
void load_from_drive_a(ProgramState& s, const NameRecord& record);
void check_drive_a_then_load(ProgramState& s, const NameRecord& record);

}  // namespace reader
