// The 8086 core: one switch on the opcode byte (its cases in the order of
// the opcode map), the ModR/M forms decoded once per instruction, the
// arithmetic flags computed from the last operation's operands when read.
#include "machine/cpu/i8086.h"

#include <array>

#include "machine/cpu/clocks.h"

namespace pc::cpu {

namespace {

// Interprets 8086 machine code in a flat memory array until an instruction count or a cycle limit
// is reached. Cpu::run wraps a local copy of the registers in a Core and calls step in a loop; a
// halt, a stop request or a later CPU's opcode ends it early, and the copy and the counters are
// then written back. Ports, software interrupts and escape opcodes go out through Core::bus, which
// writes the copy back first, and load must follow each such call. FLAGS are split between flags_
// and the deferred operands, so arithmetic flags are read and written through F().
constexpr uint16_t kArithmetic = OF | SF | ZF | AF | PF | CF;
// The bits of FLAGS that hold something; the others read 1 (12 to 15, 1)
// or 0 (3, 5).
constexpr uint16_t kFlagBits = 0x0FD5;
// The bits that read 1 in every FLAGS image: 12 to 15 and bit 1. With kFlagBits they make
// fix_flags turn a popped 0000h into F002h and FFFFh into FFD7h.
constexpr uint16_t kFixedOnes = 0xF002;
constexpr uint32_t kAddressMask = 0xFFFFF;
// The window whose writes raise video_written; the end is exclusive. Reads from it are not
// noticed.
constexpr uint32_t kVideoFrom = 0xB0000;
constexpr uint32_t kVideoTo = 0xC0000;

// SF, ZF and PF of each byte value.
constexpr std::array<uint8_t, 256> kSzp = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned ones = 0;
        for (unsigned b = v; b; b >>= 1) ones += b & 1;
        // PF is set for an even number of ones: 03h gives PF alone, 00h gives PF and ZF, 80h gives
        // SF alone.
        t[v] = static_cast<uint8_t>(((ones & 1) ? 0 : PF) | (v ? 0 : ZF) | (v & 0x80 ? SF : 0));
    }
    return t;
}();

// The helpers of the common path, inlined into the opcode switch.
#define PC_CPU_HOT [[gnu::always_inline]] inline

constexpr uint16_t fix_flags(unsigned f) {
    return static_cast<uint16_t>((f & kFlagBits) | kFixedOnes);
}

template <bool W>
constexpr unsigned bits() {
    return W ? 16 : 8;
}
template <bool W>
constexpr uint32_t mask() {
    return W ? 0xFFFF : 0xFF;
}
template <bool W>
constexpr uint16_t szp(uint32_t v) {
    // The word form takes PF from the low byte only, as the 8086 does, so just the PF bit of the
    // table entry is used. ZF looks at all 16 bits, and the shift by 8 brings the sign from bit 15
    // down to SF's place at bit 7.
    if constexpr (W) {
        return static_cast<uint16_t>((kSzp[v & 0xFF] & PF) | ((v & 0xFFFF) ? 0 : ZF) |
                                     ((v >> 8) & SF));
    } else {
        return kSzp[v & 0xFF];
    }
}

// The arithmetic flags of an addition, a subtraction, a logical operation.
template <bool W>
uint16_t add_flags(uint32_t a, uint32_t b, uint32_t carry) {
    // The sum is kept in 32 bits, so the carry out is simply the bit above the operand width; this
    // needs operands no wider than that. 7Fh + 01h gives 80h: no carry, AF because bit 4 differs
    // from a ^ b, and OF because both operands differ in sign from the result.
    const uint32_t res = a + b + carry;
    unsigned f = (res >> bits<W>()) & 1;
    f |= (a ^ b ^ res) & AF;
    f |= (((a ^ res) & (b ^ res)) >> (bits<W>() - 1) & 1) << 11;
    return static_cast<uint16_t>(f | szp<W>(res));
}
template <bool W>
uint16_t sub_flags(uint32_t a, uint32_t b, uint32_t borrow) {
    // A borrow wraps the 32-bit result, which sets every bit above the operand width, so bit 8 or
    // 16 serves as CF. 00h - 01h gives FFFFFFFFh: CF, AF and SF set, OF clear. OF needs operands
    // of different sign and a result whose sign differs from a.
    const uint32_t res = a - b - borrow;
    unsigned f = (res >> bits<W>()) & 1;
    f |= (a ^ b ^ res) & AF;
    f |= (((a ^ b) & (a ^ res)) >> (bits<W>() - 1) & 1) << 11;
    return static_cast<uint16_t>(f | szp<W>(res));
}

// The operation whose arithmetic flags are still to be computed.
enum class Deferred : uint8_t {
    None,
    Add8,
    Add16,
    Sub8,
    Sub16,
    Logic8,
    Logic16,
    Inc8,
    Inc16,
    Dec8,
    Dec16,
};

// FLAGS with the arithmetic flags of `kind` on operands a, b and carry.
// Out of the run's loop: it is called where flags are read, not where
// they are set.
[[gnu::noinline]] uint16_t computed_flags(uint16_t flags, Deferred kind, uint32_t a, uint32_t b,
                                          uint32_t carry) {
    uint16_t arithmetic = 0;
    // The control flags, such as IF, DF and TF, pass through unchanged; the arithmetic ones are
    // replaced as a group. A logical operation supplies just SF, ZF and PF, so CF, OF and AF come
    // out clear.
    uint16_t kept = static_cast<uint16_t>(flags & ~kArithmetic);
    switch (kind) {
        case Deferred::None:
            return flags;
        case Deferred::Add8:
            arithmetic = add_flags<false>(a, b, carry);
            break;
        case Deferred::Add16:
            arithmetic = add_flags<true>(a, b, carry);
            break;
        case Deferred::Sub8:
            arithmetic = sub_flags<false>(a, b, carry);
            break;
        case Deferred::Sub16:
            arithmetic = sub_flags<true>(a, b, carry);
            break;
        case Deferred::Logic8:
            arithmetic = szp<false>(a);
            break;
        case Deferred::Logic16:
            arithmetic = szp<true>(a);
            break;
        case Deferred::Inc8:
            arithmetic = add_flags<false>(a, b, carry);
            break;
        case Deferred::Inc16:
            arithmetic = add_flags<true>(a, b, carry);
            break;
        case Deferred::Dec8:
            arithmetic = sub_flags<false>(a, b, carry);
            break;
        case Deferred::Dec16:
            arithmetic = sub_flags<true>(a, b, carry);
            break;
    }
    // INC and DEC are worked out as an addition or subtraction of 1, whose own CF must be thrown
    // away. The right one is in flags, where keep_carry put it before the operation was deferred.
    if (kind >= Deferred::Inc8) {
        arithmetic = static_cast<uint16_t>(arithmetic & ~CF);
        kept = static_cast<uint16_t>(kept | (flags & CF));
    }
    return static_cast<uint16_t>(kept | arithmetic);
}

}  // namespace

Cpu::Cpu(uint8_t* memory, Bus& bus, uint32_t read_only_from)
    : memory_(memory),
      bus_(bus),
      read_only_from_(read_only_from),
      slow_writes_from_(read_only_from < kVideoFrom ? read_only_from : kVideoFrom) {}

// Tells the caller whether a maskable interrupt may be delivered now. interrupt itself tests
// neither IF nor the shadow, so this has to be asked first.
bool Cpu::interruptible() const {
    return (regs.flags & IF) && !shadow_;
}

// One instruction's decoding and the operations it is made of. The
// registers it works on are a copy of the CPU's, in the run's own locals
// (IP, FLAGS and CS's base apart, in the host's registers): the machine
// sees them, and may change them, only in its calls, before which the copy
// is written back and after which it is read again.
struct Cpu::Core {
    Cpu& cpu;
    Registers& r;
    uint8_t* const m;
    // The lower of the read-only start and the video start. Below it a store needs no further
    // test, which lets the common write get by with one comparison.
    const uint32_t slow_writes_from;
    const uint32_t read_only_from;
    uint16_t ip;
    // FLAGS, but for the arithmetic flags while `deferred` is not None.
    uint16_t flags_;
    Deferred deferred = Deferred::None;
    uint32_t deferred_a = 0, deferred_b = 0, deferred_carry = 0;
    // Its result: ZF without the others.
    uint16_t deferred_result = 0;
    // CS * 16.
    uint32_t cs_base;
    // Clocks spent since the run began, not the CPU's total; the total is cycles_from plus this.
    uint64_t clocks = 0;
    // Set by what the run loop must look at after the instruction: a call
    // to the machine, HLT, the interrupt shadow.
    bool event = false;

    // Prefixes of the instruction being run.
    int segment_override = -1;
    // 0, or F2h / F3h.
    uint8_t rep = 0;

    // The ModR/M operand.
    bool is_register = false;
    // These fields hold the last decoded operand and are not reset between instructions. In a
    // register form ea_segment and ea_offset still belong to an earlier instruction, so code that
    // uses them directly must test is_register first.
    uint8_t modrm = 0;
    unsigned reg = 0;
    unsigned rm = 0;
    unsigned ea_segment = 0;
    uint16_t ea_offset = 0;

    // Instructions run in this run, and the counters at its start: the
    // machine reads the CPU's counters while it serves a call (a port, an
    // interrupt), so they are brought up to date before each.
    uint64_t done = 0;
    uint64_t instructions_from = 0, cycles_from = 0;

