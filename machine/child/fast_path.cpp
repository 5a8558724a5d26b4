/*
 * Interprets a run of register-only 8086 instructions directly on the CPU library's register
 * block, so that the library need not be entered for each of them. The loop looks up the first
 * opcode byte in a table of instruction kinds, decodes the rest in the matching case, and picks
 * operands as references into the registers. Arithmetic goes through one routine that works on
 * wide integers and rewrites the flags register from the result and its carry chain. The
 * instruction pointer moves only once an instruction is complete, so every exit leaves it on the
 * first instruction not yet run, with nothing of that one half done.
 */
#include "machine/child/fast_path.h"

#include "machine/platform.h"

extern "C" {
#include <x86emu.h>
}

namespace pc {

namespace {

using Regs = decltype(x86emu_s::x86);

// The flags an arithmetic result replaces. Bits outside this set, such as the direction and
// interrupt flags, must pass through unchanged.
constexpr uint32_t ARITH_FLAGS = F_CF | F_PF | F_AF | F_ZF | F_SF | F_OF;
// One past the largest value of the 3-bit operation field in the opcodes, so it cannot clash with
// an operation decoded from code.
constexpr unsigned TEST = 8;

// Takes the register number in the 8086's encoding order. The mask lets callers pass a whole
// opcode whose low three bits name the register: 0xBB gives 3, BX. The result is a reference, so
// assigning to it changes the register itself.
uint16_t& word_reg(Regs& r, unsigned i) {
    switch (i & 7) {
        case 0:
            return r.R_AX;
        case 1:
            return r.R_CX;
        case 2:
            return r.R_DX;
        case 3:
            return r.R_BX;
        case 4:
            return r.R_SP;
        case 5:
            return r.R_BP;
        case 6:
            return r.R_SI;
        default:
            return r.R_DI;
    }
}

// Byte registers are numbered differently from word registers: 0 to 3 are the low halves and 4 to
// 7 the high halves of the same AX, CX, DX and BX. Number 4 is therefore AH here but SP as a word.
uint8_t& byte_reg(Regs& r, unsigned i) {
    switch (i & 7) {
        case 0:
            return r.R_AL;
        case 1:
            return r.R_CL;
        case 2:
            return r.R_DL;
        case 3:
            return r.R_BL;
        case 4:
            return r.R_AH;
        case 5:
            return r.R_CH;
        case 6:
            return r.R_DH;
        default:
            return r.R_BH;
    }
}

// Sign, zero and parity of a result of `bits` bits into `f`.
uint32_t szp(uint32_t f, uint32_t result, unsigned bits) {
    // Flags are only set below, never cleared, so `f` must arrive with ZF, SF and PF already
    // clear.
    const uint32_t mask = (1u << bits) - 1;
    if ((result & mask) == 0) f |= F_ZF;
    if (result & (1u << (bits - 1))) f |= F_SF;
    // Parity covers the low byte even for a word: 0x0103 sets PF, because 0x03 has two one bits.
    if (!__builtin_parity(result & 0xFF)) f |= F_PF;
    return f;
}

// The carry chain of an addition or the borrow chain of a subtraction
// gives CF (addition: from the result), OF and AF, as the library has them.
uint32_t chain_flags(uint32_t f, uint32_t chain, unsigned bits) {
    // Bit n of the chain is the carry (or borrow) out of bit n, and signed overflow is a
    // difference between the top two. For the byte sum 0x7F + 0x01 the chain is 0x7F: bit 7 is
    // clear and bit 6 set, giving OF, and bit 3 gives AF.
    if (((chain >> (bits - 1)) ^ (chain >> (bits - 2))) & 1) f |= F_OF;
    if (chain & 0x8) f |= F_AF;
    return f;
}

// ADD OR ADC SBB AND SUB XOR CMP (op 0..7) and TEST (8, which keeps AF
// as the library does) of `bits` bits on the flags `flags`: the result
// (CMP's and TEST's are not stored by the caller).
uint32_t alu(uint32_t& flags, unsigned op, uint32_t d, uint32_t s, unsigned bits) {
    const uint32_t mask = (1u << bits) - 1;
    // The old flags are cleared in a copy, because ADC and SBB still need the incoming carry from
    // `flags`. AND, OR and XOR leave CF, OF and AF clear this way, since nothing sets them again.
    uint32_t f = flags & ~(op == TEST ? ARITH_FLAGS & ~F_AF : ARITH_FLAGS);
    uint32_t res = 0;
    switch (op) {
        case 0:    // ADD
        case 2: {  // ADC
            res = d + s + (op == 2 && (flags & F_CF) ? 1 : 0);
            // The operands come zero-extended in 32 bits, so the carry out lands in the bit just
            // above the operand: 0xFF + 0x01 is 0x100 for a byte.
            if (res & (1u << bits)) f |= F_CF;
            f = chain_flags(f, (s & d) | (~res & (s | d)), bits);
            break;
        }
        case 3:    // SBB
        case 5:    // SUB
        case 7: {  // CMP
            res = d - s - (op == 3 && (flags & F_CF) ? 1 : 0);
            // Each bit of `bc` is the borrow out of that position, worked out from the result, so
            // an incoming SBB borrow is already counted. For the byte 0x00 - 0x01 the low eight
            // bits are all set: CF and AF are set, and OF stays clear because bits 7 and 6 agree.
            const uint32_t bc = (res & (~d | s)) | (~d & s);
            if (bc & (1u << (bits - 1))) f |= F_CF;
            f = chain_flags(f, bc, bits);
            break;
        }
        case 1:
            res = d | s;
            break;
        case 4:
        case TEST:
            res = d & s;
            break;
        default:
            res = d ^ s;
            break;
    }
    flags = szp(f, res, bits);
    return res & mask;
}

// The upper three bits of `cc` choose a test and the lowest bit inverts it. Opcode 0x74 has cc 4,
// which is test 2, taken when ZF is set; 0x75 has cc 5, the same test inverted.
bool condition(uint32_t f, unsigned cc) {
    // SF differing from OF means "less than" in a signed comparison, which stays right even when
    // the subtraction overflowed.
    const bool sf_ne_of = ((f & F_SF) != 0) != ((f & F_OF) != 0);
    bool taken = false;
    switch (cc >> 1) {
        case 0:
            taken = f & F_OF;
            break;
        case 1:
            taken = f & F_CF;
            break;
        case 2:
            taken = f & F_ZF;
            break;
        case 3:
            taken = f & (F_CF | F_ZF);
            break;
        case 4:
            taken = f & F_SF;
            break;
        case 5:
            taken = f & F_PF;
            break;
        case 6:
            taken = sf_ne_of;
            break;
        default:
            taken = sf_ne_of || (f & F_ZF);
            break;
    }
    return (cc & 1) ? !taken : taken;
}

// The first bytes the quick path takes (the form of the rest is checked
// as it decodes).
enum Kind : uint8_t {
    // Must keep the value zero: the table below starts zeroed, so every opcode it does not name
    // falls here and ends the quick run.
    NO,
    ALU_RM,
    ALU_ACC,
    GRP1,
    INC_DEC,
    MOV_RM,
    MOV_IMM,
    JCC,
    LOOPS,
    JMP,
    XCHG,
    FLAG,
    TEST_RM,
    TEST_ACC
};

// Built at compile time and indexed by the first opcode byte. A new entry needs a case in
// run_quick that handles every form of that opcode or returns before changing anything.
constexpr auto KINDS = [] {
    struct Table {
        Kind k[256];
    } t{};
    for (int op = 0; op < 8; ++op) {
        // Each operation owns a block of eight opcodes: four register/memory forms, then two with
        // an immediate for AL or AX. The last two of each block stay NO.
        for (int i = 0; i < 4; ++i) t.k[op * 8 + i] = ALU_RM;
        t.k[op * 8 + 4] = t.k[op * 8 + 5] = ALU_ACC;
    }
    for (int i = 0x40; i < 0x50; ++i) t.k[i] = INC_DEC;
    for (int i = 0x70; i < 0x80; ++i) t.k[i] = JCC;
    t.k[0x80] = t.k[0x81] = t.k[0x83] = GRP1;
    t.k[0x84] = t.k[0x85] = TEST_RM;
    for (int i = 0x88; i < 0x8C; ++i) t.k[i] = MOV_RM;
    // 0x90, NOP, needs no case of its own: it exchanges AX with itself.
    for (int i = 0x90; i < 0x98; ++i) t.k[i] = XCHG;
    t.k[0xA8] = t.k[0xA9] = TEST_ACC;
    for (int i = 0xB0; i < 0xC0; ++i) t.k[i] = MOV_IMM;
    for (int i = 0xE0; i < 0xE4; ++i) t.k[i] = LOOPS;
    t.k[0xEB] = JMP;
    t.k[0xF5] = t.k[0xF8] = t.k[0xF9] = FLAG;
    return t;
}();

}  // namespace

uint64_t run_quick(x86emu_s* emu, const uint8_t* memory, uint64_t budget) {
    Regs& r = emu->x86;
    // Real mode, 16-bit code and no single steps: the only state this
    // path knows.
    if (ACC_D(r.R_CS_ACC) || (r.R_FLG & F_TF)) return 0;
    // Read once for the whole run, which holds because no instruction taken here loads CS.
    const uint32_t base = r.R_CS_BASE;
    uint64_t done = 0;
    while (done < budget) {
        const uint16_t ip = r.R_IP;
        const uint32_t at = base + ip;
        // Code near the end of its segment or in the ROM is the library's.
        if (ip > 0xFFFB || at + 4 > 0xF0000) break;
        // The longest form taken is four bytes (0x81 with a word immediate), and the check above
        // guarantees that many, so the cases read up to code[3] without further tests.
        const uint8_t* code = memory + at;
        const uint8_t op = code[0];
        // Right for the one-byte kinds; longer ones overwrite it.
        uint16_t next = static_cast<uint16_t>(ip + 1);
        switch (KINDS.k[op]) {
            case NO:
                return done;
            case ALU_RM: {
                const uint8_t modrm = code[1];
                // Only mod 3 names two registers. Anything else is a memory operand, and returning
                // here leaves registers, flags and IP as they were.
                if ((modrm >> 6) != 3) return done;
                const unsigned reg = (modrm >> 3) & 7, rm = modrm & 7, alu_op = op >> 3;
                // Bit 1 of the opcode gives the direction: when set, the reg field is the
                // destination and rm the source. Bit 0 chooses word over byte.
                const bool to_reg = op & 2;
                if (op & 1) {
                    uint16_t& a = word_reg(r, to_reg ? reg : rm);
                    const uint16_t b = word_reg(r, to_reg ? rm : reg);
                    const uint32_t v = alu(r.R_FLG, alu_op, a, b, 16);
                    // Operation 7 is CMP, which wants only the flags; the same test guards the
                    // stores in the cases below.
                    if (alu_op != 7) a = static_cast<uint16_t>(v);
                } else {
                    uint8_t& a = byte_reg(r, to_reg ? reg : rm);
                    const uint8_t b = byte_reg(r, to_reg ? rm : reg);
                    const uint32_t v = alu(r.R_FLG, alu_op, a, b, 8);
                    if (alu_op != 7) a = static_cast<uint8_t>(v);
                }
                next = static_cast<uint16_t>(ip + 2);
                break;
            }
            case ALU_ACC: {
                const unsigned alu_op = op >> 3;
                if (op & 1) {
                    const uint32_t v = alu(r.R_FLG, alu_op, r.R_AX, code[1] | (code[2] << 8), 16);
                    if (alu_op != 7) r.R_AX = static_cast<uint16_t>(v);
                    next = static_cast<uint16_t>(ip + 3);
                } else {
                    const uint32_t v = alu(r.R_FLG, alu_op, r.R_AL, code[1], 8);
                    if (alu_op != 7) r.R_AL = static_cast<uint8_t>(v);
                    next = static_cast<uint16_t>(ip + 2);
                }
                break;
            }
            case GRP1: {
                const uint8_t modrm = code[1];
                if ((modrm >> 6) != 3) return done;
                const unsigned alu_op = (modrm >> 3) & 7, rm = modrm & 7;
                if (op == 0x80) {
                    uint8_t& a = byte_reg(r, rm);
                    const uint32_t v = alu(r.R_FLG, alu_op, a, code[2], 8);
                    if (alu_op != 7) a = static_cast<uint8_t>(v);
                    next = static_cast<uint16_t>(ip + 3);
                } else {
                    uint16_t& a = word_reg(r, rm);
                    // 0x83 carries one byte that is sign-extended to a word: 0xFE becomes 0xFFFE,
                    // so adding it to 5 gives 3 with CF set.
                    const uint16_t imm = op == 0x81
                                             ? static_cast<uint16_t>(code[2] | (code[3] << 8))
                                             : static_cast<uint16_t>(static_cast<int8_t>(code[2]));
                    const uint32_t v = alu(r.R_FLG, alu_op, a, imm, 16);
                    if (alu_op != 7) a = static_cast<uint16_t>(v);
                    next = static_cast<uint16_t>(ip + (op == 0x81 ? 4 : 3));
                }
                break;
            }
            case INC_DEC: {
                // As ADD or SUB of 1 with the carry kept.
                uint16_t& a = word_reg(r, op);
                // INC and DEC leave CF alone, but alu rewrites it, so it is saved here and put
                // back afterwards. Loops that carry between words with ADC depend on this.
                const uint32_t carry = r.R_FLG & F_CF;
                a = static_cast<uint16_t>(alu(r.R_FLG, op & 8 ? 5 : 0, a, 1, 16));
                r.R_FLG = (r.R_FLG & ~F_CF) | carry;
                break;
            }
            case TEST_RM: {
                const uint8_t modrm = code[1];
                if ((modrm >> 6) != 3) return done;
                const unsigned reg = (modrm >> 3) & 7, rm = modrm & 7;
                if (op & 1) {
                    alu(r.R_FLG, TEST, word_reg(r, rm), word_reg(r, reg), 16);
                } else {
                    alu(r.R_FLG, TEST, byte_reg(r, rm), byte_reg(r, reg), 8);
                }
                next = static_cast<uint16_t>(ip + 2);
                break;
            }
            case TEST_ACC:
                if (op & 1) {
                    alu(r.R_FLG, TEST, r.R_AX, code[1] | (code[2] << 8), 16);
                    next = static_cast<uint16_t>(ip + 3);
                } else {
                    alu(r.R_FLG, TEST, r.R_AL, code[1], 8);
                    next = static_cast<uint16_t>(ip + 2);
                }
                break;
            case MOV_RM: {
                const uint8_t modrm = code[1];
                if ((modrm >> 6) != 3) return done;
                const unsigned reg = (modrm >> 3) & 7, rm = modrm & 7;
                const bool to_reg = op & 2;
                if (op & 1) {
                    word_reg(r, to_reg ? reg : rm) = word_reg(r, to_reg ? rm : reg);
                } else {
                    byte_reg(r, to_reg ? reg : rm) = byte_reg(r, to_reg ? rm : reg);
                }
                next = static_cast<uint16_t>(ip + 2);
                break;
            }
            case MOV_IMM:
                if (op & 8) {
                    // Immediates are little-endian, low byte first.
                    word_reg(r, op) = static_cast<uint16_t>(code[1] | (code[2] << 8));
                    next = static_cast<uint16_t>(ip + 3);
                } else {
                    byte_reg(r, op) = code[1];
                    next = static_cast<uint16_t>(ip + 2);
                }
                break;
            case XCHG: {
                uint16_t& a = word_reg(r, op);
                const uint16_t t = r.R_AX;
                r.R_AX = a;
                a = t;
                break;
            }
            case FLAG:
                if (op == 0xF5) {
                    r.R_FLG ^= F_CF;
                } else if (op == 0xF8) {
                    r.R_FLG &= ~F_CF;
                } else {
                    r.R_FLG |= F_CF;
                }
                break;
            case JCC:
            case LOOPS:
            case JMP: {
                // Displacements count from the end of the two-byte instruction, so this must be
                // set before the target is worked out.
                next = static_cast<uint16_t>(ip + 2);
                bool taken = true;
                if (KINDS.k[op] == JCC) {
                    taken = condition(r.R_FLG, op & 0xF);
                } else if (op == 0xE3) {
                    // 0xE3 tests CX without decrementing it and ignores the flags.
                    taken = r.R_CX == 0;
                } else if (op != 0xEB) {
                    // The count drops before it is tested, so a CX of 0 wraps to 0xFFFF and the
                    // loop is taken. 0xE1 also requires ZF set and 0xE0 ZF clear; the decrement
                    // itself touches no flags.
                    --r.R_CX;
                    taken = r.R_CX != 0 && (op == 0xE2 || ((r.R_FLG & F_ZF) != 0) == (op == 0xE1));
                }
                if (taken) {
                    // The target wraps within 16 bits. With IP 0x100 and displacement 0xFE, next
                    // is 0x102 and the target 0x100, a jump to itself that the budget brings to an
                    // end.
                    r.R_EIP = static_cast<uint16_t>(next + static_cast<int8_t>(code[1]));
                    ++done;
                    // Skips the common ending, which would overwrite the target with the
                    // fall-through address.
                    continue;
                }
                break;
            }
        }
        r.R_IP = next;
        ++done;
    }
    return done;
}

}  // namespace pc
