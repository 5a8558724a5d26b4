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
bool store_run(ProgramState& s, uint16_t n);

}  // namespace reader