    // `local` is the run's copy of the registers.
    Core(Cpu& c, Registers& local)
        : cpu(c),
          r(local),
          m(c.memory_),
          slow_writes_from(c.slow_writes_from_),
          read_only_from(c.read_only_from_) {
        load();
    }

    // The copy from the CPU's registers, and back.
    void load() {
        // Everything cached beside the copy is rebuilt: IP, FLAGS and the base of CS. Dropping the
        // deferred operation is right only because save has already folded it into the saved
        // FLAGS; a load without a save before it would lose flags.
        r = cpu.regs;
        ip = r.ip;
        flags_ = r.flags;
        deferred = Deferred::None;
        cs_base = static_cast<uint32_t>(r.cs()) << 4;
    }
    void save() {
        r.ip = ip;
        // F() rather than flags_, so that a pending operation is computed before the machine or a
        // later run sees FLAGS.
        r.flags = F();
        cpu.regs = r;
    }
    // STI, MOV SS, POP SS: no interrupt before the next instruction.
    void set_shadow() {
        cpu.shadow_ = true;
        event = true;
    }
    void set_cs(uint16_t v) {
        // CS and cs_base must change together, since fetch8 uses only the base. An instruction
        // that wrote CS directly would go on fetching from the old segment.
        r.cs() = v;
        cs_base = static_cast<uint32_t>(v) << 4;
    }
    void set_segment(unsigned n, uint16_t v) {
        if (n == Registers::CS)
            set_cs(v);
        else
            r.segment[n] = v;
    }

    // Calls to the machine: the registers and the counters written back
    // before, the registers read again after.
    Bus& bus() {
        // The instruction being run is not yet in done, so the machine sees the count of completed
        // instructions. Clocks include what this instruction has charged so far: INT charges its
        // count before the call, IN and OUT after it. Setting event makes the run loop look for a
        // halt, a stop or a shadow afterwards.
        save();
        cpu.instructions = instructions_from + done;
        cpu.cycles = cycles_from + clocks;
        event = true;
        return cpu.bus_;
    }
    uint8_t port_in(uint16_t port) {
        // The value is kept aside while load replaces the registers, so an IN writes AL on top of
        // whatever the machine changed during the call.
        const uint8_t v = bus().port_in(port);
        load();
        return v;
    }
    void port_out(uint16_t port, uint8_t value) {
        bus().port_out(port, value);
        load();
    }

    // Memory.
    PC_CPU_HOT uint32_t linear(unsigned seg, uint16_t offset) const {
        // Addresses wrap at 1 MiB as on the chip's 20 address lines: FFFFh:0010h is FFFF0h + 10h =
        // 100000h, which becomes address 0.
        return ((static_cast<uint32_t>(r.segment[seg]) << 4) + offset) & kAddressMask;
    }
    PC_CPU_HOT uint8_t read8(unsigned seg, uint16_t offset) const { return m[linear(seg, offset)]; }
    PC_CPU_HOT uint16_t read16(unsigned seg, uint16_t offset) {
        // The word's bus charge is made here and in write16, so an instruction that reads and
        // writes back a memory word pays it twice, 8 clocks in all, without its own count saying
        // so.
        clocks += clocks::kWordTransfer;
        const uint32_t at = linear(seg, offset);
        // Both bytes in a row unless the offset wraps in its segment or the
        // address at 1 MiB.
        if (offset != 0xFFFF && at != kAddressMask) [[likely]]
            return static_cast<uint16_t>(m[at] | (m[at + 1] << 8));
        return static_cast<uint16_t>(m[at] |
                                     (m[linear(seg, static_cast<uint16_t>(offset + 1))] << 8));
    }
    PC_CPU_HOT void store(uint32_t address, uint8_t value) {
        if (address >= slow_writes_from) [[unlikely]] {
            // A write to read-only memory is dropped without a sign to the program, as with a ROM.
            // This test comes before the video one, so a window that lies in the read-only range
            // raises no video mark.
            if (address >= read_only_from) return;
            if (address >= kVideoFrom && address < kVideoTo) cpu.video_written = true;
        }
        m[address] = value;
    }
    PC_CPU_HOT void write8(unsigned seg, uint16_t offset, uint8_t value) {
        store(linear(seg, offset), value);
    }
    PC_CPU_HOT void write16(unsigned seg, uint16_t offset, uint16_t value) {
        clocks += clocks::kWordTransfer;
        const uint32_t at = linear(seg, offset);
        // The quick path needs both bytes below the checked range, which also rules out a wrap at
        // 1 MiB. At AFFFFh the second byte is B0000h, so each byte goes through store separately
        // and the second one marks the video memory.
        if (offset != 0xFFFF && at + 1 < slow_writes_from) [[likely]] {
            m[at] = static_cast<uint8_t>(value);
            m[at + 1] = static_cast<uint8_t>(value >> 8);
            return;
        }
        store(at, static_cast<uint8_t>(value));
        store(linear(seg, static_cast<uint16_t>(offset + 1)), static_cast<uint8_t>(value >> 8));
    }

    // Instruction bytes.
    PC_CPU_HOT uint8_t fetch8() {
        // IP is 16 bits wide and wraps to the start of the segment after FFFFh. There is no
        // prefetch queue: a byte that the program has just written is seen by the very next fetch.
        uint8_t v = m[(cs_base + ip) & kAddressMask];
        ++ip;
        return v;
    }
    PC_CPU_HOT uint16_t fetch16() {
        uint16_t lo = fetch8();
        return static_cast<uint16_t>(lo | (fetch8() << 8));
    }

    // The stack.
    PC_CPU_HOT void push(uint16_t v) {
        // SP moves first and then the word is written, so SP always points at the last word
        // pushed. From SP 0000h the word lands at offset FFFEh of the same segment.
        r.sp() = static_cast<uint16_t>(r.sp() - 2);
        write16(Registers::SS, r.sp(), v);
    }
    PC_CPU_HOT uint16_t pop() {
        uint16_t v = read16(Registers::SS, r.sp());
        r.sp() = static_cast<uint16_t>(r.sp() + 2);
        return v;
    }

    // The segment of operands that have no ModR/M byte: string sources, the direct addresses of
    // A0h to A3h and XLAT. The ModR/M forms apply the override themselves.
    unsigned data_segment() const {
        return segment_override >= 0 ? unsigned(segment_override) : unsigned(Registers::DS);
    }

    // ModR/M: the operand's register or address, and the clocks of its
    // effective address.
    PC_CPU_HOT void decode_modrm() {
        // Consumes the ModR/M byte and any displacement, leaving IP at the immediate. An
        // instruction with an immediate must therefore call this before it fetches that. The
        // address is fixed here, so the operand can be read and then written even if the
        // instruction changes a base register in between.
        modrm = fetch8();
        unsigned mod = modrm >> 6;
        reg = (modrm >> 3) & 7;
        rm = modrm & 7;
        if (mod == 3) {
            is_register = true;
            return;
        }
        is_register = false;
        uint16_t offset = 0;
        unsigned seg = Registers::DS;
        unsigned ea = 0;
        switch (rm) {
            case 0:
                offset = static_cast<uint16_t>(r.bx() + r.si());
                ea = 7;
                break;
            case 1:
                offset = static_cast<uint16_t>(r.bx() + r.di());
                ea = 8;
                break;
            case 2:
                offset = static_cast<uint16_t>(r.bp() + r.si());
                seg = Registers::SS;
                ea = 8;
                break;
            case 3:
                offset = static_cast<uint16_t>(r.bp() + r.di());
                seg = Registers::SS;
                ea = 7;
                break;
            case 4:
                offset = r.si();
                ea = 5;
                break;
            case 5:
                offset = r.di();
                ea = 5;
                break;
            case 6:
                // The slot that would be plain [BP] holds a direct 16-bit address in DS instead.
                // That is why [BP] has to be written as [BP+0], with mod 1 and a zero byte.
                if (mod == 0) {
                    offset = fetch16();
                    ea = 6;
                } else {
                    offset = r.bp();
                    seg = Registers::SS;
                    ea = 5;
                }
                break;
            default:
                offset = r.bx();
                ea = 5;
                break;
        }
        if (mod == 1) {
            // The displacement byte is sign-extended and the sum wraps at 16 bits. ModR/M 46h
            // followed by FEh is SS:[BP-2], at 5 + 4 = 9 clocks.
            offset = static_cast<uint16_t>(offset + static_cast<int8_t>(fetch8()));
            ea += 4;
        } else if (mod == 2) {
            offset = static_cast<uint16_t>(offset + fetch16());
            ea += 4;
        }
        // An override replaces SS as well as DS, so it comes after the default has been chosen.
        if (segment_override >= 0) seg = unsigned(segment_override);
        ea_segment = seg;
        ea_offset = offset;
        clocks += ea;
    }

