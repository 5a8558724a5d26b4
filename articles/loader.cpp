#include "articles/loader.h"

#include <bit>
#include <cstring>

#include "console/console.h"
#include "machine/platform/bytes.h"
#include "panels/renderer.h"

namespace reader {

namespace {

constexpr uint8_t TAB = 0x09, LF = 0x0A, CR = 0x0D, CTRL_Z = 0x1A;
constexpr uint16_t SCREEN_FILL = pc::TEXT_CELLS;

void prepare_fcb(ProgramState& s, const NameRecord& record) {
    std::memcpy(s.fcb, record.bytes, 12);
    std::memset(s.fcb + 12, 0, pc::fcb::SIZE - 12);
}

// Bytes that are not stored as they stand.
constexpr struct SpecialBytes {
    bool table[256]{};
    constexpr SpecialBytes() { table[TAB] = table[LF] = table[CR] = table[CTRL_Z] = true; }
    constexpr bool operator[](uint8_t b) const { return table[b]; }
} SPECIAL{};

// How many of the first `limit` bytes come before the first special one;
// `readable` (at least `limit`) bytes may be looked at. Every special byte
// is below 20h: eight bytes at a time are looked at for one below 20h first.
uint16_t ordinary_run(const uint8_t* p, uint16_t readable, uint16_t limit) {
    uint16_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t BLANKS = 0x2020202020202020ull, HIGH = 0x8080808080808080ull;
        while (n < limit) {
            uint64_t w = BLANKS;  // a short last word is padded with blanks
            const uint16_t have = static_cast<uint16_t>(readable - n < 8 ? readable - n : 8);
            if (have == 8) {
                std::memcpy(&w, p + n, 8);
            } else {
                for (uint16_t k = 0; k < have; ++k) {
                    w &= ~(uint64_t{0xFF} << (8 * k));
                    w |= uint64_t{p[n + k]} << (8 * k);
                }
            }
            // The lowest flagged byte is the first below 20h (borrows only
            // flag bytes after it).
            const uint64_t below_blank = (w - BLANKS) & ~w & HIGH;
            if (below_blank == 0) {
                n = static_cast<uint16_t>(n + have);
                continue;
            }
            n = static_cast<uint16_t>(n + std::countr_zero(below_blank) / 8);
            if (n >= limit || SPECIAL[p[n]]) break;
            ++n;
        }
        return n < limit ? n : limit;
    }
    while (n < limit && !SPECIAL[p[n]]) ++n;
    return n;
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
    s.eof_seen = false;
    s.total_lines = 0;
    s.line_count = 0;
    s.attempt = 1;
}

namespace {

inline bool store_repeated(ProgramState& s, uint16_t n) {
    // Stored a line's worth at a time; the same bytes and counters as one
    // byte after the other.
    while (n > 0) {
        if (s.write_pos >= s.buffer_limit) return false;
        uint16_t chunk = static_cast<uint16_t>(s.line_width - s.column);
        if (chunk > n) chunk = n;
        const uint16_t room = static_cast<uint16_t>(s.buffer_limit - s.write_pos);
        if (chunk > room) chunk = room;
        std::memset(s.text_buffer + s.write_pos, s.current_char, chunk);
        s.write_pos = static_cast<uint16_t>(s.write_pos + chunk);
        s.column = static_cast<uint16_t>(s.column + chunk);
        n = static_cast<uint16_t>(n - chunk);
        if (s.column == s.line_width) {
            ++s.line_count;
            s.column = 0;
        }
    }
    return true;
}

inline bool convert_one(ProgramState& s) {
    switch (s.current_char) {
        case TAB:
            // To the next multiple of 8 (lines are 80 long, so columns and
            // positions are multiples of 8 together).
            s.current_char = ' ';
            return store_repeated(s, static_cast<uint16_t>(8 - s.write_pos % 8));
        case LF:
            s.current_char = ' ';
            return store_repeated(s, static_cast<uint16_t>(s.line_width - s.column));
        case CR:
            return true;
        case CTRL_Z: {
            s.total_lines = s.line_count;
            s.current_char = ' ';
            if (!store_repeated(s, s.profile->end_fill(s))) return false;
            s.eof_seen = true;
            return true;
        }
        default:
            return store_repeated(s, 1);
    }
}

}  // namespace

bool convert_byte(ProgramState& s) {
    return convert_one(s);
}

bool convert_record(ProgramState& s, uint16_t count) {
    // The counters are kept in locals while the record is converted (the
    // image may not be assumed apart from the record) and stored back at
    // every way out; the bytes and counters are those of one byte after the
    // other through convert_byte.
    const uint8_t* in = s.record_buffer;
    uint8_t* out = s.text_buffer;
    const uint16_t width = s.line_width, limit = s.buffer_limit;
    uint16_t pos = s.write_pos, col = s.column, lines = s.line_count;
    auto store_back = [&] {
        s.write_pos = pos;
        s.column = col;
        s.line_count = lines;
    };
    auto advance = [&](uint16_t n) {
        pos = static_cast<uint16_t>(pos + n);
        col = static_cast<uint16_t>(col + n);
        if (col == width) {
            ++lines;
            col = 0;
        }
    };
    uint16_t i = 0;
    while (i < count && !s.eof_seen) {
        const uint8_t c = in[i];
        if (!SPECIAL[c]) {
            const uint16_t left = static_cast<uint16_t>(count - i);
            uint16_t room = static_cast<uint16_t>(width - col);
            if (limit - pos < room) room = static_cast<uint16_t>(limit - pos);
            if (left < room) room = left;
            const uint16_t run = ordinary_run(in + i, left, room);
            if (run == 0) {  // the image is full
                store_back();
                return false;
            }
            std::memcpy(out + pos, in + i, run);
            s.current_char = in[i + run - 1];
            advance(run);
            i = static_cast<uint16_t>(i + run);
            continue;
        }
        ++i;
        if (c == CR) continue;
        if (c == LF || c == TAB) {
            // The rest of the line, or up to the next multiple of 8 (lines
            // are 80 long, so positions and columns are multiples of 8
            // together): never past the end of the line.
            const uint16_t n = static_cast<uint16_t>(c == LF ? width - col : 8 - pos % 8);
            s.current_char = ' ';
            if (limit - pos < n) {
                const uint16_t part = static_cast<uint16_t>(limit - pos);
                std::memset(out + pos, ' ', part);
                advance(part);
                store_back();
                return false;
            }
            std::memset(out + pos, ' ', n);
            advance(n);
            continue;
        }
        // The Ctrl-Z: its end fill.
        store_back();
        s.current_char = c;
        if (!convert_one(s)) return false;
        return true;
    }
    store_back();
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
        pc::put16(s.fcb + pc::fcb::CURRENT_BLOCK, 0);
        pc::put16(s.fcb + pc::fcb::RECORD_SIZE, 80);
        s.fcb[pc::fcb::CURRENT_RECORD] = 0;
        const uint32_t file_size = pc::get32(s.fcb + pc::fcb::FILE_SIZE);
        uint32_t records_read = 0;
        while (!s.eof_seen) {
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
                if (room && !s.eof_seen) room = end_text(s);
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

uint16_t fill_one_screen(const ProgramState&) {
    return SCREEN_FILL;
}

uint16_t fill_to_whole_window(const ProgramState& s) {
    const uint16_t r = static_cast<uint16_t>(s.line_count % s.window_lines);
    return r == 0 ? 0 : static_cast<uint16_t>((s.window_lines - r) * s.line_width);
}

void load_from_drive_a(ProgramState& s, const NameRecord&) {
    load_file(s);
}

void check_drive_a_then_load(ProgramState& s, const NameRecord& record) {
    const uint8_t found = s.platform->dos_open_file(s.fcb);
    s.platform->dos_close_file(s.fcb);
    if (found == pc::FCB_NOT_FOUND) {
        s.load_status = LOAD_NOT_FOUND;
        return;
    }
    show_prompt(s, s.profile->prompts.retrieving);
    prepare_fcb(s, record);
    s.fcb[pc::fcb::DRIVE] = 1;
    load_file(s);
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
    tell_on_prompt_line(s, prompts.read_drive_a);
    s.profile->look_on_drive_a(s, record);
    if (s.load_status != LOAD_NOT_FOUND) return;
    s.attempt = 3;
    tell_on_prompt_line(s, prompts.not_found);
    s.load_status = LOAD_NOT_FOUND;
}

}  // namespace reader
