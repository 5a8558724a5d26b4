/*
 * Keeps a program's handle numbers as slots that point at shared open files, and carries out the
 * handle calls on them. A call looks its handle up through file() and goes by the file's device:
 * the console has its own object, and disk files go to the volumes. Position, raw mode and access
 * mode live in the open file, not in the slot, so duplicated handles see each other's changes.
 * Results come back through reference parameters, with 0 or a DOS error code as the return value.
 */
#include "machine/child/dos_handles.h"

#include "machine/child/dos_services.h"

namespace pc::dos {

// Slots 0, 1 and 2 get the same object, so raw mode set through one of them holds for the other
// two.
HandleTable::HandleTable(Volumes& volumes, Console& console)
    : volumes_(&volumes), console_(&console), slots_(SIZE) {
    auto device = [](Device d) {
        auto f = std::make_shared<OpenFile>();
        f->device = d;
        return f;
    };
    slots_[0] = slots_[1] = slots_[2] = device(Device::Con);
    slots_[3] = device(Device::Aux);
    slots_[4] = device(Device::Prn);
}

// Null for a number past the table as well as for an empty slot, so callers need just this one
// test before they index slots_.
OpenFile* HandleTable::file(uint16_t handle) const {
    return handle < slots_.size() ? slots_[handle].get() : nullptr;
}

// The lowest free number is taken: with 0 to 4 in use the next open gets 5, and after a close of 1
// a duplicate lands on 1.
int HandleTable::free_slot() const {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (!slots_[i]) return static_cast<int>(i);
    return -1;
}

uint16_t HandleTable::open(const std::string& path, bool create, uint8_t mode, uint16_t& handle) {
    if (!create && mode > 2) return ERROR_INVALID_ACCESS;
    // The slot is found before the volumes are asked, so a full table fails without having created
    // or emptied a file.
    const int slot = free_slot();
    if (slot < 0) return ERROR_TOO_MANY_OPEN;
    FileRef f;
    if (const uint16_t error = volumes_->open(path, create, create ? 2 : mode, f)) return error;
    slots_[static_cast<size_t>(slot)] = f;
    handle = static_cast<uint16_t>(slot);
    return 0;
}

uint16_t HandleTable::close(uint16_t handle) {
    if (!file(handle)) return ERROR_BAD_HANDLE;
    // This drops one reference; the file itself closes in ~OpenFile when the last slot or other
    // holder lets go.
    slots_[handle].reset();
    return 0;
}

void HandleTable::clear() {
    for (FileRef& f : slots_) f.reset();
}

uint16_t HandleTable::read(uint16_t handle, uint8_t* out, uint16_t count, uint16_t& got) {
    OpenFile* f = file(handle);
    got = 0;
    if (!f) return ERROR_BAD_HANDLE;
    // Mode 1 is write only. Devices other than CON fall through below and answer 0 bytes without
    // an error, which a program takes as end of file.
    if (f->before_start || f->mode == 1) return ERROR_ACCESS_DENIED;
    if (f->device == Device::Con) {
        got = static_cast<uint16_t>(console_->read(out, count, f->raw));
    } else if (f->device == Device::None) {
        got = static_cast<uint16_t>(volumes_->read(*f, out, count));
    }
    return 0;
}

uint16_t HandleTable::write(uint16_t handle, const uint8_t* data, uint16_t count, uint16_t& put) {
    OpenFile* f = file(handle);
    put = 0;
    if (!f) return ERROR_BAD_HANDLE;
    if (f->before_start || f->mode == 0) return ERROR_ACCESS_DENIED;
    if (f->device == Device::Con) {
        console_->write(data, count);
    } else if (f->device == Device::None) {
        // Zero bytes: the file ends here.
        if (count == 0) return volumes_->truncate(*f) ? 0 : ERROR_ACCESS_DENIED;
        // A full disk (the run's budget spent) writes what fits: a short
        // count, no error, as DOS answers.
        size_t written = 0;
        // The overlay flag must be tested after the call, because a first write can turn a drive's
        // file into an overlay one.
        if (!volumes_->write(*f, data, count, &written) && written == 0 && !f->overlay)
            return ERROR_ACCESS_DENIED;
        put = static_cast<uint16_t>(written);
        return 0;
    }
    put = count;
    return 0;
}

uint16_t HandleTable::seek(uint16_t handle, uint8_t method, uint16_t cx, uint16_t dx,
                           uint32_t& position) {
    OpenFile* f = file(handle);
    if (!f) return ERROR_BAD_HANDLE;
    int64_t to = 0;
    // The dos:: is needed, since the member of the same name hides the free function.
    if (dos::seek(f->position, volumes_->size(*f), method, cx, dx, to))
        return ERROR_INVALID_FUNCTION;
    const bool device = f->device != Device::None;
    // A target of -1 is stored and returned as FFFFFFFFh; before_start is what makes later reads
    // and writes refuse it.
    f->position = device ? 0 : static_cast<uint32_t>(to);
    f->before_start = !device && to < 0;
    position = f->position;
    return 0;
}

uint16_t HandleTable::duplicate(uint16_t handle, uint16_t& copy) {
    if (!file(handle)) return ERROR_BAD_HANDLE;
    const int slot = free_slot();
    if (slot < 0) return ERROR_TOO_MANY_OPEN;
    slots_[static_cast<size_t>(slot)] = slots_[handle];
    copy = static_cast<uint16_t>(slot);
    return 0;
}

uint16_t HandleTable::force_duplicate(uint16_t handle, uint16_t to) {
    if (!file(handle) || to >= slots_.size()) return ERROR_BAD_HANDLE;
    // Overwriting the slot releases what it held, and closes that file if nothing else shares it.
    if (to != handle) slots_[to] = slots_[handle];
    return 0;
}

// For a file, an unwritten one on drive 2 gives 42h, and 02h once it has been written.
uint16_t HandleTable::device_info(uint16_t handle, uint16_t& info) const {
    const OpenFile* f = file(handle);
    if (!f) return ERROR_BAD_HANDLE;
    const uint16_t raw = f->raw ? 0x20 : 0;
    switch (f->device) {
        case Device::Con:
            // A device, not at end of input, console input and output.
            info = 0x80D3 | raw;
            return 0;
        case Device::Nul:
            info = 0x8084 | raw;
            return 0;
        case Device::Clock:
            info = 0x8088 | raw;
            return 0;
        case Device::Aux:
        case Device::Prn:
            info = 0x80C0 | raw;
            return 0;
        case Device::None:
            break;
    }
    // A file: its drive, and bit 6 while it has not been written.
    info = static_cast<uint16_t>(f->drive | (f->written ? 0 : 0x40));
    return 0;
}

uint16_t HandleTable::set_device_info(uint16_t handle, uint16_t info) {
    OpenFile* f = file(handle);
    if (!f) return ERROR_BAD_HANDLE;
    // Files have no settable mode, and a value with a high byte is refused; of the rest just bit
    // 5, raw mode, is kept.
    if (f->device == Device::None || (info >> 8) != 0) return ERROR_INVALID_FUNCTION;
    f->raw = (info & 0x20) != 0;
    return 0;
}

// A file is ready until its position reaches its size, and NUL never is; the devices not tested
// here keep the initial true.
uint16_t HandleTable::input_ready(uint16_t handle, bool& ready) {
    OpenFile* f = file(handle);
    if (!f) return ERROR_BAD_HANDLE;
    ready = true;
    if (f->device == Device::Con) {
        ready = console_->input_ready();
    } else if (f->device == Device::None) {
        ready = f->position < volumes_->size(*f);
    } else if (f->device == Device::Nul) {
        ready = false;
    }
    return 0;
}

uint16_t HandleTable::stamp(uint16_t handle, uint16_t& date, uint16_t& time) const {
    const OpenFile* f = file(handle);
    if (!f) return ERROR_BAD_HANDLE;
    volumes_->stamp(*f, date, time);
    return 0;
}

uint16_t HandleTable::set_stamp(uint16_t handle, uint16_t date, uint16_t time) {
    OpenFile* f = file(handle);
    if (!f) return ERROR_BAD_HANDLE;
    volumes_->set_stamp(*f, date, time);
    return 0;
}

}  // namespace pc::dos
