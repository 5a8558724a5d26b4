// DOS's program services: the version (30h), the memory block resize (4Ah),
// load and execute (4Bh), the return to DOS, and the reader's own program
// segment prefix and environment.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "machine/machine.h"
#include "machine/platform/bytes.h"

namespace pc {

namespace {

// At 16 bytes to a paragraph, 0x1000 paragraphs are 65536 bytes.
constexpr uint16_t COM_PARAGRAPHS = 0x1000;  // a .COM program gets a whole 64 KiB segment

// Parses one command-line word into the 16-byte FCB form that DOS puts at
// PSP:5Ch and PSP:6Ch (drive byte, 8 + 3 name). Words that are no file name
// give a blank name.
void parse_fcb_word(const std::string& word, uint8_t out[16]) {
    std::memset(out, 0, 16);
    std::memset(out + 1, ' ', 11);
    std::string rest = word;
    // A drive prefix is stored counting from 1, so "b:x.txt" gives 2. The byte stays 0 when no
    // drive is named, which DOS reads as the current drive.
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        out[0] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(rest[0])) - 'A' + 1);
        rest = rest.substr(2);
    }
    char name[11];
    // The conversion goes through a scratch buffer, so a rejected word leaves the blanks from
    // above in place. A drive byte already set is kept even then.
    if (!rest.empty() && host_name_to_fcb_name(rest, name)) std::memcpy(out + 1, name, 11);
}

}  // namespace

void Machine::set_up_program_segment() {
    uint8_t* env = memory_.data() + linear(memory_map::ENVIRONMENT_SEGMENT, 0);
    static const char environment[] = "COMSPEC=A:\\COMMAND.COM\0PATH=\0";
    // sizeof counts the zero that the compiler adds to the literal. That zero, right after the one
    // ending PATH=, is the empty string that closes the list. A string copy would stop after
    // COMSPEC.
    std::memcpy(env, environment, sizeof environment);  // ends in the empty string

    uint8_t* psp = memory_.data() + linear(memory_map::PSP_SEGMENT, 0);
    psp[0] = 0xCD;  // INT 20h
    psp[1] = 0x20;
    // The program reads the end of its memory from this word, so it has to agree with the limit
    // that dos_resize_memory and size_program work from.
    put16(psp + 2, top_paragraph());
    put16(psp + psp::ENVIRONMENT_SEGMENT, memory_map::ENVIRONMENT_SEGMENT);

    // Each word gets a blank in front, the first one included, because DOS programs expect the
    // tail to begin with the separator typed after the program name.
    std::string tail;
    for (const std::string& word : config_.command_tail) {
        tail += ' ';
        tail += word;
    }
    // With 126 characters the count byte, the text and the carriage return fill exactly 128 bytes,
    // the second half of the PSP. One more would push the return past its end.
    if (tail.size() > 126) tail.resize(126);
    psp[psp::COMMAND_TAIL] = static_cast<uint8_t>(tail.size());
    std::memcpy(psp + psp::COMMAND_TAIL + 1, tail.data(), tail.size());
    // The carriage return ends the text but is not part of the count byte.
    psp[psp::COMMAND_TAIL + 1 + tail.size()] = 0x0D;

    // A missing word is passed as an empty one, which gives drive 0 and a blank name.
    parse_fcb_word(config_.command_tail.size() > 0 ? config_.command_tail[0] : "",
                   psp + psp::FIRST_FCB);
    parse_fcb_word(config_.command_tail.size() > 1 ? config_.command_tail[1] : "",
                   psp + psp::SECOND_FCB);
}

// Majors below 2 are reported as 0, since DOS 1 did not have this call and programs take 0 to mean
// a version before 2.
uint8_t Machine::dos_version() {
    uint8_t major = config_.dos_major >= 2 ? config_.dos_major : 0;
    trace_.line("int21 30 -> %u", major);
    return major;
}

