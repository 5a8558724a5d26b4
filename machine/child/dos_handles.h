// The child's handle table: the handle numbers a program uses (20 of
// them, 0..4 the standard input, output, error, serial port and printer)
// mapping to open files, which duplicated handles share. A program the
// child starts gets a copy of its parent's table: the same open files.
// No registers here: each call returns 0 or a DOS error code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/child/dos_volumes.h"

namespace pc::dos {

// The keyboard and screen as the CON device reaches them.
class Console {
  public:
    virtual ~Console() = default;
    // A read of the console: a line with DOS's editing, or (raw) the keys
    // as they come.
    virtual size_t read(uint8_t* out, size_t count, bool raw) = 0;
    virtual void write(const uint8_t* data, size_t count) = 0;
    virtual bool input_ready() = 0;
};

class HandleTable {
  public:
    static constexpr size_t SIZE = 20;
    // The standard handles: 0, 1 and 2 one open CON, 3 AUX, 4 PRN.
    HandleTable(Volumes& volumes, Console& console);

    OpenFile* file(uint16_t handle) const;  // null when not open
    uint16_t open(const std::string& path, bool create, uint8_t mode, uint16_t& handle);
    uint16_t close(uint16_t handle);
    void clear();  // every handle closed
    uint16_t read(uint16_t handle, uint8_t* out, uint16_t count, uint16_t& got);
    uint16_t write(uint16_t handle, const uint8_t* data, uint16_t count, uint16_t& put);
    // 42h: CX:DX a signed offset from the start, the position or the end;
    // a position before the start is taken, and reads and writes there fail.
    uint16_t seek(uint16_t handle, uint8_t method, uint16_t cx, uint16_t dx, uint32_t& position);
    uint16_t duplicate(uint16_t handle, uint16_t& copy);     // 45h
    uint16_t force_duplicate(uint16_t handle, uint16_t to);  // 46h: `to` closed first
    // 44h 00h, 01h, 06h, 07h.
    uint16_t device_info(uint16_t handle, uint16_t& info) const;
    uint16_t set_device_info(uint16_t handle, uint16_t info);
    uint16_t input_ready(uint16_t handle, bool& ready);
    uint16_t stamp(uint16_t handle, uint16_t& date, uint16_t& time) const;
    uint16_t set_stamp(uint16_t handle, uint16_t date, uint16_t time);

  private:
    int free_slot() const;
    Volumes* volumes_;
    Console* console_;
    std::vector<FileRef> slots_;
};

}  // namespace pc::dos
