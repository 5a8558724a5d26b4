// The program state record: one per program, holding every field of the
// console, the panel renderer, the loader and the viewer. The readers differ
// only in their ProgramProfile: data (key numbers, prompt numbers, scroll
// step, content) and the strategies of a few of the engine's steps that
// each program chooses (the end fill, the scroll rule, the look on drive A,
// the draw operations past the panel's own).
#pragma once

#include <cstdint>

#include "machine/platform/platform.h"

namespace reader {

enum class AdapterKind : uint8_t { Mono = 0, Colour = 1 };

using KeyCode = uint8_t;
constexpr KeyCode KEY_F1 = 1;
constexpr KeyCode KEY_F2 = 2;
constexpr KeyCode KEY_F3 = 3;
constexpr KeyCode KEY_F4 = 4;
constexpr KeyCode KEY_F5 = 5;
constexpr KeyCode KEY_F6 = 6;
constexpr KeyCode KEY_F7 = 7;
constexpr KeyCode KEY_F8 = 8;
constexpr KeyCode KEY_F9 = 9;
constexpr KeyCode KEY_F10 = 10;
constexpr KeyCode KEY_NONE = 0xFF;

// The codes of the keys other than F1..F10; KEY_NONE for a key the program
// does not produce.
struct KeyMap {
    KeyCode pgup, pgdn, up, down, home, end, plus, minus, esc;
};

// The program's numbers (prompt_index values) of the prompts the shared
// engine shows.
struct PromptNumbers {
    uint16_t advance_back, advance_exit, too_large, read_drive_a, retrieving, view_keys, not_found,
        no_colour;
};

enum DrawOp : uint16_t {
    DRAW_CLEAR = 0,
    DRAW_FULL_PANEL = 1,
    DRAW_PANEL = 2,
    DRAW_PROMPT = 3,
    DRAW_FRAME = 4,
    DRAW_PAGE = 5,
    SCROLL_BACK = 6,
    SCROLL_FORWARD = 7,
    REDRAW_AFTER_DEMO_COLOUR = 8,
    REDRAW_AFTER_DEMO_MONO = 9,
};

enum LoadStatus : uint8_t { LOAD_OK = 0, LOAD_NOT_FOUND = 1, LOAD_TOO_LARGE = 2 };

// 12 bytes: drive, 8-character name, 3-character extension; the first 12
// bytes of a file control block.
struct NameRecord {
    uint8_t bytes[12];
};
static_assert(sizeof(NameRecord) == 12);

struct ContentTables;

struct ProgramState;

// One step of the engine, in the strategy a program chose for it.
using Step = void (*)(ProgramState&);

// A file on the current drive was not found: look for it on drive A after
// the user's key. Leaves load_status LOAD_NOT_FOUND when it is not there.
using DriveAStep = void (*)(ProgramState&, const NameRecord&);

// Blanks stored after the text's last line at its end, in characters.
using EndFill = uint16_t (*)(const ProgramState&);

// How the viewer moves on by scroll_step (PgDn and the like), and where the
// End key puts the window.
struct ScrollRule {
    Step forward;
    Step to_end;
};

struct ProgramProfile {
    KeyMap keys;
    PromptNumbers prompts;
    uint16_t scroll_step;  // 11 (half windows) or 22 (whole windows)
    uint16_t colour_title, colour_body;
    const ContentTables* content;
    // Whether the program asks for the memory size (INT 12h) at start-up,
    // before the adapter is detected.
    bool reads_memory_size;
    DriveAStep look_on_drive_a;
    EndFill end_fill;
    const ScrollRule* scroll_rule;
    // The draw operations from DRAW_PAGE on, by number; a number past the
    // table draws nothing.
    const Step* draw_operations;
    uint16_t draw_operation_count;
};

// The reader's load image, from its program segment prefix to the end of
// its stack, in paragraphs; the 64 KiB text buffer follows it.
constexpr uint16_t IMAGE_PARAGRAPHS = 0x0400;

struct ProgramState {
    pc::Platform* platform = nullptr;
    const ProgramProfile* profile = nullptr;

    // Console.
    uint8_t text_attr = 0x07;
    uint8_t prompt_attr = 0x0F;
    uint8_t border_colour = 0;
    uint8_t beep_text[2] = {0x07, '$'};
    uint8_t fg_colour = 7;
    uint8_t bg_colour = 0;
    AdapterKind adapter = AdapterKind::Mono;
    uint8_t mode_control = 0;
    uint16_t video_segment = pc::MONO_SEGMENT;
    KeyCode last_key = 0;

    // Panel renderer.
    uint16_t title_index = 0;
    uint16_t prompt_index = 0;
    uint16_t body_index = 0;
    uint16_t draw_op = 0;
    bool viewer_active = false;

    // Loader.
    uint8_t current_char = 0;
    bool eof_seen = false;
    uint16_t total_lines = 0;
    uint16_t line_count = 0;
    uint8_t fcb[pc::fcb::SIZE] = {};
    uint8_t record_buffer[80] = {};
    uint8_t* text_buffer = nullptr;
    uint16_t write_pos = 0;
    uint16_t column = 0;
    uint16_t buffer_limit = 65535;
    uint16_t name_record_size = 12;
    uint8_t attempt = 1;
    LoadStatus load_status = LOAD_OK;

    // View window.
    uint16_t window_lines = 22;
    uint16_t scroll_step = 11;
    uint16_t top_line = 1;
    uint16_t line_width = 80;

    // Memory size in KiB, read at start-up where the profile says so (for a
    // demo launcher).
    uint16_t memory_kib = 0;
    // Segment of the program segment prefix.
    uint16_t psp_segment = 0;
};

// Sets up a fresh record for a program on a machine.
void init_program_state(ProgramState& s, pc::Platform& platform, const ProgramProfile& profile);

// The text screen in video memory.
inline uint8_t* screen_cells(ProgramState& s) {
    return s.platform->memory() + pc::linear(s.video_segment, 0);
}

}  // namespace reader
