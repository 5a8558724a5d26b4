#include "machine/machine.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace pc {

namespace {

constexpr uint8_t MODE_03_CONTROL = 0x29;    // 80x25 text, video on, blink
constexpr uint16_t COM_PARAGRAPHS = 0x1000;  // a .COM program gets a whole 64 KiB segment

uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// Parses one command-line word into the 16-byte FCB form that DOS puts at
// PSP:5Ch and PSP:6Ch (drive byte, 8 + 3 name). Words that are no file name
// give a blank name.
void parse_fcb_word(const std::string& word, uint8_t out[16]) {
    std::memset(out, 0, 16);
    std::memset(out + 1, ' ', 11);
    std::string rest = word;
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        out[0] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(rest[0])) - 'A' + 1);
        rest = rest.substr(2);
    }
    char name[11];
    if (!rest.empty() && host_name_to_fcb_name(rest, name)) std::memcpy(out + 1, name, 11);
}

}  // namespace

Machine::Machine(MachineConfig config, HostConsole& console)
    : config_(std::move(config)), console_(console) {
    // The firmware leaves a colour adapter in mode 03h, a monochrome one in
    // mode 07h, both with the screen blank.
    uint8_t* video = memory_.data() + linear(video_segment(), 0);
    for (int i = 0; i < 4000; i += 2) {
        video[i] = ' ';
        video[i + 1] = 0x07;
    }
    mode_control_ = config_.mono ? 0 : MODE_03_CONTROL;
    memory_[BIOS_MODE_CONTROL_BYTE] = mode_control_;
    if (config_.mono) {
        cursor_start_ = 0x0B;
        cursor_end_ = 0x0C;
    }
    uint16_t top = top_paragraph();
    block_paragraphs_ =
        top > memory_map::PSP_SEGMENT ? static_cast<uint16_t>(top - memory_map::PSP_SEGMENT) : 0;
    set_up_program_segment();
}

Machine::~Machine() {
    trace_.flush();
}

uint16_t Machine::top_paragraph() const {
    uint32_t top = static_cast<uint32_t>(config_.memory_kib) * 64u;
    return static_cast<uint16_t>(std::min<uint32_t>(top, 0xA000));
}

void Machine::set_up_program_segment() {
    uint8_t* env = memory_.data() + linear(memory_map::ENVIRONMENT_SEGMENT, 0);
    static const char environment[] = "COMSPEC=A:\\COMMAND.COM\0PATH=\0";
    std::memcpy(env, environment, sizeof environment);  // ends in the empty string

    uint8_t* psp = memory_.data() + linear(memory_map::PSP_SEGMENT, 0);
    psp[0] = 0xCD;  // INT 20h
    psp[1] = 0x20;
    put16(psp + 2, top_paragraph());
    put16(psp + psp::ENVIRONMENT_SEGMENT, memory_map::ENVIRONMENT_SEGMENT);

    std::string tail;
    for (const std::string& word : config_.command_tail) {
        tail += ' ';
        tail += word;
    }
    if (tail.size() > 126) tail.resize(126);
    psp[psp::COMMAND_TAIL] = static_cast<uint8_t>(tail.size());
    std::memcpy(psp + psp::COMMAND_TAIL + 1, tail.data(), tail.size());
    psp[psp::COMMAND_TAIL + 1 + tail.size()] = 0x0D;

    parse_fcb_word(config_.command_tail.size() > 0 ? config_.command_tail[0] : "",
                   psp + psp::FIRST_FCB);
    parse_fcb_word(config_.command_tail.size() > 1 ? config_.command_tail[1] : "",
                   psp + psp::SECOND_FCB);
}

ScreenView Machine::screen() const {
    ScreenView view;
    view.cells = video_cells();
    view.mono = config_.mono;
    view.lit = config_.mono || (mode_control_ & MODE_VIDEO_ENABLE) != 0;
    view.blink = config_.mono || (mode_control_ & 0x20) != 0;
    view.border = border_;
    view.cursor_start = cursor_start_;
    view.cursor_end = cursor_end_;
    view.cursor_row = cursor_row_;
    view.cursor_column = cursor_column_;
    return view;
}

const uint8_t* Machine::video_cells() const {
    return memory_.data() + linear(video_segment(), 0);
}

// ---- INT 10h

void Machine::int10_set_mode(uint8_t mode) {
    trace_.line("int10 00 mode=%02x", mode);
    apply_mode(mode);
}

