#include "articles/loader.h"

#include <cstring>

#include "console/console.h"
#include "panels/renderer.h"

namespace reader {

namespace {

constexpr uint8_t TAB = 0x09, LF = 0x0A, CR = 0x0D, CTRL_Z = 0x1A;
constexpr uint16_t ARTICLE_END_FILL = 2000;

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void prepare_fcb(ProgramState& s, const NameRecord& record) {
    std::memcpy(s.fcb, record.bytes, 12);
    std::memset(s.fcb + 12, 0, pc::fcb::SIZE - 12);
}

void wait_for_key_after(ProgramState& s, uint16_t prompt) {
    show_prompt(s, prompt);
    beep(s);
    read_key(s);
}

// The text ends here as it would at a Ctrl-Z: for a file that has none.
bool end_text(ProgramState& s) {
    s.current_char = CTRL_Z;
    return convert_byte(s);
}

}  // namespace

void reset_loader(ProgramState& s) {
    s.column = 0;
    s.write_pos = 0;
    s.eof_seen = 0;
    s.total_lines = 0;
    s.line_count = 0;
    s.attempt = 1;
}

bool store_run(ProgramState& s, uint16_t n) {
    for (uint16_t i = 0; i < n; ++i) {
        if (s.write_pos >= s.buffer_limit) return false;
        s.text_buffer[s.write_pos] = s.current_char;
        ++s.write_pos;
        ++s.column;
        if (s.column == s.line_width) {
            ++s.line_count;
            s.column = 0;
        }
    }
    return true;
}

bool convert_byte(ProgramState& s) {
    switch (s.current_char) {
        case TAB:
            s.current_char = ' ';
            do {
                if (!store_run(s, 1)) return false;
            } while (s.write_pos % 8 != 0);
            return true;
        case LF:
            s.current_char = ' ';
            return store_run(s, static_cast<uint16_t>(s.line_width - s.column));
        case CR: return true;
        case CTRL_Z: {
            s.total_lines = s.line_count;
            s.current_char = ' ';
            uint16_t fill = ARTICLE_END_FILL;
            if (s.profile->kind == ReaderKind::Showcase) {
                uint16_t r = static_cast<uint16_t>(s.line_count % s.window_lines);
                fill = r == 0 ? 0 : static_cast<uint16_t>((s.window_lines - r) * s.line_width);
            }
            if (!store_run(s, fill)) return false;
            s.eof_seen = 1;
            return true;
        }
        default: return store_run(s, 1);
    }
}

bool convert_record(ProgramState& s, uint16_t count) {
    for (uint16_t i = 0; i < count && s.eof_seen == 0; ++i) {
        s.current_char = s.record_buffer[i];
        if (!convert_byte(s)) return false;
    }
    return true;
}

void load_file(ProgramState& s) {
    pc::Platform& dos = *s.platform;
    s.text_buffer =
        dos.memory() + pc::linear(static_cast<uint16_t>(s.psp_segment + IMAGE_PARAGRAPHS), 0);
    s.load_status = LOAD_OK;
    dos.dos_set_transfer_area(s.record_buffer);
    if (dos.dos_open_file(s.fcb) == pc::FCB_NOT_FOUND) {
        s.load_status = LOAD_NOT_FOUND;
    } else {
        put16(s.fcb + pc::fcb::CURRENT_BLOCK, 0);
        put16(s.fcb + pc::fcb::RECORD_SIZE, 80);
        s.fcb[pc::fcb::CURRENT_RECORD] = 0;
        const uint32_t file_size = get32(s.fcb + pc::fcb::FILE_SIZE);
        uint32_t records_read = 0;
        while (s.eof_seen == 0) {
            uint8_t result = dos.dos_sequential_read(s.fcb);
            if (s.write_pos >= s.buffer_limit) {
                s.load_status = LOAD_TOO_LARGE;
                break;
            }
            bool room = true;
            if (result == pc::READ_OK) {
                room = convert_record(s);
            } else {
                // The end of a file that has no Ctrl-Z: the real bytes of a
                // last partial record, then the end of the text. The zeros
                // that pad the record are no part of the file.
                if (result == pc::READ_PARTIAL) {
                    uint32_t done = records_read * 80;
                    uint32_t left = file_size > done ? file_size - done : 0;
                    room = convert_record(s, static_cast<uint16_t>(left < 80 ? left : 80));
                }
                if (room && s.eof_seen == 0) room = end_text(s);
            }
            ++records_read;
            if (!room) {
                s.load_status = LOAD_TOO_LARGE;
                break;
            }
        }
    }
    dos.dos_close_file(s.fcb);
}

void load_with_fallback(ProgramState& s, const NameRecord& record) {
    const PromptNumbers& prompts = s.profile->prompts;
    s.load_status = LOAD_OK;
    s.attempt = 1;
    prepare_fcb(s, record);
    load_file(s);
    if (s.load_status != LOAD_NOT_FOUND) return;

    s.attempt = 2;
    prepare_fcb(s, record);
    s.fcb[pc::fcb::DRIVE] = 1;
    wait_for_key_after(s, prompts.read_drive_a);
    if (s.profile->kind == ReaderKind::Article) {
        uint8_t found = s.platform->dos_open_file(s.fcb);
        s.platform->dos_close_file(s.fcb);
        if (found != pc::FCB_NOT_FOUND) {
            show_prompt(s, prompts.retrieving);
            prepare_fcb(s, record);
            s.fcb[pc::fcb::DRIVE] = 1;
            load_file(s);
            if (s.load_status != LOAD_NOT_FOUND) return;
        }
    } else {
        load_file(s);
        if (s.load_status != LOAD_NOT_FOUND) return;
    }
    s.attempt = 3;
    wait_for_key_after(s, prompts.not_found);
    s.load_status = LOAD_NOT_FOUND;
}

}  // namespace reader
