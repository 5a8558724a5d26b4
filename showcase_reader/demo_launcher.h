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

// Stack pointer and stack segment as saved before each attempt.
struct SavedStack {
    uint16_t pointer = 0, segment = 0;
};

// Paragraphs of the text buffer the reader keeps through a run: 2,000 bytes,
// 25 lines of 80 characters, which hold the advertisement page on screen.
constexpr uint16_t KEPT_TEXT_PARAGRAPHS = 0x7D;

// The showcase reader's state record: the engine's fields, then the
// launcher's.
struct ShowcaseState : reader::ProgramState {
    // The parameter block of load and execute: environment segment, then
    // offset:segment of the command tail, the first and the second FCB.
    uint8_t exec_parameters[14] = {};
    SavedStack saved_stack;
    // psp_segment is the engine's field.
    DemoEntry demos[3] = {DEMO_TABLE[0], DEMO_TABLE[1], DEMO_TABLE[2]};
    uint8_t demo_blocked = 0;
    uint16_t environment_segment = 0;
    uint8_t demo_panel_shown = 0;
    DemoEntry* selected_demo = nullptr;  // one of demos[]
    ExecRetryState exec_state = EXEC_CURRENT_DRIVE;
    uint16_t saved_block_size = 0;
    // memory_kib is the engine's field.
    uint8_t coprocessor_present = 0;
};

void demo_menu(ShowcaseState& s);
void demo_panel(ShowcaseState& s);
void run_demo(ShowcaseState& s);
void handle_exec_error(ShowcaseState& s, uint16_t error);
void detect_coprocessor(ShowcaseState& s);

}  // namespace showcase_reader
