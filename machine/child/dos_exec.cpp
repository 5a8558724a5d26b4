// Load and execute inside the child (INT 21h 4Bh 00h and 03h), and the end
// of a program (00h, 4Ch, 31h, INT 20h, INT 27h): a program the child
// starts gets the largest free block, the parent's open files and a PSP of
// its own; when it ends, the files it left open are closed, its memory is
// freed (kept with 31h or INT 27h), and the parent goes on after its 4Bh
// with the code for 4Dh.
#include <algorithm>
#include <cstring>

#include "machine/child/child.h"
#include "machine/child/program_loader.h"
#include "machine/platform/bytes.h"

namespace pc {

namespace {
constexpr uint16_t ERROR_INVALID_FUNCTION = 1;
constexpr int MAX_NESTING = 16;
}  // namespace

bool Child::read_whole(const std::string& path, std::vector<uint8_t>& bytes, uint16_t& error) {
    dos::FileRef h;
    error = volumes_.open(path, false, 0, h);
    if (error) return false;
    if (h->device != dos::Device::None) {
        error = DOS_ERROR_FILE_NOT_FOUND;
        return false;
    }
    bytes.resize(std::min<uint32_t>(volumes_.size(*h), MEMORY_BYTES));
    h->position = 0;
    bytes.resize(volumes_.read(*h, bytes.data(), bytes.size()));
    return true;
}

void Child::dos_exec() {
    auto& r = regs_;
    const PathArgument argument = path_argument();
    const uint8_t* block = at(r.es(), r.bx(), 14);
    uint16_t error = 0;
    std::vector<uint8_t> file;
    if (r.al() != 0x00 && r.al() != 0x03) {
        error = ERROR_INVALID_FUNCTION;
    } else if (!block) {
        error = ERROR_INVALID_FUNCTION;
    } else if (!read_whole(argument.path, file, error)) {
    } else if (r.al() == 0x03) {
        error = load_overlay(file, get16(block), get16(block + 2));
        if (!error) {
            trace_.line("int21 4b 03 path=\"%s\" segment=%04x", argument.quoted, get16(block));
            return;
        }
    } else if (frames_.size() >= MAX_NESTING) {
        error = DOS_ERROR_NOT_ENOUGH_MEMORY;
    } else {
        error = start_program(file, block);
        if (!error) {
            trace_.line("int21 4b 00 path=\"%s\" -> psp=%04x", argument.quoted, psp_);
            return;
        }
    }
    trace_.line("int21 4b %02x path=\"%s\" -> error=%u", r.al(), argument.quoted, error);
    fail(error);
}

uint16_t Child::load_overlay(const std::vector<uint8_t>& file, uint16_t segment,
                             uint16_t relocation) {
    // An MZ image without its header, its relocations by the factor given;
    // any other file as it is.
    size_t start = 0, size = file.size();
    const bool mz = is_mz_image(file.data(), file.size());
    if (mz) {
        if (file.size() < 0x1C) return DOS_ERROR_BAD_FORMAT;
        const uint32_t pages = get16(file.data() + 4), last = get16(file.data() + 2);
        const uint32_t total = pages * 512 - (last ? 512 - last : 0);
        start = static_cast<size_t>(get16(file.data() + 8)) * 16;
        size = std::min<size_t>(total, file.size());
        if (start > size) return DOS_ERROR_BAD_FORMAT;
        size -= start;
    }
    const uint32_t at_address = linear(segment, 0);
    if (at_address + size > 0xA0000) return DOS_ERROR_NOT_ENOUGH_MEMORY;
    std::memcpy(memory_ + at_address, file.data() + start, size);
    if (mz) {
        const size_t count = get16(file.data() + 6), table = get16(file.data() + 0x18);
        for (size_t i = 0; i < count && table + i * 4 + 4 <= file.size(); ++i) {
            const uint16_t offset = get16(file.data() + table + i * 4);
            const uint16_t seg = get16(file.data() + table + i * 4 + 2);
            const uint32_t place = linear(static_cast<uint16_t>(segment + seg), offset);
            if (place + 2 > 0xA0000) return DOS_ERROR_BAD_FORMAT;
            put16(memory_ + place, static_cast<uint16_t>(get16(memory_ + place) + relocation));
        }
    }
    return 0;
}

uint16_t Child::start_program(const std::vector<uint8_t>& file, const uint8_t* block) {
    auto& r = regs_;
    // The largest free block.
    uint32_t best_start = 0, best_room = 0;
    size_t best_index = 0;
    uint32_t cursor = static_cast<uint32_t>(psp_base_) - 1;
    for (size_t i = 0; i <= blocks_.size(); ++i) {
        const uint32_t next = i < blocks_.size() ? blocks_[i].segment - 1u : top_;
        if (next > cursor && next - cursor - 1 > best_room) {
            best_room = next - cursor - 1;
            best_start = cursor + 1;
            best_index = i;
        }
        if (i < blocks_.size())
            cursor = blocks_[i].segment + static_cast<uint32_t>(blocks_[i].paragraphs);
    }
    if (best_room < 0x11) return DOS_ERROR_NOT_ENOUGH_MEMORY;
    // The tail (length byte, characters) and the two FCBs, copied before
    // the new PSP may cover them.
    uint8_t tail[128] = {};
    size_t tail_size = 0;
    if (const uint8_t* t = at(get16(block + 4), get16(block + 2), 128)) {
        tail_size = std::min<size_t>(t[0], 126);
        std::memcpy(tail, t + 1, tail_size);
    }
    uint8_t fcbs[2][16] = {};
    for (int i = 0; i < 2; ++i)
        if (const uint8_t* f = at(get16(block + 8 + i * 4), get16(block + 6 + i * 4), 16))
            std::memcpy(fcbs[i], f, 16);
    LoadPlace place;
    place.psp_segment = static_cast<uint16_t>(best_start);
    place.free_paragraphs = static_cast<uint16_t>(std::min<uint32_t>(best_room, 0xFFFF));
    place.parent_psp = psp_;
    const uint16_t environment = get16(block);
    place.environment_segment = environment ? environment : get16(memory_ + linear(psp_, 0x2C));
    place.command_tail = tail;
    place.command_tail_size = tail_size;
    place.first_fcb = fcbs[0];
    place.second_fcb = fcbs[1];
    place.terminate_address = (static_cast<uint32_t>(r.cs()) << 16) | r.ip;
    place.break_address = get32(memory_ + 0x23 * 4);
    place.error_address = get32(memory_ + 0x24 * 4);
    LoadedProgram loaded;
    const uint16_t error = load_program(
        memory_, file, place,
        [this](uint8_t d) {
            const uint8_t index = d == 0 ? volumes_.current_drive() : static_cast<uint8_t>(d - 1);
            return volumes_.drive(index) != nullptr;
        },
        loaded);
    if (error) return error;
    // A PSP 55h made there before is gone: this program ends as 4Bh's do.
    made_by_55h_.erase(std::remove(made_by_55h_.begin(), made_by_55h_.end(), loaded.psp_segment),
                       made_by_55h_.end());
    // The child's table starts as a copy: the same open files, inherited.
    frames_.push_back(Frame{r, psp_, transfer_area_, handles_});
    blocks_.insert(blocks_.begin() + static_cast<long>(best_index),
                   Block{loaded.psp_segment, loaded.block_paragraphs, loaded.psp_segment});
    write_arena();
    psp_ = loaded.psp_segment;
    transfer_area_ = linear(psp_, 0x80);
    r.cs() = loaded.cs;
    r.ip = loaded.ip;
    r.ss() = loaded.ss;
    r.sp() = loaded.sp;
    r.ds() = r.es() = psp_;
    r.ax() = loaded.ax;
    r.bx() = 0;
    r.cx() = 0x00FF;
    r.dx() = psp_;
    r.flags = 0x0202;
    return 0;
}

void Child::release_memory(uint16_t ended, uint8_t type, uint16_t keep_paragraphs) {
    // Kept (31h, INT 27h; its PSP's block cut to what it keeps) or freed.
    if (type == 3) {
        for (Block& b : blocks_)
            if (b.segment == ended && keep_paragraphs)
                b.paragraphs = std::max<uint16_t>(keep_paragraphs, 6);
    } else {
        blocks_.erase(std::remove_if(blocks_.begin(), blocks_.end(),
                                     [&](const Block& b) { return b.owner == ended; }),
                      blocks_.end());
    }
    write_arena();
}

bool Child::return_through_psp(uint8_t code, uint8_t type, uint16_t keep_paragraphs) {
    const uint16_t ended = psp_;
    const auto made = std::find(made_by_55h_.begin(), made_by_55h_.end(), ended);
    if (made == made_by_55h_.end()) return false;
    made_by_55h_.erase(made);
    const uint8_t* psp = at(ended, 0, 0x100);
    const uint16_t parent = psp ? get16(psp + 0x16) : 0;
    uint8_t* above = parent != ended ? at(parent, 0, 0x100) : nullptr;
    if (!psp || !above) return false;
    // Its memory goes (its files are its parent's: it shares their
    // table); the vectors 22h..24h come back from its PSP, and the parent
    // goes on at the terminate address with the stack and flags of its
    // last DOS call.
    release_memory(ended, type, keep_paragraphs);
    std::memcpy(memory_ + 0x22 * 4, psp + 0x0A, 12);
    psp_ = parent;
    regs_.ip = get16(psp + 0x0A);
    regs_.cs() = get16(psp + 0x0C);
    const uint16_t sp = get16(above + 0x2E), ss = get16(above + 0x30);
    if (const uint8_t* frame = at(ss, sp, 6)) {
        regs_.flags = get16(frame + 4);
        regs_.ss() = ss;
        regs_.sp() = static_cast<uint16_t>(sp + 6);
    }
    last_return_code_ = static_cast<uint16_t>((type << 8) | code);
    trace_.line("int21 55 return code=%02x type=%u to=%04x:%04x", code, type, regs_.cs(), regs_.ip);
    return true;
}

void Child::terminate(uint8_t code, uint8_t type, uint16_t keep_paragraphs) {
    // A PSP made by 55h returns to its parent through its terminate
    // address, as DOS 2.x ends every program.
    if (return_through_psp(code, type, keep_paragraphs)) return;
    if (frames_.empty()) {
        exit(code);
        return;
    }
    // The program's memory: kept or freed; its files closed unless the
    // parent has them.
    release_memory(psp_, type, keep_paragraphs);
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    handles_ = std::move(frame.handles);
    psp_ = frame.psp;
    transfer_area_ = frame.transfer_area;
    machine_.dos_set_transfer_area(memory_ + transfer_area_);
    regs_ = frame.regs;
    set_carry(false);
    last_return_code_ = static_cast<uint16_t>((type << 8) | code);
    trace_.line("int21 4b return code=%02x type=%u", code, type);
}

}  // namespace pc
