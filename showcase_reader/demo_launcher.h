// The demo launcher: the DEMOS panel, one demo's panel with its
// advertisement, and the run of a demonstration program through DOS load
// and execute, with the retries when DOS cannot find it or has too little
// memory for it.
#pragma once

#include <cstdint>

#include "console/program_state.h"
#include "showcase_reader/content.h"

namespace showcase_reader {

// The state of one run of a demo.
enum ExecRetryState : uint8_t {
    EXEC_CURRENT_DRIVE = 0,
    EXEC_DRIVE_A = 1,
    EXEC_COMMAND_DISK = 2,
    EXEC_GIVE_UP = 4,
};

// Paragraphs of the text buffer the reader keeps through a run: 2,000 bytes,
// 25 lines of 80 characters, which hold the advertisement page on screen.
// Before a run the launcher cuts its block (function 4Ah) to its load image
// and these: 0400h + 7Dh = 047Dh paragraphs. At 640 KiB (a block of 9A00h
// paragraphs) that leaves 9583h paragraphs (598 KiB) from 0A7Dh for a demo;
// at 96 KiB 0D83h paragraphs (54 KiB), less than the 64 KiB a .COM program
// needs; at 64 KiB (a block of 0A00h) 0583h paragraphs (22 KiB), too little
// for any of the sample demos.
constexpr uint16_t KEPT_TEXT_PARAGRAPHS = 0x7D;

// The showcase reader's state record: the engine's fields, then the
// launcher's.
struct ShowcaseState : reader::ProgramState {
    // The parameter block of load and execute: environment segment, then
    // offset:segment of the command tail, the first and the second FCB.
    uint8_t exec_parameters[14] = {};
    // psp_segment is the engine's field.
    DemoEntry demos[3] = {DEMO_TABLE[0], DEMO_TABLE[1], DEMO_TABLE[2]};
    bool demo_blocked = false;
    uint16_t environment_segment = 0;
    bool demo_panel_shown = false;
    DemoEntry* selected_demo = nullptr;  // one of demos[]
    ExecRetryState exec_state = EXEC_CURRENT_DRIVE;
    uint16_t saved_block_size = 0;
    // memory_kib is the engine's field.
    bool coprocessor_present = false;
};

void demo_menu(ShowcaseState& s);
void demo_panel(ShowcaseState& s);
void run_demo(ShowcaseState& s);
void handle_exec_error(ShowcaseState& s, uint16_t error);
void detect_coprocessor(ShowcaseState& s);
// Draw operations REDRAW_AFTER_DEMO_COLOUR and REDRAW_AFTER_DEMO_MONO: the
// screen rebuilt after a demo from the page kept in the text buffer.
void redraw_after_demo_colour(reader::ProgramState& s);
void redraw_after_demo_mono(reader::ProgramState& s);

}  // namespace showcase_reader