void Machine::apply_mode(uint8_t mode) {
    (void)mode;                // every mode a program may set ends up as 80x25 text here
    if (config_.mono) return;  // a monochrome adapter has no colour modes
    uint8_t* video = memory_.data() + linear(COLOUR_SEGMENT, 0);
    for (int i = 0; i < 4000; i += 2) {
        video[i] = ' ';
        video[i + 1] = 0x07;
    }
    mode_control_ = MODE_03_CONTROL;
    memory_[BIOS_MODE_CONTROL_BYTE] = mode_control_;
    border_ = 0;
    cursor_start_ = 0x06;
    cursor_end_ = 0x07;
    cursor_row_ = 0;
    cursor_column_ = 0;
    notify_screen();
}

void Machine::int10_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    trace_.line("int10 01 start=%02x end=%02x", start_line, end_line);
    apply_cursor_shape(start_line, end_line);
}

void Machine::apply_cursor_shape(uint8_t start_line, uint8_t end_line) {
    cursor_start_ = start_line;
    cursor_end_ = end_line;
    notify_screen();
}

void Machine::int10_set_cursor_position(uint8_t page, uint8_t row, uint8_t column) {
    (void)page;
    trace_.line("int10 02 row=%u col=%u", row, column);
    apply_cursor_position(row, column);
}

void Machine::apply_cursor_position(uint8_t row, uint8_t column) {
    cursor_row_ = row;
    cursor_column_ = column;
    notify_screen();
}

void Machine::int10_set_palette(uint8_t palette_register, uint8_t colour) {
    (void)palette_register;
    trace_.line("int10 0b colour=%u", colour);
    apply_border(colour);
}

void Machine::apply_border(uint8_t colour) {
    if (config_.mono) return;
    border_ = colour & 0x0F;
    notify_screen();
}

uint16_t Machine::int11_equipment() {
    uint16_t word = config_.mono ? 0x0030 : 0x0020;
    if (config_.coprocessor) word |= 0x0002;
    trace_.line("int11 -> %04x", word);
    return word;
}

uint16_t Machine::int12_memory_size() {
    trace_.line("int12 -> %u", config_.memory_kib);
    return config_.memory_kib;
}

KeyPress Machine::int16_read_key() {
    trace_.flush();
    KeyPress key = console_.wait_key(screen());
    trace_.line("int16 -> ascii=%02x scan=%02x", key.ascii, key.scan);
    return key;
}

// ---- ports

void Machine::port_out(uint16_t port, uint8_t value) {
    trace_.line("out %x %02x", port, value);
    if (port == PORT_MODE_CONTROL) apply_mode_control(value);
}

void Machine::apply_mode_control(uint8_t value) {
    if (config_.mono) return;
    bool was_lit = (mode_control_ & MODE_VIDEO_ENABLE) != 0;
    mode_control_ = value;
    bool lit = (value & MODE_VIDEO_ENABLE) != 0;
    if (lit != was_lit) notify_screen();
}

uint8_t Machine::port_in(uint16_t port) {
    trace_.port_read(port);
    if (config_.mono || port != PORT_STATUS) return 0xFF;
    // A raster that goes round every 20 reads: the display is inactive on
    // every other read (horizontal retrace), and the last two reads of a
    // round are the vertical retrace.
    const uint8_t phase = raster_phase_;
    raster_phase_ = phase == 19 ? 0 : static_cast<uint8_t>(phase + 1);
    uint8_t value = (phase & 1) ? STATUS_DISPLAY_INACTIVE : 0;
    if (phase >= 18) value |= STATUS_VERTICAL_RETRACE | STATUS_DISPLAY_INACTIVE;
    return value;
}

// ---- DOS

void Machine::dos_display_string(const uint8_t* text) {
    trace_.line("int21 09");
    for (size_t i = 0; i < 0x10000 && text[i] != '$'; ++i) {
        if (text[i] == 0x07) console_.beep();
    }
}

Drive* Machine::drive_for_fcb_byte(uint8_t drive_byte, uint8_t& index) const {
    index = drive_byte == 0 ? config_.current_drive : static_cast<uint8_t>(drive_byte - 1);
    return drive(index);
}

Machine::OpenFile* Machine::open_file_of(const uint8_t* fcb) {
    // Our own bytes in the FCB's reserved area: a tag and the slot number.
    if (fcb[fcb::RESERVED] != 0xD5 || fcb[fcb::RESERVED + 1] >= open_files_.size()) return nullptr;
    OpenFile& open = open_files_[fcb[fcb::RESERVED + 1]];
    return open.used ? &open : nullptr;
}