    // Each call to rm8 or rm16 on a memory operand reads memory again, and the word form charges
    // its clocks again, so the opcodes read once and keep the value.
    PC_CPU_HOT uint8_t rm8() { return is_register ? r.byte(rm) : read8(ea_segment, ea_offset); }
    PC_CPU_HOT uint16_t rm16() { return is_register ? r.word[rm] : read16(ea_segment, ea_offset); }
    PC_CPU_HOT void set_rm8(uint8_t v) {
        if (is_register)
            r.byte(rm) = v;
        else
            write8(ea_segment, ea_offset, v);
    }
    PC_CPU_HOT void set_rm16(uint16_t v) {
        if (is_register)
            r.word[rm] = v;
        else
            write16(ea_segment, ea_offset, v);
    }
    // The clocks of a register form or of a memory form (EA counted apart).
    PC_CPU_HOT void cost(unsigned register_form, unsigned memory_form) {
        clocks += is_register ? register_form : memory_form;
    }

    // FLAGS, its arithmetic flags computed.
    PC_CPU_HOT uint16_t& F() {
        // Gives a reference, so it serves for writing too. Any write to arithmetic flags must come
        // through here: stored straight into flags_ they would be overwritten when the pending
        // operation is computed later.
        if (deferred != Deferred::None) {
            flags_ = computed_flags(flags_, deferred, deferred_a, deferred_b, deferred_carry);
            deferred = Deferred::None;
        }
        return flags_;
    }
    bool flag(uint16_t f) { return F() & f; }
    // The mask may hold several bits, which are then set or cleared together; the multiplications
    // use it for CF and OF.
    void set_flag(uint16_t f, bool on) { F() = static_cast<uint16_t>(on ? (F() | f) : (F() & ~f)); }

    // The arithmetic flags are those of the last operation that set them,
    // computed from its operands only when they are read.
    PC_CPU_HOT uint16_t defer(Deferred kind, uint32_t a, uint32_t b, uint32_t carry, uint16_t res) {
        // Replaces a pending operation without computing it, which is where the time is saved.
        // That is correct because the new operation decides all the arithmetic flags; the
        // exception is CF under INC and DEC, which they rescue first through keep_carry.
        deferred = kind;
        deferred_a = a;
        deferred_b = b;
        deferred_carry = carry;
        deferred_result = res;
        return res;
    }
    template <bool W>
    PC_CPU_HOT uint16_t add(uint32_t a, uint32_t b, uint32_t carry) {
        return defer(W ? Deferred::Add16 : Deferred::Add8, a, b, carry,
                     static_cast<uint16_t>((a + b + carry) & mask<W>()));
    }
    template <bool W>
    PC_CPU_HOT uint16_t sub(uint32_t a, uint32_t b, uint32_t borrow) {
        return defer(W ? Deferred::Sub16 : Deferred::Sub8, a, b, borrow,
                     static_cast<uint16_t>((a - b - borrow) & mask<W>()));
    }
    template <bool W>
    PC_CPU_HOT uint16_t logic(uint32_t res) {
        return defer(W ? Deferred::Logic16 : Deferred::Logic8, res, 0, 0,
                     static_cast<uint16_t>(res & mask<W>()));
    }
    // CF as the deferred operation leaves it.
    PC_CPU_HOT uint16_t carry_flag() const {
        // Works CF out without settling the other flags. INC, DEC and no pending operation fall to
        // the default, since for them flags_ already holds the valid CF.
        switch (deferred) {
            case Deferred::Add8:
                return ((deferred_a + deferred_b + deferred_carry) >> 8) & CF;
            case Deferred::Add16:
                return ((deferred_a + deferred_b + deferred_carry) >> 16) & CF;
            case Deferred::Sub8:
                return ((deferred_a - deferred_b - deferred_carry) >> 8) & CF;
            case Deferred::Sub16:
                return ((deferred_a - deferred_b - deferred_carry) >> 16) & CF;
            case Deferred::Logic8:
            case Deferred::Logic16:
                return 0;
            default:
                return flags_ & CF;
        }
    }
    // INC and DEC leave CF as it was, and set the others.
    PC_CPU_HOT void keep_carry() { flags_ = static_cast<uint16_t>((flags_ & ~CF) | carry_flag()); }
    template <bool W>
    PC_CPU_HOT uint16_t inc(uint32_t a) {
        // Must come before defer, which overwrites the operands that CF is worked out from. After
        // FFFFh + 1 and then an INC, flags_ holds the carry of the addition, so a following ADC
        // still adds it.
        keep_carry();
        return defer(W ? Deferred::Inc16 : Deferred::Inc8, a, 1, 0,
                     static_cast<uint16_t>((a + 1) & mask<W>()));
    }
    template <bool W>
    PC_CPU_HOT uint16_t dec(uint32_t a) {
        keep_carry();
        return defer(W ? Deferred::Dec16 : Deferred::Dec8, a, 1, 0,
                     static_cast<uint16_t>((a - 1) & mask<W>()));
    }
    // ADD OR ADC SBB AND SUB XOR CMP, by the reg field.
    template <bool W>
    PC_CPU_HOT uint16_t alu(unsigned op, uint32_t a, uint32_t b) {
        // CMP shares the default with SUB. The result is returned for both, and the caller must
        // not store it when op is 7.
        switch (op) {
            case 0:
                return add<W>(a, b, 0);
            case 1:
                return logic<W>(a | b);
            case 2:
                // F() settles the pending operation before add or sub replaces it, so the carry
                // taken in is that of the previous instruction.
                return add<W>(a, b, F() & CF);
            case 3:
                return sub<W>(a, b, F() & CF);
            case 4:
                return logic<W>(a & b);
            case 6:
                return logic<W>(a ^ b);
            default:
                return sub<W>(a, b, 0);
        }
    }

    // Shifts and rotates, one bit at a time as the chip does them; reg 6 is
    // SETMO, which sets the operand to all ones.
    template <bool W>
    uint16_t shift(unsigned op, uint32_t v, unsigned count) {
        constexpr uint32_t top = 1u << (bits<W>() - 1);
        // A count of zero leaves all flags alone, so this returns before F() is touched. The
        // caller still writes the unchanged value back to its operand.
        if (count == 0) return static_cast<uint16_t>(v);
        unsigned f = F();
        for (unsigned i = 0; i < count; ++i) {
            // The carry as the previous step left it, which is what RCL and RCR shift in. The
            // rotation through carry thus works on 9 or 17 bits without a wider variable.
            unsigned carry = f & CF;
            unsigned out = 0;
            switch (op) {
                case 0:  // ROL
                    out = (v & top) ? 1 : 0;
                    v = ((v << 1) | out) & mask<W>();
                    break;
                case 1:  // ROR
                    out = v & 1;
                    v = (v >> 1) | (out ? top : 0);
                    break;
                case 2:  // RCL
                    out = (v & top) ? 1 : 0;
                    v = ((v << 1) | carry) & mask<W>();
                    break;
                case 3:  // RCR
                    out = v & 1;
                    v = (v >> 1) | (carry ? top : 0);
                    break;
                case 4:  // SHL
                    out = (v & top) ? 1 : 0;
                    v = (v << 1) & mask<W>();
                    break;
                case 5:  // SHR
                    out = v & 1;
                    v >>= 1;
                    break;
                case 6:  // SETMO
                    out = 0;
                    v = mask<W>();
                    break;
                default:  // SAR
                    out = v & 1;
                    v = (v >> 1) | (v & top);
                    break;
            }
            f = (f & ~CF) | out;
            bool of = false;
            // OF is worked out again at each step from the shifted value, so the last step decides
            // it. Leftward forms compare the new top bit with the bit shifted out, right rotations
            // the two top bits. For SHR it is the operand's former top bit: 80h becomes 40h, and
            // OF is set.
            switch (op) {
                case 0:
                case 2:
                case 4:
                    of = ((v & top) != 0) != (out != 0);
                    break;
                case 1:
                case 3:
                    of = ((v ^ (v << 1)) & top) != 0;
                    break;
                case 5:
                    of = ((v << 1) & top) != 0;
                    break;
                default:
                    of = false;
                    break;
            }
            f = (f & ~OF) | (of ? OF : 0);
        }
        // The four rotates change only CF and OF; the shifts and SETMO also set SF, ZF and PF from
        // the result and clear AF.
        if (op >= 4) f = (f & ~(SF | ZF | PF | AF)) | szp<W>(v);
        F() = fix_flags(f);
        return static_cast<uint16_t>(v);
    }

    // Interrupts the CPU takes itself and through INT: flags, CS and IP
    // pushed, IF and TF cleared, CS:IP from the vector.
    void vector(uint8_t number) {
        // FLAGS are pushed before IF and TF are cleared, so that IRET brings back the state of the
        // interrupted program. The IP pushed is that of the next instruction, also for a divide
        // error, because decoding has already moved past the operands.
        push(fix_flags(F()));
        push(r.cs());
        push(ip);
        F() = static_cast<uint16_t>(F() & ~(IF | TF));
        // Four bytes for each vector, offset first and then segment: vector 21h is at 84h. The
        // largest is 255 * 4 = 1020, so neither read can wrap. With the three pushes this makes
        // five words, or 20 clocks.
        uint16_t at = static_cast<uint16_t>(number * 4);
        uint16_t to = read16_linear(at);
        uint16_t cs = read16_linear(static_cast<uint16_t>(at + 2));
        ip = to;
        set_cs(cs);
    }
    uint16_t read16_linear(uint16_t address) {
        clocks += clocks::kWordTransfer;
        return static_cast<uint16_t>(m[address] | (m[address + 1u] << 8));
    }
    void software_interrupt(uint8_t number) {
        // The machine gets the first chance to serve the interrupt. When it does, the program goes
        // on from the registers it left; otherwise the vector is taken with the registers just
        // read back.
        const bool served = bus().software_interrupt(cpu, number);
        load();
        // What the machine added meanwhile (an interrupt it raised) counts.
        cycles_from = cpu.cycles - clocks;
        if (served) return;
        vector(number);
    }

