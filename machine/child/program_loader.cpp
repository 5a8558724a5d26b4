/*
 * Turns the bytes of a program file into a child ready to run in the machine's memory.
 * load_program first checks the space, then takes the .COM or the MZ route by the file's
 * signature, and both call build_psp once the block size is known. In the MZ route the header and
 * the whole relocation table are checked before the first byte of memory is written, an order the
 * error returns depend on. The starting registers go back to the caller in LoadedProgram.
 */
#include "machine/child/program_loader.h"

#include <algorithm>
#include <cstring>

#include "machine/platform/bytes.h"
#include "machine/platform/platform.h"

namespace pc {

namespace {

constexpr uint16_t PSP_PARAGRAPHS = 0x10;
constexpr uint32_t COM_MAX_BYTES = 0x10000 - 0x100 - 2;  // the segment less PSP and stack word

// The offset word comes first, then the segment: 12345678h puts 5678h at p and 1234h at p + 2.
void put_far(uint8_t* p, uint32_t segment_offset) {
    put16(p, segment_offset & 0xFFFF);
    put16(p + 2, segment_offset >> 16);
}

// Clears all 256 bytes first, so an FCB that was not given reads as zeros. The word at 2 is the
// segment just past the child's block.
void build_psp(uint8_t* memory, const LoadPlace& place, uint16_t block_paragraphs) {
    uint8_t* psp = memory + linear(place.psp_segment, 0);
    std::memset(psp, 0, 0x100);
    psp[0] = 0xCD;  // INT 20h
    psp[1] = 0x20;
    put16(psp + 2, static_cast<uint32_t>(place.psp_segment) + block_paragraphs);
    put_far(psp + 0x0A, place.terminate_address);
    put_far(psp + 0x0E, place.break_address);
    put_far(psp + 0x12, place.error_address);
    put16(psp + 0x16, place.parent_psp);
    // The handle table: standard input, output, error, auxiliary, printer.
    static const uint8_t handles[20] = {1,    1,    1,    0,    2,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(psp + 0x18, handles, sizeof handles);
    put16(psp + psp::ENVIRONMENT_SEGMENT, place.environment_segment);
    psp[0x50] = 0xCD;  // INT 21h, RETF: the far call entry
    psp[0x51] = 0x21;
    psp[0x52] = 0xCB;
    if (place.first_fcb) std::memcpy(psp + psp::FIRST_FCB, place.first_fcb, 16);
    if (place.second_fcb) std::memcpy(psp + psp::SECOND_FCB, place.second_fcb, 16);
    // The count byte, 126 characters and the closing carriage return fill the 128 bytes of the
    // tail area exactly. A longer tail is cut, and the count leaves the carriage return out.
    const size_t tail = std::min<size_t>(place.command_tail_size, 126);
    psp[psp::COMMAND_TAIL] = static_cast<uint8_t>(tail);
    if (tail) std::memcpy(psp + psp::COMMAND_TAIL + 1, place.command_tail, tail);
    psp[psp::COMMAND_TAIL + 1 + tail] = 0x0D;
}

}  // namespace

// The 28 bytes cover each header field load_program reads, the last being the word at 18h. A
// shorter file is loaded as .COM even if it has the signature.
bool is_mz_image(const uint8_t* file, size_t size) {
    return size >= 28 && ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
}

uint16_t load_program(uint8_t* memory, const std::vector<uint8_t>& file, const LoadPlace& place,
                      const std::function<bool(uint8_t)>& drive_valid, LoadedProgram& out) {
    out = LoadedProgram{};
    out.psp_segment = place.psp_segment;
    const uint32_t top = static_cast<uint32_t>(place.psp_segment) + place.free_paragraphs;
    // Summed in 32 bits so that it cannot wrap. The child's memory may not pass segment A000h, the
    // 640 KiB mark.
    if (top > 0xA000 || place.free_paragraphs < PSP_PARAGRAPHS) return DOS_ERROR_NOT_ENOUGH_MEMORY;
    const uint16_t image_segment = static_cast<uint16_t>(place.psp_segment + PSP_PARAGRAPHS);
    auto fcb_drive_ok = [&](const uint8_t* fcb) {
        return !fcb || !drive_valid || drive_valid(fcb[0]);
    };
    out.ax = static_cast<uint16_t>((fcb_drive_ok(place.first_fcb) ? 0 : 0x00FF) |
                                   (fcb_drive_ok(place.second_fcb) ? 0 : 0xFF00));

    if (!is_mz_image(file.data(), file.size())) {
        // .COM: the whole segment, the image at 0100h, a zero word on the
        // stack so that RET reaches the INT 20h at PSP:0000.
        if (file.size() > COM_MAX_BYTES || place.free_paragraphs < 0x1000)
            return DOS_ERROR_NOT_ENOUGH_MEMORY;
        out.block_paragraphs = place.free_paragraphs;
        build_psp(memory, place, out.block_paragraphs);
        if (!file.empty())
            std::memcpy(memory + linear(place.psp_segment, 0x100), file.data(), file.size());
        put16(memory + linear(place.psp_segment, 0xFFFE), 0);
        out.cs = out.ss = place.psp_segment;
        out.ip = 0x100;
        out.sp = 0xFFFE;
        out.image_paragraphs = static_cast<uint16_t>((file.size() + 15) / 16);
        return 0;
    }

    const uint8_t* h = file.data();
    const uint32_t pages = get16(h + 4), last = get16(h + 2);
    const uint32_t header_bytes = get16(h + 8) * 16u;
    // The page count includes a partly filled last page: 3 pages with 100 bytes in the last end at
    // 1536 - 412 = 1124. With no pages the subtraction could wrap, hence the reset to 0 below.
    uint32_t image_end = pages * 512 - (last ? 512 - (last & 511) : 0);
    if (pages == 0) image_end = 0;
    image_end = std::min<uint32_t>(image_end, static_cast<uint32_t>(file.size()));
    if (header_bytes > image_end && !(header_bytes == 0 && image_end == 0))
        return DOS_ERROR_BAD_FORMAT;
    const uint32_t load_bytes = image_end - std::min(header_bytes, image_end);
    const uint32_t load_paragraphs = (load_bytes + 15) / 16;
    const uint32_t min_extra = get16(h + 10), max_extra = get16(h + 12);
    const uint32_t needed = PSP_PARAGRAPHS + load_paragraphs + min_extra;
    if (needed > place.free_paragraphs) return DOS_ERROR_NOT_ENOUGH_MEMORY;
    const uint32_t wanted = PSP_PARAGRAPHS + load_paragraphs + std::max(min_extra, max_extra);
    // The program gets as much as its header asks for, cut to what is free; less than min_extra
    // was refused above. The limit also makes the value fit in 16 bits.
    out.block_paragraphs = static_cast<uint16_t>(std::min<uint32_t>(wanted, place.free_paragraphs));

    // The relocation table must lie in the file, and every word it names
    // inside the load image.
    const uint32_t count = get16(h + 6), table = get16(h + 0x18);
    if (count && (static_cast<uint64_t>(table) + count * 4u > file.size()))
        return DOS_ERROR_BAD_FORMAT;
    const uint32_t image_start = linear(image_segment, 0);
    const uint32_t image_limit = image_start + load_paragraphs * 16;
    // A pass of its own, so that a bad entry late in the table is found before anything has been
    // written.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = h + table + i * 4;
        const uint32_t at = image_start + get16(entry + 2) * 16u + get16(entry);
        if (at + 2 > image_limit) return DOS_ERROR_BAD_FORMAT;
    }

    build_psp(memory, place, out.block_paragraphs);
    uint8_t* image = memory + image_start;
    if (load_bytes) std::memcpy(image, file.data() + header_bytes, load_bytes);
    // Zeroes just the end of the last paragraph; the extra paragraphs asked for keep what memory
    // held.
    std::memset(image + load_bytes, 0, load_paragraphs * 16 - load_bytes);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = h + table + i * 4;
        uint8_t* word = memory + image_start + get16(entry + 2) * 16u + get16(entry);
        // The file's segments count from the start of the image. With the image at segment 1010h,
        // a stored 0002h becomes 1012h.
        put16(word, get16(word) + image_segment);
    }
    out.relocations = static_cast<uint16_t>(count);
    out.image_paragraphs = static_cast<uint16_t>(load_paragraphs);
    out.ss = static_cast<uint16_t>(image_segment + get16(h + 0x0E));
    out.sp = get16(h + 0x10);
    out.cs = static_cast<uint16_t>(image_segment + get16(h + 0x16));
    out.ip = get16(h + 0x14);
    return 0;
}

}  // namespace pc
