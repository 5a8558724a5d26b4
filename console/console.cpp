/*
 * Sets up the reader's ProgramState and drives display, cursor, beep and keyboard through the
 * platform pointer held in it. init_program_state must run first, since the other functions that
 * take the state reach the hardware through it. detect_adapter then picks the video segment and
 * text attribute, and hands over to colour_startup when the equipment word does not report
 * monochrome.
 */
#include "console/console.h"

namespace reader {

// Wipes the whole state before filling it, so a repeated call discards earlier settings. Only the
// addresses of platform and profile are kept, so both must outlive the state.
void init_program_state(ProgramState& s, pc::Platform& platform, const ProgramProfile& profile) {
    s = ProgramState{};
    s.platform = &platform;
    s.profile = &profile;
    s.scroll_step = profile.scroll_step;
    s.psp_segment = platform.dos_program_segment();
    s.text_buffer =
        platform.memory() + pc::linear(static_cast<uint16_t>(s.psp_segment + IMAGE_PARAGRAPHS), 0);
}

void detect_adapter(ProgramState& s) {
    if (s.profile->reads_memory_size) s.memory_kib = s.platform->int12_memory_size();
    s.adapter = AdapterKind::Mono;
    s.text_attr = 0x07;
    s.video_segment = pc::MONO_SEGMENT;
    uint16_t equipment = s.platform->int11_equipment();
    if ((equipment & pc::EQUIPMENT_VIDEO_MASK) == pc::EQUIPMENT_VIDEO_MONOCHROME) return;
    s.adapter = AdapterKind::Colour;
    s.video_segment = pc::COLOUR_SEGMENT;
    colour_startup(s);
}

void colour_startup(ProgramState& s) {
    blank_display(s);
    s.platform->int10_set_mode(0x03);
    // Read after the mode set and before unblank_display, which writes this value back to the
    // port.
    s.mode_control = s.platform->memory()[pc::BIOS_MODE_CONTROL_BYTE];
    unblank_display(s);
    s.fg_colour = 15;
    s.bg_colour = 0;
    compose_text_attr(s);
}

void compose_text_attr(ProgramState& s) {
    // Background goes in the high four bits: background 1 with foreground 14 gives 1 * 16 + 14 =
    // 0x1E.
    s.text_attr = static_cast<uint8_t>(s.bg_colour * 16 + s.fg_colour);
}

void blank_display(ProgramState& s) {
    while ((s.platform->port_in(pc::PORT_STATUS) & pc::STATUS_VERTICAL_RETRACE) == 0) {
    }
    s.platform->port_out(pc::PORT_MODE_CONTROL, 0x25);
}

void unblank_display(ProgramState& s) {
    s.platform->port_out(pc::PORT_MODE_CONTROL, s.mode_control);
}

void hide_cursor(ProgramState& s) {
    s.platform->int10_set_cursor_shape(0x20, 0x00);
}

void restore_cursor(ProgramState& s) {
    if (s.adapter == AdapterKind::Mono) {
        s.platform->int10_set_cursor_shape(0x0B, 0x0C);
    } else {
        s.platform->int10_set_cursor_shape(0x06, 0x07);
    }
}

void park_cursor(ProgramState& s) {
    s.platform->int10_set_cursor_position(0, 24, 0);
}

void beep(ProgramState& s) {
    s.platform->dos_display_string(s.beep_text);
}

KeyCode translate_key(const KeyMap& keys, pc::KeyPress press) {
    if (press.ascii != 0) {
        switch (press.ascii) {
            case 0x1B:
                return keys.esc;
            case '+':
                return keys.plus;
            case '-':
                return keys.minus;
            default:
                return KEY_NONE;
        }
    }
    // Scan codes 0x3B to 0x44 become key codes 1 to 10, without consulting the key map. A nonzero
    // character never gets this far.
    if (press.scan >= 0x3B && press.scan <= 0x44) return static_cast<KeyCode>(press.scan - 0x3A);
    switch (press.scan) {
        case 0x47:
            return keys.home;
        case 0x48:
            return keys.up;
        case 0x49:
            return keys.pgup;
        case 0x4F:
            return keys.end;
        case 0x50:
            return keys.down;
        case 0x51:
            return keys.pgdn;
        default:
            return KEY_NONE;
    }
}

void read_key(ProgramState& s) {
    // Cleared first, so a read that ends in an exception leaves no stale key behind.
    s.last_key = KEY_NONE;
    s.last_key = translate_key(s.profile->keys, s.platform->int16_read_key());
}

void apply_border_colour(ProgramState& s) {
    s.platform->int10_set_palette(0x00, s.border_colour);
}

}  // namespace reader