    // Divisions, as the chip's microcode runs them: the magnitudes divided
    // one bit at a time, each step subtracting the divisor from the partial
    // remainder. A divide error leaves the flags of the subtraction that
    // found it: the dividend's upper half less the divisor when the quotient
    // does not fit, or (IDIV) the last step's when its magnitude reaches the
    // sign bit (then with CF clear). Under a REP prefix IDIV negates its
    // quotient. False for a divide error.
    template <bool W>
    bool divide(uint32_t dividend, uint32_t divisor, bool is_signed, uint32_t& quotient,
                uint32_t& remainder) {
        constexpr unsigned w = bits<W>();
        constexpr uint32_t all = mask<W>();
        bool negative_dividend = false;
        bool negative_divisor = false;
        uint64_t n = dividend;
        uint32_t d = divisor;
        if (is_signed) {
            negative_dividend = (dividend >> (2 * w - 1)) & 1;
            negative_divisor = (divisor >> (w - 1)) & 1;
            // Turns a negative dividend into its magnitude within 2w bits; the subtraction is done
            // in 64 bits because 1 << 32 would not fit in 32.
            if (negative_dividend)
                n = ((uint64_t{1} << (2 * w)) - n) & ((uint64_t{1} << (2 * w)) - 1);
            if (negative_divisor) d = (0u - d) & all;
        }
        uint32_t high = static_cast<uint32_t>(n >> w);
        // The quotient fits in w bits exactly when the upper half is below the divisor. The test
        // also catches a divisor of zero, as any upper half is at least 0, so the host division
        // below never divides by zero. AX 0200h by 2 fails here: its quotient would be 100h.
        if (high >= d) {
            sub<W>(high, d, 0);
            return false;
        }
        uint32_t q = static_cast<uint32_t>(n / d);
        uint32_t rem = static_cast<uint32_t>(n % d);
        if (is_signed && (q >> (w - 1))) {
            // Rebuilds the partial remainder that the last step subtracted from: the remainder of
            // all bits but the lowest, doubled, plus that bit. For magnitudes 500 and 3 the
            // quotient is 166, too large for a signed byte; 250 % 3 is 1, so the last step
            // compared 2 with 3.
            uint32_t last = static_cast<uint32_t>(((n >> 1) % d) * 2 + (n & 1));
            sub<W>(last, d, 0);
            F() = static_cast<uint16_t>(F() & ~CF);
            return false;
        }
        // The signs are put back after the range test on the magnitude, so a quotient of -128 is a
        // divide error as well. The remainder takes the dividend's sign: -7 / 2 gives -3 and
        // remainder -1. A successful division leaves FLAGS as they were.
        if (negative_dividend != negative_divisor) q = (0u - q) & all;
        if (is_signed && rep) q = (0u - q) & all;
        if (negative_dividend) rem = (0u - rem) & all;
        quotient = q;
        remainder = rem;
        return true;
    }
    // AX is the dividend; AL receives the quotient and AH the remainder. On failure neither is
    // written, so the handler finds the dividend intact, and the caller has to raise the divide
    // error itself.
    bool divide8(uint8_t divisor, bool is_signed) {
        uint32_t q = 0;
        uint32_t rem = 0;
        if (!divide<false>(r.ax(), divisor, is_signed, q, rem)) return false;
        r.al() = static_cast<uint8_t>(q);
        r.ah() = static_cast<uint8_t>(rem);
        return true;
    }
    bool divide16(uint16_t divisor, bool is_signed) {
        uint32_t q = 0;
        uint32_t rem = 0;
        uint32_t dividend = (static_cast<uint32_t>(r.dx()) << 16) | r.ax();
        if (!divide<true>(dividend, divisor, is_signed, q, rem)) return false;
        r.ax() = static_cast<uint16_t>(q);
        r.dx() = static_cast<uint16_t>(rem);
        return true;
    }
    void divide_error() { vector(0); }

    // A string instruction once, or under REP as many times as CX says.
    template <typename Step>
    void string_op(unsigned once, unsigned per_repeat, bool compares, Step step) {
        // Without a prefix the operation runs once and CX is neither read nor changed.
        if (!rep) {
            clocks += once;
            step();
            return;
        }
        clocks += clocks::kRepStart;
        // CX is tested first, so a count of zero moves nothing. The whole repetition happens
        // inside one step: it counts as a single instruction, no interrupt gets in between, and
        // its clocks may carry the run past its limit.
        while (r.cx() != 0) {
            step();
            r.cx() = static_cast<uint16_t>(r.cx() - 1);
            clocks += per_repeat;
            // REPE goes on while ZF is set, REPNE while it is clear. CX has already been lowered:
            // REPE CMPSB with CX 5 and a difference in the third byte stops with CX 2 and SI past
            // that byte. For the operations that do not compare, F2h and F3h act alike.
            if (compares && (rep == 0xF3) != flag(ZF)) break;
        }
    }
    int16_t string_delta(int size) const {
        // DF is not an arithmetic flag, so it can be read from flags_ directly while an operation
        // is still pending; F() here would compute flags at every element for nothing.
        return static_cast<int16_t>((flags_ & DF) ? -size : size);
    }

    PC_CPU_HOT bool condition(unsigned cc) {
        // JZ and JNZ straight from a deferred result.
        if ((cc >> 1) == 2 && deferred != Deferred::None) return (deferred_result == 0) != (cc & 1);
        // The upper three bits of cc choose the test and bit 0 inverts it, so each pair, such as
        // JB and JAE, shares one case.
        uint16_t f = F();
        bool v = false;
        switch (cc >> 1) {
            case 0:
                v = f & OF;
                break;
            case 1:
                v = f & CF;
                break;
            case 2:
                v = f & ZF;
                break;
            case 3:
                v = f & (CF | ZF);
                break;
            case 4:
                v = f & SF;
                break;
            case 5:
                v = f & PF;
                break;
            case 6:
                // The signed "less": SF differs from OF, because an overflow turns the sign of the
                // difference round. 80h compared with 01h gives 7Fh with OF set, and so counts as
                // less.
                v = ((f & SF) != 0) != ((f & OF) != 0);
                break;
            default:
                v = (f & ZF) || (((f & SF) != 0) != ((f & OF) != 0));
                break;
        }
        return (cc & 1) ? !v : v;
    }
    PC_CPU_HOT void jump_short(bool taken) {
        // The displacement is fetched even when the jump is not taken, or the next instruction
        // would begin at it. It counts from the following instruction: a taken 74h FEh jumps to
        // itself.
        int8_t d = static_cast<int8_t>(fetch8());
        if (taken) {
            ip = static_cast<uint16_t>(ip + d);
            clocks += clocks::kJccTaken;
        } else {
            clocks += clocks::kJccNotTaken;
        }
    }

    // Runs one instruction; false when it was one of a later CPU (nothing
    // run, IP at its first prefix).
    PC_CPU_HOT bool step();
};