DosResult Machine::dos_resize_memory(uint16_t segment, uint16_t paragraphs) {
    DosResult result;
    uint16_t top = top_paragraph();
    // The test keeps the unsigned subtraction from wrapping to a huge size when the top lies at or
    // below the PSP.
    uint16_t largest =
        top > memory_map::PSP_SEGMENT ? static_cast<uint16_t>(top - memory_map::PSP_SEGMENT) : 0;
    if (segment != memory_map::PSP_SEGMENT) {
        result = {false, 9, 0};  // not a memory block of this program
    } else if (paragraphs > largest) {
        // The block keeps its old size here. The largest possible size goes back with the error,
        // so the caller can ask again with that.
        result = {false, DOS_ERROR_NOT_ENOUGH_MEMORY, largest};
    } else {
        // size_program takes the end of this block as the start of the memory for a child program.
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

// ---- 4Bh load and execute

DosResult Machine::dos_exec(const char* path, const uint8_t* parameter_block) {
    // The parameters are copied out of the caller's memory before anything runs, so the request
    // and its trace line keep the values as they were at the call.
    ExecRequest request = read_exec_parameters(path, parameter_block);
    DosResult result;
    if (!find_program(request)) {
        result = {false, DOS_ERROR_FILE_NOT_FOUND, 0};
    } else {
        size_program(request);
        if (request.needed_paragraphs > request.free_paragraphs) {
            result = {false, DOS_ERROR_NOT_ENOUGH_MEMORY, 0};
        } else {
            result = run_program(request);
        }
        // The file is closed on the refusal path too, and only after run_program, so that the
        // runner still has it open. When find_program fails there is nothing to close.
        request.drive->close(request.file);
    }
    log_exec(request, result);
    return result;
}

// The block is an environment segment followed by three far pointers, each with its offset before
// its segment, 14 bytes in all. The path ends at its zero or after 128 characters.
ExecRequest Machine::read_exec_parameters(const char* path, const uint8_t* parameter_block) const {
    ExecRequest request;
    request.path.assign(path, strnlen(path, 128));
    request.environment_segment = get16(parameter_block);
    const uint16_t tail_offset = get16(parameter_block + 2);
    const uint16_t tail_segment = get16(parameter_block + 4);
    request.first_fcb_offset = get16(parameter_block + 6);
    request.first_fcb_segment = get16(parameter_block + 8);
    request.second_fcb_offset = get16(parameter_block + 10);
    request.second_fcb_segment = get16(parameter_block + 12);
    // The far pointers may name any address; what lies past the end of the
    // address space reads as zeros.
    auto copy_from = [&](uint16_t segment, uint16_t offset, uint8_t* out, size_t n) {
        const uint32_t at = linear(segment, offset);
        for (size_t i = 0; i < n; ++i) out[i] = at + i < memory_.size() ? memory_[at + i] : 0;
    };
    uint8_t tail[129];
    copy_from(tail_segment, tail_offset, tail, sizeof tail);
    // The first byte is the count. It is capped at 127, so a count of 200 takes tail[1] to
    // tail[127] and stays inside the buffer.
    request.command_tail.assign(tail + 1, tail + 1 + std::min<uint8_t>(tail[0], 127));
    copy_from(request.first_fcb_segment, request.first_fcb_offset, request.first_fcb, 16);
    copy_from(request.second_fcb_segment, request.second_fcb_offset, request.second_fcb, 16);
    return request;
}

bool Machine::find_program(ExecRequest& request) const {
    // "X:NAME.EXT" or a name on the current drive.
    std::string name = request.path;
    uint8_t index = config_.current_drive;
    if (name.size() >= 2 && name[1] == ':') {
        index = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(name[0])) - 'A');
        name = name.substr(2);
    }
    // A prefix that is no letter wraps to a large index: "1:" gives 240. Such an index is shown as
    // drive A, while the lookup below still uses the index itself.
    request.drive_letter = static_cast<char>('A' + (index < 26 ? index : 0));
    request.drive = drive(index);
    if (!request.drive || !host_name_to_fcb_name(name, request.fcb_name) ||
        !request.drive->open(request.fcb_name, request.file)) {
        // The drive is cleared even if it exists and only the file is missing, so a drive that is
        // set means an open file that dos_exec must close.
        request.drive = nullptr;
        return false;
    }
    return true;
}

void Machine::size_program(ExecRequest& request) const {
    // What the program needs: an .EXE its load image and minimum extra
    // paragraphs (from its header), a .COM a whole segment; both a PSP.
    uint8_t header[28]{};
    size_t got = request.drive->read(request.file, 0, header, sizeof header);
    // Both byte orders of the signature count as an .EXE. A file shorter than the 28 header bytes
    // is treated as a .COM.
    request.exe = got >= 28 && ((header[0] == 'M' && header[1] == 'Z') ||
                                (header[0] == 'Z' && header[1] == 'M'));
    uint32_t needed = 0;
    if (request.exe) {
        uint32_t pages = get16(header + 4), last = get16(header + 2);
        // The last page may be partly used, with 0 meaning full. With 3 pages, 100 bytes in the
        // last and a 2 paragraph header, the image is 1536 - 412 = 1124 bytes and the load 1092.
        // That rounds up to 69 paragraphs, plus 16 for the PSP and the minimum extra.
        uint32_t image = pages * 512 - (last ? 512 - last : 0);
        uint32_t header_bytes = get16(header + 8) * 16u;
        uint32_t load = image > header_bytes ? image - header_bytes : 0;
        needed = 0x10 + (load + 15) / 16 + get16(header + 10);
    } else {
        needed = COM_PARAGRAPHS;
    }
    // DOS gives the program the memory from the end of the caller's block to
    // the top.
    uint32_t free_segment = memory_map::PSP_SEGMENT + block_paragraphs_;
    uint32_t top = top_paragraph();
    // A caller whose block still reaches the top leaves 0 free, and dos_exec then refuses the
    // program. It has to shrink its block with dos_resize_memory first.
    uint32_t free = top > free_segment ? top - free_segment : 0;
    // Capped rather than cut to 16 bits, since 0x10010 paragraphs would otherwise pass as 0x10.
    request.needed_paragraphs = static_cast<uint16_t>(std::min<uint32_t>(needed, 0xFFFF));
    request.free_segment = static_cast<uint16_t>(std::min<uint32_t>(free_segment, 0xFFFF));
    request.free_paragraphs = static_cast<uint16_t>(free);
}

DosResult Machine::run_program(const ExecRequest& request) {
    DosResult result;
    // Without a runner the call succeeds and nothing is run. The trace is flushed first so that
    // the lines so far are out before the other program starts.
    if (runner_) {
        trace_.flush();
        uint16_t code = runner_->run(*this, request);
        // A nonzero code from the runner becomes the DOS error the caller sees.
        if (code != 0) result = {false, code, 0};
    }
    return result;
}

void Machine::log_exec(const ExecRequest& request, const DosResult& result) {
    // Spares the quoting below when no trace is wanted.
    if (!trace_.enabled()) return;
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
        quoted_path, quoted_tail, request.environment_segment, request.first_fcb_segment,
        request.first_fcb_offset, request.second_fcb_segment, request.second_fcb_offset,
        request.first_fcb[0], name1, request.second_fcb[0], name2, outcome);
}

// This only sets a flag and returns, so stopping is up to the code that checks exited_. The flush
// gets the last trace lines out first.
void Machine::dos_exit() {
    trace_.line("exit");
    trace_.flush();
    exited_ = true;
}

}  // namespace pc
