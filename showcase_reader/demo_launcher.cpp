/*
 * Runs the DEMOS panel and the demonstration programs behind it. demo_menu turns a key into a
 * demo, demo_panel loads and shows its advertisement and waits for F1 or Esc, and run_demo frees
 * memory, starts the program and takes the memory back. handle_exec_error steers the attempts
 * through exec_state and the drive letter. They share ShowcaseState, whose selected_demo must be
 * set before demo_panel is called.
 */
#include "showcase_reader/demo_launcher.h"

#include "articles/loader.h"
#include "articles/viewer.h"
#include "console/console.h"
#include "machine/platform/bytes.h"
#include "panels/panel_chain.h"
#include "panels/renderer.h"

namespace showcase_reader {

namespace {

using namespace reader;

void set_drive_letter(ShowcaseState& s, char letter) {
    s.selected_demo->program_path[0] = letter;
}

char current_drive_letter(ShowcaseState& s) {
    return static_cast<char>('A' + s.platform->dos_current_drive());
}

// Segment of the text buffer, which follows the reader's load image.
uint16_t text_buffer_segment(ShowcaseState& s) {
    // The division drops any remainder, so the buffer has to start on a 16-byte boundary: offset
    // 0x12340 gives segment 0x1234.
    return static_cast<uint16_t>((s.text_buffer - s.platform->memory()) / 16);
}

bool requirement_met(ShowcaseState& s) {
    switch (s.selected_demo->requirement) {
        case NEEDS_NOTHING:
            return true;
        case NEEDS_COLOUR:
            return s.adapter == AdapterKind::Colour;
        case NEEDS_COLOUR_AND_COPROCESSOR:
            if (s.adapter != AdapterKind::Colour) return false;
            detect_coprocessor(s);
            return s.coprocessor_present;
    }
    return false;
}

}  // namespace

void detect_coprocessor(ShowcaseState& s) {
    s.coprocessor_present = (s.platform->int11_equipment() & pc::EQUIPMENT_COPROCESSOR) != 0;
}

void demo_menu(ShowcaseState& s) {
    select_panel(s, TITLE_DEMOS, BODY_DEMOS);
    draw(s);
    for (;;) {
        read_key(s);
        const reader::MenuEntry* demo = DEMOS_MENU.find(s.last_key);
        if (demo) {
            // The entry's place in the menu is also the demo's index: F2 is entries + 1 and so
            // demos[1]. The pointer is to the state's copy, whose drive letter may be rewritten.
            s.selected_demo = &s.demos[demo - DEMOS_MENU.entries];
            s.demo_panel_shown = true;
            demo_panel(s);
            if (!s.demo_panel_shown) continue;  // the DEMOS panel is still on screen
            reset_view_window(s);
            select_panel(s, TITLE_DEMOS, BODY_DEMOS);
            s.draw_op = DRAW_FULL_PANEL;
            s.viewer_active = false;
            draw(s);
        } else if (s.last_key == KEY_ESC) {
            return;
        }
    }
}

void demo_panel(ShowcaseState& s) {
    s.load_status = LOAD_OK;
    reset_loader(s);
    show_prompt(s, PROMPT_RETRIEVING);
    load_with_fallback(s, s.selected_demo->ad_record);
    if (s.load_status != LOAD_OK) {
        s.demo_panel_shown = false;
        show_prompt(s, PROMPT_ADVANCE_BACK);
    } else {
        const uint8_t major = s.platform->dos_version();
        s.prompt_index = PROMPT_RUN_DEMO;
        s.demo_blocked = false;
        // DOS before 2.0 answers 0 here and cannot run one program from another, so F1 is ignored,
        // but the advertisement is still shown.
        if (major == 0) {
            s.demo_blocked = true;
            s.prompt_index = PROMPT_DEMO_PANEL;
        }
        // Always the demo chosen on the DEMOS panel, whatever key answered
        // the loader's prompts.
        if (!s.demo_blocked && !requirement_met(s)) {
            s.demo_blocked = true;
            s.prompt_index = PROMPT_DEMO_PANEL;
        }
        // The prompt is drawn while viewer_active is still false, so a colour display is blanked
        // for it; the page follows with the flag set and no blanking.
        redraw_prompt_box(s);
        s.draw_op = DRAW_PROMPT;
        draw(s);
        s.viewer_active = true;
        s.draw_op = DRAW_PAGE;
        draw(s);
        for (;;) {
            read_key(s);
            if (s.last_key == KEY_ESC) break;
            if (s.demo_blocked || s.last_key != KEY_RUN_DEMO) continue;

            show_prompt(s, PROMPT_RETRIEVING_DEMO);
            // An earlier run may have left drive A in the path, so each run starts again from the
            // current drive.
            set_drive_letter(s, current_drive_letter(s));
            s.viewer_active = false;
            run_demo(s);
            s.draw_op = s.adapter == AdapterKind::Colour ? REDRAW_AFTER_DEMO_COLOUR
                                                         : REDRAW_AFTER_DEMO_MONO;
            draw(s);
        }
    }
    reset_loader(s);
    s.viewer_active = false;
}

void run_demo(ShowcaseState& s) {
    pc::Platform& dos = *s.platform;
    s.exec_state = EXEC_CURRENT_DRIVE;

    // The largest size the block can have, to take it back after the run.
    const pc::DosResult largest = dos.dos_resize_memory(s.psp_segment, 0xFFFF);
    s.saved_block_size = largest.ok ? 0xFFFF : largest.max_paragraphs;
    // Keep the program and the first 2,000 bytes of the text buffer.
    const uint16_t cut =
        static_cast<uint16_t>(text_buffer_segment(s) - s.psp_segment + KEPT_TEXT_PARAGRAPHS);
    // Frees everything above the cut for the demo. With the PSP at 0x1000, the buffer at 0x3000
    // and 2,000 / 16 = 125 paragraphs kept, the block shrinks to 0x207D.
    dos.dos_resize_memory(s.psp_segment, cut);

    // The EXEC parameter block: the environment segment, then three far pointers, each offset
    // first, to the command tail and the two FCBs in the reader's own PSP.
    pc::put16(s.exec_parameters + 0, s.environment_segment);
    pc::put16(s.exec_parameters + 2, pc::psp::COMMAND_TAIL);
    pc::put16(s.exec_parameters + 4, s.psp_segment);
    pc::put16(s.exec_parameters + 6, pc::psp::FIRST_FCB);
    pc::put16(s.exec_parameters + 8, s.psp_segment);
    pc::put16(s.exec_parameters + 10, pc::psp::SECOND_FCB);
    pc::put16(s.exec_parameters + 12, s.psp_segment);

    for (;;) {
        // The service keeps neither stack nor data segment; here the host
        // keeps both, and nothing needs to be set up again after the call.
        const pc::DosResult result = dos.dos_exec(s.selected_demo->program_path, s.exec_parameters);
        if (result.ok) break;
        handle_exec_error(s, result.error);
        if (s.exec_state == EXEC_GIVE_UP) break;
    }

    hide_cursor(s);
    park_cursor(s);
    // An error prompt may have replaced this one, and the redraw that follows shows prompt_index.
    s.prompt_index = PROMPT_RUN_DEMO;
    dos.dos_resize_memory(s.psp_segment, s.saved_block_size);
}

void redraw_after_demo_colour(reader::ProgramState& s) {
    blank_display(s);
    s.platform->int10_set_mode(0x03);
    // Setting the mode lights the display again and resets the border, hence the second blanking
    // and the border call further down.
    blank_display(s);
    hide_cursor(s);
    park_cursor(s);
    clear_screen(s);
    redraw_prompt_box(s);
    draw_prompt_line(s);
    apply_border_colour(s);
    copy_page(s);
}

void redraw_after_demo_mono(reader::ProgramState& s) {
    hide_cursor(s);
    park_cursor(s);
    clear_screen(s);
    copy_page(s);
    redraw_prompt_box(s);
    draw_prompt_line(s);
}

// A missing file is tried on the current drive, then on A, then given up, with a message each
// time. On too little memory, the machine's size decides: PCFORTH needs 96, so 64 gives up, while
// 128 asks for the COMMAND.COM disk and retries on A.
void handle_exec_error(ShowcaseState& s, uint16_t error) {
    if (error == pc::DOS_ERROR_FILE_NOT_FOUND) {
        switch (s.exec_state) {
            case EXEC_CURRENT_DRIVE:
                tell_on_prompt_line(s, PROMPT_DEMO_READ_DRIVE_A);
                set_drive_letter(s, 'A');
                s.exec_state = EXEC_DRIVE_A;
                return;
            case EXEC_DRIVE_A:
                tell_on_prompt_line(s, PROMPT_DEMO_NOT_FOUND);
                s.exec_state = EXEC_GIVE_UP;
                return;
            // Asks for the MGDX disk and starts over from the current drive, so a file still
            // missing goes through the usual two attempts.
            case EXEC_COMMAND_DISK:
                tell_on_prompt_line(s, PROMPT_MAGAZINE_DISK);
                set_drive_letter(s, current_drive_letter(s));
                s.exec_state = EXEC_CURRENT_DRIVE;
                return;
            case EXEC_GIVE_UP:
                return;
        }
        return;
    }
    if (error == pc::DOS_ERROR_NOT_ENOUGH_MEMORY) {
        if (s.memory_kib < s.selected_demo->needed_kib) {
            tell_on_prompt_line(s, PROMPT_NO_MEMORY);
            s.exec_state = EXEC_GIVE_UP;
        } else {
            tell_on_prompt_line(s, PROMPT_COMMAND_DISK);
            set_drive_letter(s, 'A');
            s.exec_state = EXEC_COMMAND_DISK;
        }
        return;
    }
    // Anything else (access denied, a damaged program file, a bad
    // environment, or a host runner that could not start the program and
    // has told the user so itself): no further attempt.
    s.exec_state = EXEC_GIVE_UP;
}

}  // namespace showcase_reader