PC_CPU_HOT bool Cpu::Core::step() {
    using R = Registers;
    // Kept so that an opcode of a later CPU can be handed over as if nothing had been fetched,
    // prefixes included.
    const uint16_t start_ip = ip;
    segment_override = -1;
    rep = 0;
    uint8_t op;
// Prefixes come back here, so they belong to the instruction after them: no interrupt or trap
// falls between, and they are not counted apart. Of several segment prefixes, or of F2h and F3h
// together, the last one counts.
next_byte:
    op = fetch8();
// The six forms of each of ADD OR ADC SBB AND SUB XOR CMP.
#define PC_CPU_ALU(base, OP)                                                         \
    case base + 0: {                                                                 \
        decode_modrm();                                                              \
        uint16_t v = alu<false>(OP, rm8(), r.byte(reg));                             \
        if (OP != 7) set_rm8(static_cast<uint8_t>(v));                               \
        cost(clocks::kAluRegReg, OP == 7 ? clocks::kAluRegMem : clocks::kAluMemReg); \
        return true;                                                                 \
    }                                                                                \
    case base + 1: {                                                                 \
        decode_modrm();                                                              \
        uint16_t v = alu<true>(OP, rm16(), r.word[reg]);                             \
        if (OP != 7) set_rm16(v);                                                    \
        cost(clocks::kAluRegReg, OP == 7 ? clocks::kAluRegMem : clocks::kAluMemReg); \
        return true;                                                                 \
    }                                                                                \
    case base + 2: {                                                                 \
        decode_modrm();                                                              \
        uint16_t v = alu<false>(OP, r.byte(reg), rm8());                             \
        if (OP != 7) r.byte(reg) = static_cast<uint8_t>(v);                          \
        cost(clocks::kAluRegReg, clocks::kAluRegMem);                                \
        return true;                                                                 \
    }                                                                                \
    case base + 3: {                                                                 \
        decode_modrm();                                                              \
        uint16_t v = alu<true>(OP, r.word[reg], rm16());                             \
        if (OP != 7) r.word[reg] = v;                                                \
        cost(clocks::kAluRegReg, clocks::kAluRegMem);                                \
        return true;                                                                 \
    }                                                                                \
    case base + 4: {                                                                 \
        uint16_t v = alu<false>(OP, r.al(), fetch8());                               \
        if (OP != 7) r.al() = static_cast<uint8_t>(v);                               \
        clocks += clocks::kAluAccImm;                                                \
        return true;                                                                 \
    }                                                                                \
    case base + 5: {                                                                 \
        uint16_t v = alu<true>(OP, r.ax(), fetch16());                               \
        if (OP != 7) r.ax() = v;                                                     \
        clocks += clocks::kAluAccImm;                                                \
        return true;                                                                 \
    }

    switch (op) {
        case 0x26:
            segment_override = R::ES;
            clocks += clocks::kPrefix;
            goto next_byte;
        case 0x2E:
            segment_override = R::CS;
            clocks += clocks::kPrefix;
            goto next_byte;
        case 0x36:
            segment_override = R::SS;
            clocks += clocks::kPrefix;
            goto next_byte;
        case 0x3E:
            segment_override = R::DS;
            clocks += clocks::kPrefix;
            goto next_byte;
        case 0xF0:
        case 0xF1:
            clocks += clocks::kPrefix;
            goto next_byte;
        // No clocks are charged here: string_op adds the start of a repetition itself. Other
        // instructions ignore rep, except IDIV, which reads it in divide.
        case 0xF2:
        case 0xF3:
            rep = op;
            goto next_byte;

            // Each line covers base + 0 to base + 5: r/m with register in both directions, in byte
            // and word, and then AL or AX with an immediate. With OP 7 (CMP) the result is not
            // stored, and a memory operand costs the read-only count.
            PC_CPU_ALU(0x00, 0)
            PC_CPU_ALU(0x08, 1)
            PC_CPU_ALU(0x10, 2)
            PC_CPU_ALU(0x18, 3)
            PC_CPU_ALU(0x20, 4)
            PC_CPU_ALU(0x28, 5)
            PC_CPU_ALU(0x30, 6)
            PC_CPU_ALU(0x38, 7)
#undef PC_CPU_ALU

        case 0x06:
        case 0x0E:
        case 0x16:
        case 0x1E:
            // Bits 3 and 4 of the opcode are the segment number: 06h is ES, 0Eh CS, 16h SS, 1Eh
            // DS.
            push(r.segment[op >> 3]);
            clocks += clocks::kPushSegment;
            return true;
        case 0x07:
        case 0x17:
        case 0x1F:
            // Written without set_segment because none of the three opcodes is CS, whose base
            // would have to follow. POP SS holds interrupts off, so that the program can load SP
            // next without one using a half-changed stack.
            r.segment[op >> 3] = pop();
            if (op == 0x17) set_shadow();
            clocks += clocks::kPopSegment;
            return true;

        case 0x27: {  // DAA
            uint8_t al = r.al();
            bool cf = flag(CF);
            bool af = flag(AF);
            uint8_t v = al;
            if ((al & 0x0F) > 9 || af) {
                v = static_cast<uint8_t>(v + 6);
                af = true;
            }
            // flag(AF) still gives the AF from before the instruction, while the local af may have
            // been set just above. The limit depends on that old flag: 9Ah with AF clear is above
            // 99h and becomes 00h with CF, but with AF set it is not above 9Fh and becomes A0h
            // without CF.
            if (al > (flag(AF) ? 0x9F : 0x99) || cf) {
                v = static_cast<uint8_t>(v + 0x60);
                cf = true;
            }
            r.al() = v;
            F() = static_cast<uint16_t>((F() & ~kArithmetic) | szp<false>(v) | (af ? AF : 0) |
                                        (cf ? CF : 0));
            clocks += clocks::kDecimal;
            return true;
        }
        case 0x2F: {  // DAS
            uint8_t al = r.al();
            bool cf = flag(CF);
            bool af = flag(AF);
            uint8_t v = al;
            if ((al & 0x0F) > 9 || af) {
                v = static_cast<uint8_t>(v - 6);
                af = true;
            }
            // As in DAA, the test uses the original AL and the AF that the instruction started
            // with, not the values changed by the low-digit step.
            if (al > (flag(AF) ? 0x9F : 0x99) || cf) {
                v = static_cast<uint8_t>(v - 0x60);
                cf = true;
            }
            r.al() = v;
            F() = static_cast<uint16_t>((F() & ~kArithmetic) | szp<false>(v) | (af ? AF : 0) |
                                        (cf ? CF : 0));
            clocks += clocks::kDecimal;
            return true;
        }
        case 0x37:    // AAA
        case 0x3F: {  // AAS
            // AL and AH are adjusted as separate bytes, so no carry runs from one into the other.
            // For AAA, AL 0Bh becomes 11h, the mask leaves 1, and AH goes up by one.
            bool adjust = (r.al() & 0x0F) > 9 || flag(AF);
            if (adjust) {
                if (op == 0x37) {
                    r.al() = static_cast<uint8_t>(r.al() + 6);
                    r.ah() = static_cast<uint8_t>(r.ah() + 1);
                } else {
                    r.al() = static_cast<uint8_t>(r.al() - 6);
                    r.ah() = static_cast<uint8_t>(r.ah() - 1);
                }
            }
            r.al() &= 0x0F;
            F() = static_cast<uint16_t>((F() & ~kArithmetic) | szp<false>(r.al()) |
                                        (adjust ? AF | CF : 0));
            clocks += clocks::kDecimal;
            return true;
        }

        case 0x40:
        case 0x41:
        case 0x42:
        case 0x43:
        case 0x44:
        case 0x45:
        case 0x46:
        case 0x47:
            r.word[op & 7] = inc<true>(r.word[op & 7]);
            clocks += clocks::kIncRegister;
            return true;
        case 0x48:
        case 0x49:
        case 0x4A:
        case 0x4B:
        case 0x4C:
        case 0x4D:
        case 0x4E:
        case 0x4F:
            r.word[op & 7] = dec<true>(r.word[op & 7]);
            clocks += clocks::kIncRegister;
            return true;
        case 0x50:
        case 0x51:
        case 0x52:
        case 0x53:
        case 0x54:
        case 0x55:
        case 0x56:
        case 0x57:
            // PUSH SP pushes the value SP has after the push, on the 8086.
            r.sp() = static_cast<uint16_t>(r.sp() - 2);
            write16(R::SS, r.sp(), r.word[op & 7]);
            clocks += clocks::kPushRegister;
            return true;
        case 0x58:
        case 0x59:
        case 0x5A:
        case 0x5B:
        case 0x5C:
        case 0x5D:
        case 0x5E:
        case 0x5F: {
            // pop raises SP before the register is written, so POP SP ends with the value from the
            // stack and not with the raised pointer.
            uint16_t v = pop();
            r.word[op & 7] = v;
            clocks += clocks::kPopRegister;
            return true;
        }

        case 0x70:
        case 0x71:
        case 0x72:
        case 0x73:
        case 0x74:
        case 0x75:
        case 0x76:
        case 0x77:
        case 0x78:
        case 0x79:
        case 0x7A:
        case 0x7B:
        case 0x7C:
        case 0x7D:
        case 0x7E:
        case 0x7F:
            jump_short(condition(op & 0x0F));
            return true;

        case 0x80:
        case 0x82: {
            decode_modrm();
            // The operand is read after the displacement and before the immediate is fetched; the
            // order of the fetches follows the instruction's layout.
            uint8_t a = rm8();
            uint8_t v = static_cast<uint8_t>(alu<false>(reg, a, fetch8()));
            if (reg != 7) set_rm8(v);
            cost(clocks::kAluRegImm, reg == 7 ? clocks::kCmpMemImm : clocks::kAluMemImm);
            return true;
        }
        case 0x81:
        case 0x83: {
            decode_modrm();
            uint16_t a = rm16();
            // 83h carries a single byte that is sign-extended to the operand's width: FEh adds
            // FFFEh, which is -2.
            uint16_t b =
                op == 0x81 ? fetch16() : static_cast<uint16_t>(static_cast<int8_t>(fetch8()));
            uint16_t v = alu<true>(reg, a, b);
            if (reg != 7) set_rm16(v);
            cost(clocks::kAluRegImm, reg == 7 ? clocks::kCmpMemImm : clocks::kAluMemImm);
            return true;
        }
        case 0x84:
            decode_modrm();
            logic<false>(rm8() & r.byte(reg));
            cost(clocks::kAluRegReg, clocks::kAluRegMem);
            return true;
        case 0x85:
            decode_modrm();
            logic<true>(rm16() & r.word[reg]);
            cost(clocks::kAluRegReg, clocks::kAluRegMem);
            return true;
        case 0x86: {
            decode_modrm();
            // Both values are read before either is written, so the exchange also holds when both
            // fields name the same register.
            uint8_t a = rm8();
            uint8_t b = r.byte(reg);
            r.byte(reg) = a;
            set_rm8(b);
            cost(clocks::kXchgRegReg, clocks::kXchgMem);
            return true;
        }
        case 0x87: {
            decode_modrm();
            uint16_t a = rm16();
            uint16_t b = r.word[reg];
            r.word[reg] = a;
            set_rm16(b);
            cost(clocks::kXchgRegReg, clocks::kXchgMem);
            return true;
        }
        case 0x88:
            decode_modrm();
            set_rm8(r.byte(reg));
            cost(clocks::kMovRegReg, clocks::kMovMemReg);
            return true;
        case 0x89:
            decode_modrm();
            set_rm16(r.word[reg]);
            cost(clocks::kMovRegReg, clocks::kMovMemReg);
            return true;
        case 0x8A:
            decode_modrm();
            r.byte(reg) = rm8();
            cost(clocks::kMovRegReg, clocks::kMovRegMem);
            return true;
        case 0x8B:
            decode_modrm();
            r.word[reg] = rm16();
            cost(clocks::kMovRegReg, clocks::kMovRegMem);
            return true;
        case 0x8C:
            decode_modrm();
            // Only two bits of the reg field are used, so values 4 to 7 name the same four
            // segments again, here and in 8Eh.
            set_rm16(r.segment[reg & 3]);
            cost(clocks::kMovRegReg, clocks::kMovMemReg);
            return true;
        case 0x8D:
            decode_modrm();
            // Takes the offset alone and reads no memory. The register form has no address, so it
            // changes nothing; ea_offset would be left from an earlier instruction.
            if (!is_register) r.word[reg] = ea_offset;
            clocks += clocks::kLea;
            return true;
        case 0x8E:
            decode_modrm();
            // set_segment is needed because CS can be the target, and the next fetch must then use
            // the new base. Loading SS starts the shadow, as with POP SS.
            set_segment(reg & 3, rm16());
            if ((reg & 3) == R::SS) set_shadow();
            cost(clocks::kMovRegReg, clocks::kMovRegMem);
            return true;
        case 0x8F: {
            // POP r/m: the reg field is not looked at.
            uint16_t v = pop();
            decode_modrm();
            set_rm16(v);
            cost(clocks::kPopRegister, clocks::kPopMem);
            return true;
        }

        case 0x90:
            clocks += clocks::kNop;
            return true;
        case 0x91:
        case 0x92:
        case 0x93:
        case 0x94:
        case 0x95:
        case 0x96:
        case 0x97: {
            uint16_t v = r.word[op & 7];
            r.word[op & 7] = r.ax();
            r.ax() = v;
            clocks += clocks::kXchgAx;
            return true;
        }
        case 0x98:
            r.ah() = (r.al() & 0x80) ? 0xFF : 0;
            clocks += clocks::kCbw;
            return true;
        case 0x99:
            r.dx() = (r.ax() & 0x8000) ? 0xFFFF : 0;
            clocks += clocks::kCwd;
            return true;
        case 0x9A: {
            uint16_t to = fetch16();
            uint16_t cs = fetch16();
            // Pushed only after both operand words are fetched, so that the saved IP is the
            // instruction after the call. CS goes first and IP last, the order in which a far
            // return takes them back.
            push(r.cs());
            push(ip);
            ip = to;
            set_cs(cs);
            clocks += clocks::kCallFar;
            return true;
        }
        case 0x9B:
            clocks += clocks::kWait;
            return true;
        case 0x9C:
            push(fix_flags(F()));
            clocks += clocks::kPushf;
            return true;
        case 0x9D:
            F() = fix_flags(pop());
            clocks += clocks::kPopf;
            return true;
        case 0x9E:
            // The low byte comes from AH and the upper one stays, OF included, so F() has to
            // settle a pending operation first.
            F() = fix_flags((F() & 0xFF00) | r.ah());
            clocks += clocks::kSahf;
            return true;
        case 0x9F:
            r.ah() = static_cast<uint8_t>(fix_flags(F()));
            clocks += clocks::kLahf;
            return true;

        case 0xA0:
            r.al() = read8(data_segment(), fetch16());
            clocks += clocks::kMovAccMem;
            return true;
        case 0xA1:
            r.ax() = read16(data_segment(), fetch16());
            clocks += clocks::kMovAccMem;
            return true;
        case 0xA2:
            write8(data_segment(), fetch16(), r.al());
            clocks += clocks::kMovAccMem;
            return true;
        case 0xA3:
            write16(data_segment(), fetch16(), r.ax());
            clocks += clocks::kMovAccMem;
            return true;
        case 0xA4:
            // An override changes the source segment only; the destination stays ES in all string
            // instructions. The pointers step after the access, each by the size of the element
            // and in the direction of DF.
            string_op(clocks::kMovs, clocks::kRepMovs, false, [&] {
                write8(R::ES, r.di(), read8(data_segment(), r.si()));
                r.si() = static_cast<uint16_t>(r.si() + string_delta(1));
                r.di() = static_cast<uint16_t>(r.di() + string_delta(1));
            });
            return true;
        case 0xA5:
            string_op(clocks::kMovs, clocks::kRepMovs, false, [&] {
                write16(R::ES, r.di(), read16(data_segment(), r.si()));
                r.si() = static_cast<uint16_t>(r.si() + string_delta(2));
                r.di() = static_cast<uint16_t>(r.di() + string_delta(2));
            });
            return true;
        case 0xA6:
            string_op(clocks::kCmps, clocks::kRepCmps, true, [&] {
                // The source at SI is the left operand and ES:DI is subtracted from it, the
                // reverse of the operand order in which CMP names its destination first. The
                // deferred result is what string_op's ZF test reads.
                sub<false>(read8(data_segment(), r.si()), read8(R::ES, r.di()), 0);
                r.si() = static_cast<uint16_t>(r.si() + string_delta(1));
                r.di() = static_cast<uint16_t>(r.di() + string_delta(1));
            });
            return true;
        case 0xA7:
            string_op(clocks::kCmps, clocks::kRepCmps, true, [&] {
                uint16_t a = read16(data_segment(), r.si());
                sub<true>(a, read16(R::ES, r.di()), 0);
                r.si() = static_cast<uint16_t>(r.si() + string_delta(2));
                r.di() = static_cast<uint16_t>(r.di() + string_delta(2));
            });
            return true;
        case 0xA8:
            logic<false>(r.al() & fetch8());
            clocks += clocks::kAluAccImm;
            return true;
        case 0xA9:
            logic<true>(r.ax() & fetch16());
            clocks += clocks::kAluAccImm;
            return true;
        case 0xAA:
            string_op(clocks::kStos, clocks::kRepStos, false, [&] {
                write8(R::ES, r.di(), r.al());
                r.di() = static_cast<uint16_t>(r.di() + string_delta(1));
            });
            return true;
        case 0xAB:
            string_op(clocks::kStos, clocks::kRepStos, false, [&] {
                write16(R::ES, r.di(), r.ax());
                r.di() = static_cast<uint16_t>(r.di() + string_delta(2));
            });
            return true;
        case 0xAC:
            string_op(clocks::kLods, clocks::kRepLods, false, [&] {
                r.al() = read8(data_segment(), r.si());
                r.si() = static_cast<uint16_t>(r.si() + string_delta(1));
            });
            return true;
        case 0xAD:
            string_op(clocks::kLods, clocks::kRepLods, false, [&] {
                r.ax() = read16(data_segment(), r.si());
                r.si() = static_cast<uint16_t>(r.si() + string_delta(2));
            });
            return true;
        case 0xAE:
            string_op(clocks::kScas, clocks::kRepScas, true, [&] {
                // AL or AX is the left operand, so after REPNE SCASB has found its byte, DI
                // already points one element beyond it.
                sub<false>(r.al(), read8(R::ES, r.di()), 0);
                r.di() = static_cast<uint16_t>(r.di() + string_delta(1));
            });
            return true;
        case 0xAF:
            string_op(clocks::kScas, clocks::kRepScas, true, [&] {
                sub<true>(r.ax(), read16(R::ES, r.di()), 0);
                r.di() = static_cast<uint16_t>(r.di() + string_delta(2));
            });
            return true;

        case 0xB0:
        case 0xB1:
        case 0xB2:
        case 0xB3:
        case 0xB4:
        case 0xB5:
        case 0xB6:
        case 0xB7:
            r.byte(op & 7) = fetch8();
            clocks += clocks::kMovRegImm;
            return true;
        case 0xB8:
        case 0xB9:
        case 0xBA:
        case 0xBB:
        case 0xBC:
        case 0xBD:
        case 0xBE:
        case 0xBF:
            r.word[op & 7] = fetch16();
            clocks += clocks::kMovRegImm;
            return true;

        case 0xC2: {
            uint16_t n = fetch16();
            ip = pop();
            // The return address comes off before the arguments are dropped: RET 4 raises SP by 6
            // in all.
            r.sp() = static_cast<uint16_t>(r.sp() + n);
            clocks += clocks::kRetImm;
            return true;
        }
        case 0xC3:
            ip = pop();
            clocks += clocks::kRet;
            return true;
        case 0xC4:
        case 0xC5:
            decode_modrm();
            if (!is_register) {
                // The pointer in memory is offset first, then segment two bytes on, wrapping
                // within the segment. Neither ES nor DS needs set_segment. The register form has
                // no pointer to read and changes nothing.
                uint16_t offset = read16(ea_segment, ea_offset);
                r.segment[op == 0xC4 ? R::ES : R::DS] =
                    read16(ea_segment, static_cast<uint16_t>(ea_offset + 2));
                r.word[reg] = offset;
            }
            clocks += clocks::kLoadFar;
            return true;
        case 0xC6:
            // MOV r/m,imm: the reg field is not looked at.
            decode_modrm();
            // decode_modrm has consumed the displacement, so the byte fetched here is the
            // immediate that follows it.
            set_rm8(fetch8());
            cost(clocks::kMovRegImm, clocks::kMovMemImm);
            return true;
        case 0xC7:
            decode_modrm();
            set_rm16(fetch16());
            cost(clocks::kMovRegImm, clocks::kMovMemImm);
            return true;
        case 0xCA: {
            uint16_t n = fetch16();
            ip = pop();
            set_cs(pop());
            r.sp() = static_cast<uint16_t>(r.sp() + n);
            clocks += clocks::kRetFarImm;
            return true;
        }
        case 0xCB:
            ip = pop();
            set_cs(pop());
            clocks += clocks::kRetFar;
            return true;
        case 0xCC:
            // Charged before the call so that the machine sees these clocks in its counters while
            // it serves the interrupt.
            clocks += clocks::kInt3;
            software_interrupt(3);
            return true;
        case 0xCD: {
            uint8_t n = fetch8();
            clocks += clocks::kInt;
            software_interrupt(n);
            return true;
        }
        case 0xCE:
            if (flag(OF)) {
                clocks += clocks::kIntoTaken;
                software_interrupt(4);
            } else {
                clocks += clocks::kIntoNotTaken;
            }
            return true;
        case 0xCF:
            // Takes back what vector pushed, in reverse order. A TF brought back here does not
            // trap this instruction, because run samples TF before the step; the next one runs
            // first.
            ip = pop();
            set_cs(pop());
            F() = fix_flags(pop());
            clocks += clocks::kIret;
            return true;

        case 0xD0:
        case 0xD1:
        case 0xD2:
        case 0xD3: {
            decode_modrm();
            // CL is used in full, as the 8086 does, with no mask to 5 bits: a shift by 40 makes 40
            // steps, and the clocks grow by 4 for each.
            unsigned count = (op & 2) ? r.cl() : 1;
            if (op & 1)
                set_rm16(shift<true>(reg, rm16(), count));
            else
                set_rm8(static_cast<uint8_t>(shift<false>(reg, rm8(), count)));
            if (op & 2)
                cost(clocks::kShiftRegCl + clocks::kShiftPerBit * count,
                     clocks::kShiftMemCl + clocks::kShiftPerBit * count);
            else
                cost(clocks::kShiftReg1, clocks::kShiftMem1);
            return true;
        }
        case 0xD4: {  // AAM
            uint8_t base = fetch8();
            clocks += clocks::kAam;
            // A base of zero is a divide error. SF, ZF and PF are set from AL first, because the
            // vector pushes FLAGS and the handler may look at them.
            if (base == 0) {
                F() = static_cast<uint16_t>((F() & ~kArithmetic) | szp<false>(r.al()));
                divide_error();
                return true;
            }
            uint8_t al = r.al();
            // The base is taken from the instruction and need not be ten. With base 10, AL 63
            // gives AH 6 and AL 3.
            r.ah() = static_cast<uint8_t>(al / base);
            r.al() = static_cast<uint8_t>(al % base);
            F() = static_cast<uint16_t>((F() & ~kArithmetic) | szp<false>(r.al()));
            return true;
        }
        case 0xD5: {  // AAD
            uint8_t base = fetch8();
            // Cut to a byte before the addition, whose flags are then those of an 8-bit ADD. With
            // base 10, AH 6 and AL 3 give 60 + 3 = 63, and AH is cleared.
            uint8_t product = static_cast<uint8_t>(r.ah() * base);
            r.al() = static_cast<uint8_t>(add<false>(r.al(), product, 0));
            r.ah() = 0;
            clocks += clocks::kAad;
            return true;
        }
        case 0xD6:  // SALC
            r.al() = flag(CF) ? 0xFF : 0;
            clocks += clocks::kSalc;
            return true;
        case 0xD7:
            r.al() = read8(data_segment(), static_cast<uint16_t>(r.bx() + r.al()));
            clocks += clocks::kXlat;
            return true;
        case 0xD8:
        case 0xD9:
        case 0xDA:
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF: {
            decode_modrm();
            // -1 tells the machine that the operand is a register form. Otherwise it receives the
            // linear 20-bit address, with the override and the segment already worked in.
            int32_t address =
                is_register ? -1 : static_cast<int32_t>(linear(ea_segment, ea_offset));
            cost(clocks::kEscapeReg, clocks::kEscapeMem);
            bus().escape(cpu, op, modrm, address);
            load();
            return true;
        }

        case 0xE0:
        case 0xE1:
        case 0xE2: {
            int8_t d = static_cast<int8_t>(fetch8());
            // CX is lowered before the test and FLAGS are not touched. A loop entered with CX 0
            // goes to FFFFh and so runs 65536 times; JCXZ is there to jump round that.
            r.cx() = static_cast<uint16_t>(r.cx() - 1);
            bool taken = r.cx() != 0;
            if (op == 0xE0) taken = taken && !flag(ZF);
            if (op == 0xE1) taken = taken && flag(ZF);
            if (taken) ip = static_cast<uint16_t>(ip + d);
            clocks += taken ? clocks::kLoopTaken[op & 3] : clocks::kLoopNotTaken[op & 3];
            return true;
        }
        case 0xE3: {
            int8_t d = static_cast<int8_t>(fetch8());
            bool taken = r.cx() == 0;
            if (taken) ip = static_cast<uint16_t>(ip + d);
            clocks += taken ? clocks::kJcxzTaken : clocks::kJcxzNotTaken;
            return true;
        }
        case 0xE4:
            r.al() = port_in(fetch8());
            clocks += clocks::kInImm;
            return true;
        case 0xE5: {
            // A word port is two byte ports in a row, the low byte first. Each access is a call to
            // the machine of its own, and the registers are read again after each.
            uint16_t port = fetch8();
            uint8_t lo = port_in(port);
            uint8_t hi = port_in(static_cast<uint16_t>(port + 1));
            r.ax() = static_cast<uint16_t>(lo | (hi << 8));
            clocks += clocks::kInImm + clocks::kWordTransfer;
            return true;
        }
        case 0xE6: {
            uint16_t port = fetch8();
            port_out(port, r.al());
            clocks += clocks::kOutImm;
            return true;
        }
        case 0xE7: {
            uint16_t port = fetch8();
            port_out(port, r.al());
            port_out(static_cast<uint16_t>(port + 1), r.ah());
            clocks += clocks::kOutImm + clocks::kWordTransfer;
            return true;
        }
        case 0xE8: {
            uint16_t d = fetch16();
            // The displacement has been fetched already, so the IP pushed is the return address.
            // Adding it modulo 10000h lets an unsigned word jump backwards too.
            push(ip);
            ip = static_cast<uint16_t>(ip + d);
            clocks += clocks::kCallNear;
            return true;
        }
        case 0xE9: {
            uint16_t d = fetch16();
            ip = static_cast<uint16_t>(ip + d);
            clocks += clocks::kJmp;
            return true;
        }
        case 0xEA: {
            // Both words must be fetched before IP or CS changes, or the second would come from
            // the wrong place.
            uint16_t to = fetch16();
            uint16_t cs = fetch16();
            ip = to;
            set_cs(cs);
            clocks += clocks::kJmp;
            return true;
        }
        case 0xEB: {
            int8_t d = static_cast<int8_t>(fetch8());
            ip = static_cast<uint16_t>(ip + d);
            clocks += clocks::kJmp;
            return true;
        }
        case 0xEC:
            r.al() = port_in(r.dx());
            clocks += clocks::kInDx;
            return true;
        case 0xED: {
            uint8_t lo = port_in(r.dx());
            uint8_t hi = port_in(static_cast<uint16_t>(r.dx() + 1));
            r.ax() = static_cast<uint16_t>(lo | (hi << 8));
            clocks += clocks::kInDx + clocks::kWordTransfer;
            return true;
        }
        case 0xEE:
            port_out(r.dx(), r.al());
            clocks += clocks::kOutDx;
            return true;
        case 0xEF:
            port_out(r.dx(), r.al());
            // DX and AH are read after the first call, so a machine that changes the registers
            // while serving it also changes what this byte is and where it goes.
            port_out(static_cast<uint16_t>(r.dx() + 1), r.ah());
            clocks += clocks::kOutDx + clocks::kWordTransfer;
            return true;

        case 0xF4:
            // IP is already past the HLT, so the return address that interrupt pushes is the
            // instruction after it. The event makes the run loop leave at once.
            cpu.halted = true;
            event = true;
            clocks += clocks::kHlt;
            return true;
        case 0xF5:
            F() ^= CF;
            clocks += clocks::kFlagOp;
            return true;
        case 0xF6: {
            decode_modrm();
            uint8_t a = rm8();
            switch (reg) {
                case 0:
                case 1:
                    logic<false>(a & fetch8());
                    cost(clocks::kTestRegImm, clocks::kTestMemImm);
                    break;
                case 2:
                    set_rm8(static_cast<uint8_t>(~a));
                    cost(clocks::kNegReg, clocks::kNegMem);
                    break;
                case 3:
                    // NEG is computed as 0 - a, which gives its flags directly: CF is clear only
                    // for an operand of zero, and OF is set only for 80h. NOT, above, changes no
                    // flags.
                    set_rm8(static_cast<uint8_t>(sub<false>(0, a, 0)));
                    cost(clocks::kNegReg, clocks::kNegMem);
                    break;
                case 4: {
                    uint16_t v = static_cast<uint16_t>(r.al() * a);
                    r.ax() = v;
                    // CF and OF tell whether AH holds part of the product: 10h * 10h = 0100h sets
                    // both. SF, ZF, AF and PF keep their earlier values.
                    set_flag(CF | OF, v >> 8);
                    clocks += clocks::kMul8;
                    break;
                }
                case 5: {
                    int v = static_cast<int8_t>(r.al()) * static_cast<int8_t>(a);
                    r.ax() = static_cast<uint16_t>(v);
                    // Set when the product does not survive a cut to a signed byte: 127 * 2 = 254
                    // would read as -2, while -1 * 1 fits and clears both.
                    set_flag(CF | OF, v != static_cast<int8_t>(v));
                    clocks += clocks::kImul8;
                    break;
                }
                default:
                    clocks += reg == 6 ? clocks::kDiv8 : clocks::kIdiv8;
                    // The clocks are charged whether or not the division succeeds. On a divide
                    // error AX is unchanged and vector 0 is taken with the flags that divide left.
                    if (!divide8(a, reg == 7)) divide_error();
                    break;
            }
            return true;
        }
        case 0xF7: {
            decode_modrm();
            uint16_t a = rm16();
            switch (reg) {
                case 0:
                case 1:
                    logic<true>(a & fetch16());
                    cost(clocks::kTestRegImm, clocks::kTestMemImm);
                    break;
                case 2:
                    set_rm16(static_cast<uint16_t>(~a));
                    cost(clocks::kNegReg, clocks::kNegMem);
                    break;
                case 3:
                    set_rm16(sub<true>(0, a, 0));
                    cost(clocks::kNegReg, clocks::kNegMem);
                    break;
                case 4: {
                    // The cast to 32 bits unsigned matters: two uint16_t would be promoted to int,
                    // and FFFFh * FFFFh overflows it.
                    uint32_t v = static_cast<uint32_t>(r.ax()) * a;
                    r.ax() = static_cast<uint16_t>(v);
                    r.dx() = static_cast<uint16_t>(v >> 16);
                    set_flag(CF | OF, v >> 16);
                    clocks += clocks::kMul16;
                    break;
                }
                case 5: {
                    int32_t v = static_cast<int16_t>(r.ax()) * static_cast<int16_t>(a);
                    r.ax() = static_cast<uint16_t>(v);
                    r.dx() = static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16);
                    set_flag(CF | OF, v != static_cast<int16_t>(v));
                    clocks += clocks::kImul16;
                    break;
                }
                default:
                    clocks += reg == 6 ? clocks::kDiv16 : clocks::kIdiv16;
                    if (!divide16(a, reg == 7)) divide_error();
                    break;
            }
            return true;
        }
        case 0xF8:
            set_flag(CF, false);
            clocks += clocks::kFlagOp;
            return true;
        case 0xF9:
            set_flag(CF, true);
            clocks += clocks::kFlagOp;
            return true;
        case 0xFA:
            set_flag(IF, false);
            clocks += clocks::kFlagOp;
            return true;
        case 0xFB:
            set_flag(IF, true);
            // Interrupts stay off for one more instruction, so that an STI followed by RET or IRET
            // can leave the handler before the next interrupt comes in.
            set_shadow();
            clocks += clocks::kFlagOp;
            return true;
        case 0xFC:
            set_flag(DF, false);
            clocks += clocks::kFlagOp;
            return true;
        case 0xFD:
            set_flag(DF, true);
            clocks += clocks::kFlagOp;
            return true;
        case 0xFE:
        case 0xFF: {
            decode_modrm();
            // FEh with reg 2 to 7 runs the word form's operation on a byte
            // operand (its upper byte read as FFh).
            bool word = op == 0xFF;
            // The operand is read here, before any push below moves SP. An indirect call through
            // SP therefore uses the value from before the instruction.
            uint16_t a = word ? rm16() : static_cast<uint16_t>(0xFF00 | rm8());
            switch (reg) {
                case 0:
                    if (word)
                        set_rm16(inc<true>(a));
                    else
                        set_rm8(static_cast<uint8_t>(inc<false>(a & 0xFF)));
                    cost(word ? clocks::kIncRegister : clocks::kIncByteRegister, clocks::kIncMem);
                    break;
                case 1:
                    if (word)
                        set_rm16(dec<true>(a));
                    else
                        set_rm8(static_cast<uint8_t>(dec<false>(a & 0xFF)));
                    cost(word ? clocks::kIncRegister : clocks::kIncByteRegister, clocks::kIncMem);
                    break;
                case 2:
                    push(ip);
                    ip = a;
                    cost(clocks::kCallReg, clocks::kCallMem);
                    break;
                case 3:
                    if (!is_register) {
                        // The segment word is read before the two pushes, which might overwrite
                        // the pointer if it lies just below the top of the stack. A register form
                        // has no second word, so it only costs its clocks.
                        uint16_t cs = read16(ea_segment, static_cast<uint16_t>(ea_offset + 2));
                        push(r.cs());
                        push(ip);
                        ip = a;
                        set_cs(cs);
                    }
                    clocks += clocks::kCallFarMem;
                    break;
                case 4:
                    ip = a;
                    cost(clocks::kJmpReg, clocks::kJmpMem);
                    break;
                case 5:
                    if (!is_register) {
                        set_cs(read16(ea_segment, static_cast<uint16_t>(ea_offset + 2)));
                        ip = a;
                    }
                    clocks += clocks::kJmpFarMem;
                    break;
                default:
                    // PUSH r/m (reg 7 is its alias); PUSH SP pushes the new SP.
                    r.sp() = static_cast<uint16_t>(r.sp() - 2);
                    // The value read at the start is the old SP, so it is replaced for this one
                    // form. A byte operand with the same rm number is another register and is left
                    // alone.
                    if (is_register && word && rm == R::SP) a = r.sp();
                    write16(R::SS, r.sp(), a);
                    cost(clocks::kPushRegister, clocks::kPushMem);
                    break;
            }
            return true;
        }

        default:
            // 0Fh (POP CS), 60h..6Fh, C0h, C1h, C8h, C9h: a later CPU's.
            ip = start_ip;
            // bus writes back the rewound IP, so the machine finds CS:IP at the first prefix and
            // can continue from there. Returning false keeps run from counting an instruction,
            // though the clocks of the prefixes stay charged.
            bus().later_cpu_opcode(cpu, r.cs(), start_ip);
            load();
            return false;
    }
}