uint8_t Machine::dos_open_file(uint8_t* fcb) {
    char name[12];
    std::memcpy(name, fcb + fcb::NAME, 11);
    name[11] = '\0';
    char quoted[64];
    quote_bytes(fcb + fcb::NAME, 11, quoted, sizeof quoted);
    uint8_t drive_byte = fcb[fcb::DRIVE];
    uint8_t index = 0;
    Drive* drive = drive_for_fcb_byte(drive_byte, index);
    uint8_t result = FCB_NOT_FOUND;
    DriveFile file;
    if (drive && drive->open(name, file)) {
        auto slot = std::find_if(open_files_.begin(), open_files_.end(),
                                 [](const OpenFile& f) { return !f.used; });
        if (slot == open_files_.end()) {
            drive->close(file);  // no free handle: DOS has no room for it
        } else {
            slot->used = true;
            slot->drive = drive;
            slot->file = file;
            fcb[fcb::DRIVE] = static_cast<uint8_t>(index + 1);
            put16(fcb + fcb::CURRENT_BLOCK, 0);
            put16(fcb + fcb::RECORD_SIZE, 128);
            put32(fcb + fcb::FILE_SIZE, file.size);
            put16(fcb + fcb::DATE, file.date);
            put16(fcb + fcb::TIME, file.time);
            std::memset(fcb + fcb::RESERVED, 0, 8);
            fcb[fcb::RESERVED] = 0xD5;
            fcb[fcb::RESERVED + 1] = static_cast<uint8_t>(slot - open_files_.begin());
            result = FCB_OK;
        }
    }
    trace_.line("int21 0f drive=%u name=\"%s\" -> %02x", drive_byte, quoted, result);
    return result;
}

uint8_t Machine::dos_close_file(uint8_t* fcb) {
    trace_.line("int21 10");
    OpenFile* open = open_file_of(fcb);
    if (!open) return FCB_NOT_FOUND;
    open->drive->close(open->file);
    *open = OpenFile{};
    fcb[fcb::RESERVED] = 0;
    return FCB_OK;
}

uint8_t Machine::dos_sequential_read(uint8_t* fcb) {
    uint8_t result = READ_END_OF_FILE;
    OpenFile* open = open_file_of(fcb);
    if (open && transfer_area_) {
        uint32_t record_size = get16(fcb + fcb::RECORD_SIZE);
        if (record_size == 0) record_size = 128;
        uint32_t block = get16(fcb + fcb::CURRENT_BLOCK);
        uint32_t record = fcb[fcb::CURRENT_RECORD] & 0x7F;
        uint64_t position = (static_cast<uint64_t>(block) * 128 + record) * record_size;
        size_t got = 0;
        if (position < open->file.size) {
            got = open->drive->read(open->file, static_cast<uint32_t>(position), transfer_area_,
                                    std::min<uint64_t>(record_size, open->file.size - position));
        }
        if (got > 0) {
            if (got < record_size) std::memset(transfer_area_ + got, 0, record_size - got);
            result = got < record_size ? READ_PARTIAL : READ_OK;
            ++record;
            if (record == 128) {
                record = 0;
                put16(fcb + fcb::CURRENT_BLOCK, block + 1);
            }
            fcb[fcb::CURRENT_RECORD] = static_cast<uint8_t>(record);
        }
    }
    trace_.line("int21 14 -> %02x", result);
    return result;
}

void Machine::dos_set_transfer_area(uint8_t* buffer) {
    trace_.line("int21 1a");
    transfer_area_ = buffer;
}

uint8_t Machine::dos_current_drive() {
    trace_.line("int21 19 -> %u", config_.current_drive);
    return config_.current_drive;
}

uint8_t Machine::dos_version() {
    uint8_t major = config_.dos_major >= 2 ? config_.dos_major : 0;
    trace_.line("int21 30 -> %u", major);
    return major;
}

DosResult Machine::dos_resize_memory(uint16_t segment, uint16_t paragraphs) {
    DosResult result;
    uint16_t top = top_paragraph();
    uint16_t largest =
        top > memory_map::PSP_SEGMENT ? static_cast<uint16_t>(top - memory_map::PSP_SEGMENT) : 0;
    if (segment != memory_map::PSP_SEGMENT) {
        result = {false, 9, 0};  // not a memory block of this program
    } else if (paragraphs > largest) {
        result = {false, DOS_ERROR_NOT_ENOUGH_MEMORY, largest};
    } else {
        block_paragraphs_ = paragraphs;
    }
    if (result.ok) {
        trace_.line("int21 4a size=%x -> ok", paragraphs);
    } else if (result.error == DOS_ERROR_NOT_ENOUGH_MEMORY) {
        trace_.line("int21 4a size=%x -> fail max=%x", paragraphs, result.max_paragraphs);
    } else {
        trace_.line("int21 4a size=%x -> fail error=%u", paragraphs, result.error);
    }
    return result;
}

