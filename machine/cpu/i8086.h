// The PC's processor: an Intel 8086/8088, instruction for instruction as the
// chip runs them (results, flags, the undocumented forms), on the machine's
// memory directly. What it cannot do by itself, the ports, the firmware's
// services, the coprocessor and the instructions of later CPUs, it asks of
// its Bus.
#pragma once

#include <bit>
#include <cstdint>

namespace pc::cpu {

static_assert(std::endian::native == std::endian::little,
              "byte registers are the halves of word registers in memory order");

// Flag bits.
enum Flag : uint16_t {
    CF = 0x0001,
    PF = 0x0004,
    AF = 0x0010,
    ZF = 0x0040,
    SF = 0x0080,
    TF = 0x0100,
    IF = 0x0200,
    DF = 0x0400,
    OF = 0x0800,
};

struct Registers {
    // Word registers in the order of the ModR/M reg field.
    enum Word { AX, CX, DX, BX, SP, BP, SI, DI };
    // Segment registers in the order of the segment field.
    enum Segment { ES, CS, SS, DS };

    uint16_t word[8] = {};
    uint16_t segment[4] = {};
    uint16_t ip = 0;
    // Bits 12 to 15 always read 1 on the 8086, and bit 1.
    uint16_t flags = 0xF002;

    // Byte register n in the order of the ModR/M reg field: AL CL DL BL AH
    // CH DH BH.
    uint8_t& byte(unsigned n) { return reinterpret_cast<uint8_t*>(&word[n & 3])[n >> 2]; }
    uint8_t byte(unsigned n) const {
        return reinterpret_cast<const uint8_t*>(&word[n & 3])[n >> 2];
    }

#define PC_CPU_WORD(name, index) \
    uint16_t& name() {           \
        return word[index];      \
    }                            \
    uint16_t name() const {      \
        return word[index];      \
    }
#define PC_CPU_BYTE(name, index) \
    uint8_t& name() {            \
        return byte(index);      \
    }                            \
    uint8_t name() const {       \
        return byte(index);      \
    }
#define PC_CPU_SEGMENT(name, index) \
    uint16_t& name() {              \
        return segment[index];      \
    }                               \
    uint16_t name() const {         \
        return segment[index];      \
    }
    PC_CPU_WORD(ax, AX)
    PC_CPU_WORD(cx, CX)
    PC_CPU_WORD(dx, DX)
    PC_CPU_WORD(bx, BX)
    PC_CPU_WORD(sp, SP)
    PC_CPU_WORD(bp, BP)
    PC_CPU_WORD(si, SI)
    PC_CPU_WORD(di, DI)
    PC_CPU_BYTE(al, 0)
    PC_CPU_BYTE(cl, 1)
    PC_CPU_BYTE(dl, 2)
    PC_CPU_BYTE(bl, 3)
    PC_CPU_BYTE(ah, 4)
    PC_CPU_BYTE(ch, 5)
    PC_CPU_BYTE(dh, 6)
    PC_CPU_BYTE(bh, 7)
    PC_CPU_SEGMENT(es, ES)
    PC_CPU_SEGMENT(cs, CS)
    PC_CPU_SEGMENT(ss, SS)
    PC_CPU_SEGMENT(ds, DS)
#undef PC_CPU_WORD
#undef PC_CPU_BYTE
#undef PC_CPU_SEGMENT
};

class Cpu;

// What the processor asks of the machine around it.
class Bus {
  public:
    virtual ~Bus() = default;
    virtual uint8_t port_in(uint16_t port) = 0;
    virtual void port_out(uint16_t port, uint8_t value) = 0;
    // INT n, INT 3 and INTO (when it interrupts), with IP past the
    // instruction: true when the machine served it itself (the CPU goes on
    // at CS:IP as the machine left it), false to go through the vector
    // table as the chip does. Not called for the CPU's own interrupts
    // (divide error, single step) nor for Cpu::interrupt.
    virtual bool software_interrupt(Cpu& cpu, uint8_t number) = 0;
    // An escape (D8h to DFh) to the coprocessor, IP already past it: its
    // opcode, ModR/M byte and the linear address of its memory operand, or
    // -1 for a register form.
    virtual void escape(Cpu& cpu, uint8_t opcode, uint8_t modrm, int32_t address) = 0;
    // An opcode the 8086 has only as an alias of another (60h..6Fh, C0h,
    // C1h, C8h, C9h) or 0Fh, at `cs:ip` (its prefixes included); IP is left
    // there. A program that uses one was written for a later CPU.
    virtual void later_cpu_opcode(Cpu& cpu, uint16_t cs, uint16_t ip) = 0;
};

class Cpu {
  public:
    // `memory` holds the 1 MiB address space (and may hold more: an
    // address wraps at 1 MiB, as on the 8086, and never reaches past it).
    // Writes at `read_only_from` and above are ignored (the ROM).
    Cpu(uint8_t* memory, Bus& bus, uint32_t read_only_from = 0x100000);

    Registers regs;

    // Runs instructions until `instructions` more have run or `cycles`
    // more 8088 clocks have passed, or the CPU halts, or stop() is called;
    // returns the number run. A hardware interrupt is taken only through
    // interrupt(), between runs.
    uint64_t run(uint64_t instructions, uint64_t cycles = UINT64_MAX);
    void stop() { stopping_ = true; }

    // Whether a hardware interrupt may be taken now: IF set, and not just
    // after STI, MOV SS or POP SS.
    bool interruptible() const;
    // A hardware interrupt: flags, CS and IP pushed, IF and TF cleared,
    // CS:IP from the vector; ends a halt.
    void interrupt(uint8_t vector);

    // HLT ran: nothing more runs until interrupt().
    bool halted = false;
    // Set by every write to B0000h..BFFFFh (the display adapters' memory);
    // the machine clears it.
    bool video_written = false;

    // Counted over the CPU's life: instructions and 8088 clocks at 4.77 MHz
    // (the documented count of each instruction, its effective address,
    // and 4 clocks for each word moved on the 8-bit bus).
    uint64_t instructions = 0;
    uint64_t cycles = 0;

    uint8_t* memory() const { return memory_; }

  private:
    struct Core;
    friend struct Core;

    uint8_t* memory_;
    Bus& bus_;
    uint32_t read_only_from_;
    // Writes from here on take the slow path (the ROM, the display memory).
    uint32_t slow_writes_from_;
    bool stopping_ = false;
    // Set by STI, MOV SS and POP SS: no interrupt before the next
    // instruction has run.
    bool shadow_ = false;
};

}  // namespace pc::cpu