// Every operation inlined: the copy of the registers stays the run's own.
[[gnu::flatten]] uint64_t Cpu::run(uint64_t count, uint64_t cycle_limit) {
    // A halted CPU runs nothing and adds no cycles; interrupt is what clears halted in this code,
    // so the caller has to move time on by itself.
    if (halted) return 0;
    // A stop asked for between runs is used up by this one call, which runs nothing; the next call
    // goes on normally.
    if (stopping_) {
        stopping_ = false;
        return 0;
    }
    Registers local;
    Core core(*this, local);
    core.instructions_from = instructions;
    core.cycles_from = cycles;
    uint64_t& done = core.done;
    // The shadow of the instruction before lasts until the next starts.
    if (count > 0 && cycle_limit > 0) shadow_ = false;
    while (done < count && core.clocks < cycle_limit) {
        // Sampled before the step, since the instruction may change TF: a POPF that sets it is not
        // trapped, the one after it is. TF is not an arithmetic flag, so flags_ can be read
        // directly.
        const uint16_t trap = core.flags_ & TF;
        if (!core.step()) [[unlikely]]
            break;
        ++done;
        if (trap | core.event) [[unlikely]] {
            // Most instructions raise neither event nor trap and skip this block. An ordinary port
            // access only clears the event and goes on, as nothing below applies to it.
            core.event = false;
            if (trap) core.vector(1);
            // Checked after the trap has been taken, so a stop leaves IP at the trap handler. The
            // instruction that caused the halt or the stop has already been counted.
            if (halted || stopping_) break;
            if (shadow_) {
                // Left set when the run ends here; else the next
                // instruction starts, and the shadow is over.
                if (done >= count || core.clocks >= cycle_limit) break;
                shadow_ = false;
            }
        }
    }
    // A stop that came during the last instruction has had its effect, so it must not also cancel
    // the next run.
    stopping_ = false;
    core.save();
    // Written from the run's own bases and counts, not added to the CPU's fields, because bus has
    // already updated those during the run and adding would count twice. A cycle limit may be
    // overshot by the last instruction, as it is tested only between instructions.
    instructions = core.instructions_from + done;
    cycles = core.cycles_from + core.clocks;
    return done;
}

// Enters the handler at once, waking a halted CPU, with no test of IF or the shadow. It works from
// the CPU's stored registers; during a run it may be called from a machine call, where bus has
// just written them back and load picks up the change. The cost is 10 clocks plus 20 for the five
// words moved.
void Cpu::interrupt(uint8_t number) {
    halted = false;
    Registers local;
    Core core(*this, local);
    core.vector(number);
    core.save();
    cycles += core.clocks + clocks::kHardwareInterrupt;
}

}  // namespace pc::cpu