DosResult Machine::dos_exec(const char* path, const uint8_t* parameter_block) {
    ExecRequest request;
    request.path.assign(path, strnlen(path, 128));
    request.environment_segment = get16(parameter_block);
    uint16_t tail_offset = get16(parameter_block + 2), tail_segment = get16(parameter_block + 4);
    uint16_t fcb1_offset = get16(parameter_block + 6), fcb1_segment = get16(parameter_block + 8);
    uint16_t fcb2_offset = get16(parameter_block + 10), fcb2_segment = get16(parameter_block + 12);
    // The far pointers may name any address; what lies past the end of the
    // address space reads as zeros.
    auto copy_from = [&](uint16_t segment, uint16_t offset, uint8_t* out, size_t n) {
        const uint32_t at = linear(segment, offset);
        for (size_t i = 0; i < n; ++i) out[i] = at + i < memory_.size() ? memory_[at + i] : 0;
    };
    uint8_t tail[129];
    copy_from(tail_segment, tail_offset, tail, sizeof tail);
    request.command_tail.assign(tail + 1, tail + 1 + std::min<uint8_t>(tail[0], 127));
    copy_from(fcb1_segment, fcb1_offset, request.first_fcb, 16);
    copy_from(fcb2_segment, fcb2_offset, request.second_fcb, 16);

    DosResult result;
    auto fail = [&](uint16_t code) { result = {false, code, 0}; };

    // "X:NAME.EXT" or a name on the current drive.
    std::string name = request.path;
    uint8_t index = config_.current_drive;
    if (name.size() >= 2 && name[1] == ':') {
        index = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(name[0])) - 'A');
        name = name.substr(2);
    }
    request.drive_letter = static_cast<char>('A' + (index < 26 ? index : 0));
    request.drive = drive(index);
    if (!request.drive || !host_name_to_fcb_name(name, request.fcb_name) ||
        !request.drive->open(request.fcb_name, request.file)) {
        request.drive = nullptr;
        fail(DOS_ERROR_FILE_NOT_FOUND);
    } else {
        // What the program needs: an .EXE its load image and minimum extra
        // paragraphs (from its header), a .COM a whole segment; both a PSP.
        uint8_t header[28]{};
        size_t got = request.drive->read(request.file, 0, header, sizeof header);
        request.exe = got >= 28 && ((header[0] == 'M' && header[1] == 'Z') ||
                                    (header[0] == 'Z' && header[1] == 'M'));
        uint32_t needed = 0;
        if (request.exe) {
            uint32_t pages = get16(header + 4), last = get16(header + 2);
            uint32_t image = pages * 512 - (last ? 512 - last : 0);
            uint32_t header_bytes = get16(header + 8) * 16u;
            uint32_t load = image > header_bytes ? image - header_bytes : 0;
            needed = 0x10 + (load + 15) / 16 + get16(header + 10);
        } else {
            needed = COM_PARAGRAPHS;
        }
        // DOS gives the program the memory from the end of the caller's
        // block to the top.
        uint32_t free_segment = memory_map::PSP_SEGMENT + block_paragraphs_;
        uint32_t top = top_paragraph();
        uint32_t free = top > free_segment ? top - free_segment : 0;
        request.needed_paragraphs = static_cast<uint16_t>(std::min<uint32_t>(needed, 0xFFFF));
        request.free_segment = static_cast<uint16_t>(std::min<uint32_t>(free_segment, 0xFFFF));
        request.free_paragraphs = static_cast<uint16_t>(free);
        if (needed > free) {
            fail(DOS_ERROR_NOT_ENOUGH_MEMORY);
        } else if (runner_) {
            trace_.flush();
            uint16_t code = runner_->run(*this, request);
            if (code != 0) fail(code);
        }
        request.drive->close(request.file);
    }

    char quoted_path[600], quoted_tail[600], name1[64], name2[64];
    quote_bytes(reinterpret_cast<const uint8_t*>(request.path.data()), request.path.size(),
                quoted_path, sizeof quoted_path);
    quote_bytes(request.command_tail.data(), request.command_tail.size(), quoted_tail,
                sizeof quoted_tail);
    quote_bytes(request.first_fcb + 1, 11, name1, sizeof name1);
    quote_bytes(request.second_fcb + 1, 11, name2, sizeof name2);
    char outcome[16];
    if (result.ok) {
        std::snprintf(outcome, sizeof outcome, "ok");
    } else {
        std::snprintf(outcome, sizeof outcome, "%x", result.error);
    }
    trace_.line(
        "int21 4b path=\"%s\" tail=\"%s\" env=%04x fcb1=%04x:%04x fcb2=%04x:%04x drive1=%u "
        "name1=\"%s\" drive2=%u name2=\"%s\" -> %s",
        quoted_path, quoted_tail, request.environment_segment, fcb1_segment, fcb1_offset,
        fcb2_segment, fcb2_offset, request.first_fcb[0], name1, request.second_fcb[0], name2,
        outcome);
    return result;
}

void Machine::dos_exit() {
    trace_.line("exit");
    trace_.flush();
    exited_ = true;
}

}  // namespace pc
