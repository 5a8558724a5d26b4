/*
 * Carries out 8087 instructions for a child program in the host's long double arithmetic.
 * execute() splits the opcode and ModR/M byte into memory and register forms, brings operands in
 * through the little-endian and 80-bit conversions, and works on a stack of eight registers
 * through push() and pop(). The stack is regs_ with top_ as its moving start and one bit of tags_
 * for each register in use; control_ steers the rounding to integers and status_ collects
 * condition codes and stack faults. An instruction that is not decoded, or whose operand is null
 * or too short, gives Result::Unknown before any state has changed.
 */
#include "machine/child/x87.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

#include "machine/platform/bytes.h"

namespace pc {

namespace {

// The condition codes at their places in the status word. C3 stands apart from the others because
// TOP occupies bits 11 to 13 between them.
constexpr uint16_t C0 = 0x0100, C1 = 0x0200, C2 = 0x0400, C3 = 0x4000;
constexpr uint16_t STACK_FAULT = 0x0041;  // IE and SF

// The bits are copied with memcpy because the operand may lie at any address, and a cast pointer
// would break the aliasing and alignment rules.
float get_f32(const uint8_t* p) {
    uint32_t bits = get32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
double get_f64(const uint8_t* p) {
    // The low half comes first in memory. The high half is widened before the shift, since a
    // 32-bit value cannot be shifted by 32.
    uint64_t bits = get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
void put_f32(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put32(p, bits);
}
void put_f64(uint8_t* p, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    put32(p, static_cast<uint32_t>(bits));
    put32(p + 4, static_cast<uint32_t>(bits >> 32));
}
int64_t get_int(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    // Starts at the highest byte, so the first byte in memory ends up lowest.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    // Extends the sign of the shorter sizes: the two bytes of FB2Eh have bit 15 set, so the upper
    // 48 bits are filled and the result is -1234. Eight bytes need no filling, and a shift by 64
    // would be undefined.
    if (bytes < 8 && (v >> (bytes * 8 - 1)) & 1) v |= ~0ull << (bytes * 8);
    return static_cast<int64_t>(v);
}
void put_int(uint8_t* p, int64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (i * 8));
}
// Integer store: out of range gives the "integer indefinite" (the most
// negative number), as the 8087 does with the invalid exception masked.
int64_t to_int(long double v, int bytes) {
    // For two bytes the limit is 32768: 32767 and -32768 pass, 32768 does not. Callers round
    // first, so the cast below has no fraction left to cut.
    const long double limit = std::ldexp(1.0L, bytes * 8 - 1);
    if (std::isnan(v) || v >= limit || v < -limit)
        return bytes == 8 ? INT64_MIN : -static_cast<int64_t>(limit);
    return static_cast<int64_t>(v);
}

}  // namespace

// Reads ten bytes, a 64-bit significand with an explicit integer bit and then 15 bits of exponent
// and the sign. The significand is taken as a whole number, hence the extra 63 in the scale:
// 8000000000000000h with exponent 3FFFh is 2^63 * 2^-63 = 1.
long double from_extended(const uint8_t* p) {
    uint64_t significand = 0;
    for (int i = 7; i >= 0; --i) significand = (significand << 8) | p[i];
    const int exponent = (p[8] | p[9] << 8) & 0x7FFF;
    const bool negative = (p[9] & 0x80) != 0;
    long double v;
    if (exponent == 0x7FFF) {
        // The shift drops the integer bit, so only the fraction decides between infinity and a
        // NaN.
        v = (significand << 1) == 0 ? std::numeric_limits<long double>::infinity()
                                    : std::numeric_limits<long double>::quiet_NaN();
    } else {
        // Denormals have the exponent of 1 with no integer bit.
        v = std::ldexp(static_cast<long double>(significand),
                       (exponent == 0 ? 1 : exponent) - 16383 - 63);
    }
    return negative ? -v : v;
}

// The reverse of from_extended(), built by arithmetic so that it does not depend on how the host
// lays out a long double. Zero passes through all the cases with significand and exponent at 0 and
// keeps only its sign.
void to_extended(long double value, uint8_t* p) {
    uint64_t significand = 0;
    int exponent = 0;
    const bool negative = std::signbit(value);
    const long double magnitude = std::fabs(value);
    if (std::isnan(value)) {
        exponent = 0x7FFF;
        significand = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        exponent = 0x7FFF;
        significand = 0x8000000000000000ull;
    } else if (magnitude != 0) {
        int e = 0;
        std::frexp(magnitude, &e);  // magnitude = f * 2^e, f in [0.5, 1)
        // frexp's fraction lies in [0.5, 1) while the format counts from [1, 2), hence the -1: 2.5
        // is 0.625 * 2^2, so the exponent is 1 + 16383 = 4000h and the significand 1.25 * 2^63.
        exponent = e - 1 + 16383;
        if (exponent <= 0) exponent = 0;  // a denormal: the exponent of 1, no integer bit
        long double scaled =
            std::nearbyint(std::ldexp(magnitude, 63 - ((exponent == 0 ? 1 : exponent) - 16383)));
        // Possible where the host's long double has more than 64 significant bits. 2^64 would not
        // fit the integer below, so it is halved and the exponent raised to keep the value.
        if (scaled >= std::ldexp(1.0L, 64)) {  // rounded up to the next power of two
            scaled = std::ldexp(scaled, -1);
            ++exponent;
        }
        significand = static_cast<uint64_t>(scaled);
        // Exponents 0 and 1 have the same scale, so the significand stays as it is.
        if (exponent == 0 && (significand >> 63)) exponent = 1;  // rounded up to a normal
        // Rounding can carry past the largest exponent, and a host with a wider range can start
        // beyond it; both become infinity.
        if (exponent >= 0x7FFF) {
            exponent = 0x7FFF;
            significand = 0x8000000000000000ull;
        }
    }
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(significand >> (i * 8));
    p[8] = static_cast<uint8_t>(exponent);
    p[9] = static_cast<uint8_t>((exponent >> 8) | (negative ? 0x80 : 0));
}

// The state after FINIT: all registers empty, TOP at 0, and a control word that masks the
// exceptions and rounds to nearest. FSAVE ends here too.
void X87::reset() {
    for (long double& v : regs_) v = 0;
    tags_ = 0;
    top_ = 0;
    control_ = 0x037F;
    status_ = 0;
}

uint16_t X87::status_word() const {
    // TOP is kept in top_ alone and merged in here, so code that changes status_ need not preserve
    // bits 11 to 13.
    return static_cast<uint16_t>((status_ & ~0x3800) | (top_ << 11));
}

// Two bits for each physical register, numbered without regard to TOP: 0 a finite value, 1 zero, 2
// infinity or NaN, 3 empty. After two pushes from reset, registers 7 and 6 are in use, and with
// ordinary values in them the word is 0FFFh.
uint16_t X87::tag_word() const {
    uint16_t word = 0;
    for (int i = 0; i < 8; ++i) {
        uint16_t tag = 3;  // empty
        if (tags_ & (1 << i)) {
            const long double v = regs_[i];
            tag = v == 0 ? 1 : std::isfinite(v) ? 0 : 2;
        }
        word = static_cast<uint16_t>(word | tag << (i * 2));
    }
    return word;
}

// The 14-byte environment of the real-address mode: control, status and
// tag words, then the last instruction's and operand's addresses (kept as
// zeros here).
void X87::store_environment(uint8_t* m) const {
    std::memset(m, 0, ENVIRONMENT_BYTES);
    put16(m, control_);
    put16(m + 2, status_word());
    put16(m + 4, tag_word());
}

// Splits TOP from the rest of the status word, as status_word() expects. Only empty or not is
// taken from the tags, because tag_word() works out the other kinds from the values.
void X87::load_environment(const uint8_t* m) {
    control_ = get16(m);
    const uint16_t status = get16(m + 2);
    status_ = static_cast<uint16_t>(status & ~0x3800);
    top_ = (status >> 11) & 7;
    const uint16_t tags = get16(m + 4);
    tags_ = 0;
    for (int i = 0; i < 8; ++i)
        if (((tags >> (i * 2)) & 3) != 3) tags_ = static_cast<uint8_t>(tags_ | (1 << i));
}

void X87::push(long double v) {
    // The stack grows downward and wraps, so the first push after a reset lands in register 7.
    top_ = (top_ - 1) & 7;
    // The register about to be taken is still in use. C1 set marks the fault as an overflow; the
    // new value is stored all the same.
    if (tags_ & (1 << top_)) status_ |= STACK_FAULT | C1;  // overflow
    regs_[top_] = v;
    tags_ = static_cast<uint8_t>(tags_ | (1 << top_));
}

long double X87::pop() {
    // On an empty register the fault is recorded and the value left there is still returned.
    if (!(tags_ & (1 << top_))) status_ |= STACK_FAULT;  // underflow
    long double v = regs_[top_];
    // Only the tag goes; the number stays in regs_, so tags_ and not the value tells whether a
    // register is in use.
    tags_ = static_cast<uint8_t>(tags_ & ~(1 << top_));
    top_ = (top_ + 1) & 7;
    return v;
}

void X87::compare(long double a, long double b) {
    // The old codes must go first, since a > b is reported by all three being clear. A NaN sets
    // all three, for unordered; C1 is left alone.
    status_ &= ~(C0 | C2 | C3);
    if (std::isnan(a) || std::isnan(b)) {
        status_ |= C0 | C2 | C3;
    } else if (a < b) {
        status_ |= C0;
    } else if (a == b) {
        status_ |= C3;
    }
}

// op is the reg field of the instruction: 4 and 6 take a first, 5 and 7 are the reversed forms. 2
// and 3 are the compares, which execute() deals with before it calls here.
long double X87::arith(int op, long double a, long double b) {
    switch (op) {
        case 0:
            return a + b;
        case 1:
            return a * b;
        case 4:
            return a - b;
        case 5:
            return b - a;
        case 6:
            return a / b;
        case 7:
            return b / a;
    }
    return a;
}

long double X87::round_int(long double v) const {
    // Bits 10 and 11 of the control word: for -2.2 the four modes give -2, -3, -2 and -2. A
    // fraction between -1 and 0 can come out as -0, which FBSTP's sign test sees.
    switch ((control_ >> 10) & 3) {
        case 0:
            return std::nearbyint(v);  // the host rounds to nearest even by default
        case 1:
            return std::floor(v);
        case 2:
            return std::ceil(v);
        default:
            return std::trunc(v);
    }
}

X87::Result X87::execute(uint8_t opcode, uint8_t modrm, uint8_t* m, size_t available,
                         uint16_t& ax) {
    const int reg = (modrm >> 3) & 7;
    const int rm = modrm & 7;
    const bool memory = (modrm >> 6) != 3;
    // Asked before anything is read, popped or stored, so a refused instruction leaves the stack
    // as it was.
    auto need = [&](size_t n) { return m && available >= n; };

    if (memory) {
        switch (opcode) {
            case 0xD8:
            case 0xDA:
            case 0xDC:
            case 0xDE: {
                // Arithmetic and compares with a memory operand: D8 float,
                // DA int32, DC double, DE int16.
                const size_t size = opcode == 0xD8 || opcode == 0xDA ? 4 : opcode == 0xDC ? 8 : 2;
                if (!need(size)) return Result::Unknown;
                long double v = opcode == 0xD8 ? get_f32(m)
                                : opcode == 0xDC
                                    ? get_f64(m)
                                    : static_cast<long double>(get_int(m, static_cast<int>(size)));
                // The operand is already in v, so the two compares differ only in the pop, which
                // must follow the use of ST(0).
                if (reg == 2 || reg == 3) {
                    compare(r(0), v);
                    if (reg == 3) pop();
                } else {
                    r(0) = arith(reg, r(0), v);
                }
                return Result::Done;
            }
            case 0xD9:
                // In these inner switches a failed need() breaks out to the return of Unknown
                // below, the same way as a reg value with no case.
                switch (reg) {
                    case 4:  // FLDENV
                        if (!need(ENVIRONMENT_BYTES)) break;
                        load_environment(m);
                        return Result::Done;
                    case 6:  // FSTENV
                        if (!need(ENVIRONMENT_BYTES)) break;
                        store_environment(m);
                        return Result::Done;
                    case 0:
                        if (!need(4)) break;
                        push(get_f32(m));
                        return Result::Done;
                    case 2:
                        if (!need(4)) break;
                        put_f32(m, static_cast<float>(r(0)));
                        return Result::Done;
                    case 3:
                        if (!need(4)) break;
                        put_f32(m, static_cast<float>(pop()));
                        return Result::Done;
                    case 5:
                        if (!need(2)) break;
                        // Takes effect with the next rounding to an integer, as round_int() reads
                        // control_ each time.
                        control_ = get16(m);
                        return Result::Done;
                    case 7:
                        if (!need(2)) break;
                        put16(m, control_);
                        return Result::Done;
                }
                return Result::Unknown;
            case 0xDB:
                switch (reg) {
                    case 0:
                        if (!need(4)) break;
                        push(static_cast<long double>(get_int(m, 4)));
                        return Result::Done;
                    case 2:
                    case 3:
                        if (!need(4)) break;
                        // Rounded by the control word first, then range-checked: with 4 bytes,
                        // 2147483647.5 rounds to 2^31 under nearest and so stores the indefinite.
                        // Only reg 3 pops.
                        put_int(m, to_int(round_int(r(0)), 4), 4);
                        if (reg == 3) pop();
                        return Result::Done;
                    case 5: {
                        if (!need(10)) break;
                        push(from_extended(m));
                        return Result::Done;
                    }
                    case 7: {
                        if (!need(10)) break;
                        to_extended(pop(), m);
                        return Result::Done;
                    }
                }
                return Result::Unknown;
            case 0xDD:
                switch (reg) {
                    case 0:
                        if (!need(8)) break;
                        push(get_f64(m));
                        return Result::Done;
                    case 2:
                        if (!need(8)) break;
                        put_f64(m, static_cast<double>(r(0)));
                        return Result::Done;
                    case 3:
                        if (!need(8)) break;
                        put_f64(m, static_cast<double>(pop()));
                        return Result::Done;
                    case 7:
                        if (!need(2)) break;
                        put16(m, status_word());
                        return Result::Done;
                    case 4:  // FRSTOR: the environment, then ST(0)..ST(7)
                        if (!need(SAVE_BYTES)) break;
                        // The environment has to come first: ST(i) is counted from TOP, so the
                        // saved TOP must be in place before the values are put back.
                        load_environment(m);
                        for (int i = 0; i < 8; ++i) {
                            r(i) = from_extended(m + ENVIRONMENT_BYTES + i * 10);
                        }
                        return Result::Done;
                    case 6:  // FSAVE, then FINIT
                        if (!need(SAVE_BYTES)) break;
                        // The image is complete before reset() clears the registers and tags it is
                        // made from.
                        store_environment(m);
                        for (int i = 0; i < 8; ++i) {
                            to_extended(r(i), m + ENVIRONMENT_BYTES + i * 10);
                        }
                        reset();
                        return Result::Done;
                }
                return Result::Unknown;
            case 0xDF:
                switch (reg) {
                    case 0:
                        if (!need(2)) break;
                        push(static_cast<long double>(get_int(m, 2)));
                        return Result::Done;
                    case 2:
                    case 3:
                        if (!need(2)) break;
                        put_int(m, to_int(round_int(r(0)), 2), 2);
                        if (reg == 3) pop();
                        return Result::Done;
                    case 5:
                        if (!need(8)) break;
                        push(static_cast<long double>(get_int(m, 8)));
                        return Result::Done;
                    case 4: {  // FBLD: 18 packed decimal digits, the sign in bit 7 of byte 9
                        if (!need(10)) break;
                        long double v = 0;
                        // Runs from the highest pair of digits down: bytes 21 43 65 give 65, then
                        // 6543, then 654321.
                        for (int i = 8; i >= 0; --i) v = v * 100 + (m[i] >> 4) * 10 + (m[i] & 15);
                        push(m[9] & 0x80 ? -v : v);
                        return Result::Done;
                    }
                    case 6: {  // FBSTP
                        if (!need(10)) break;
                        long double v = round_int(pop());
                        std::memset(m, 0, 10);
                        // Tested after the rounding and on the sign bit, so -0.25 stores zero
                        // digits with the sign set.
                        if (std::signbit(v)) m[9] = 0x80;
                        v = std::fabs(v);
                        // 18 digits end at 10^18 - 1. The value has already been popped when the
                        // indefinite is stored.
                        if (v >= 1e18L) {
                            std::memset(m + 7, 0xFF, 3);  // the indefinite
                            return Result::Done;
                        }
                        auto digits = static_cast<uint64_t>(v);
                        // Each turn takes the lowest two digits: 654321 gives 21, packed as 21h,
                        // and leaves 6543 for the next byte. Unused bytes come out as zero.
                        for (int i = 0; i < 9; ++i, digits /= 100)
                            m[i] = static_cast<uint8_t>((digits % 100 / 10) << 4 | digits % 10);
                        return Result::Done;
                    }
                    case 7:
                        if (!need(8)) break;
                        put_int(m, to_int(round_int(r(0)), 8), 8);
                        pop();
                        return Result::Done;
                }
                return Result::Unknown;
        }
        return Result::Unknown;
    }

    // Register forms.
    switch (opcode) {
        case 0xD8:  // ST(0) := ST(0) op ST(i)
            if (reg == 2 || reg == 3) {
                compare(r(0), r(rm));
                if (reg == 3) pop();
            } else {
                r(0) = arith(reg, r(0), r(rm));
            }
            return Result::Done;
        case 0xDC:  // ST(i) := ST(i) op ST(0); the subtractions and divisions swap
        case 0xDE:  // the same, then pop; DE D9 is FCOMPP
            // Must stand before the refusal of the other compare encodings below. Both values are
            // compared before either is popped.
            if (opcode == 0xDE && reg == 3 && rm == 1) {
                compare(r(0), r(1));
                pop();
                pop();
                return Result::Done;
            }
            if (reg == 2 || reg == 3) return Result::Unknown;
            {
                // Here ST(i) is the first operand, so the plain and reversed forms change places
                // to suit arith(): DE E9 has reg 5, which becomes 4, and gives ST(1) - ST(0).
                // Additions and multiplications map to themselves.
                static const int swapped[8] = {0, 1, 2, 3, 5, 4, 7, 6};
                r(rm) = arith(swapped[reg], r(rm), r(0));
                // The pop comes after the store because ST(i) is counted from the old top; for DE
                // C1 the sum then becomes the new ST(0).
                if (opcode == 0xDE) pop();
            }
            return Result::Done;
        case 0xD9:
            switch (reg) {
                case 0:
                    // The argument is read before push() moves TOP, so D9 C0 duplicates the top
                    // value.
                    push(r(rm));
                    return Result::Done;  // FLD ST(i)
                case 1: {                 // FXCH
                    long double t = r(0);
                    r(0) = r(rm);
                    r(rm) = t;
                    return Result::Done;
                }
                case 2:
                    if (rm == 0) return Result::Done;
                    break;  // FNOP
            }
            switch (modrm) {
                case 0xE0:
                    r(0) = -r(0);
                    return Result::Done;
                case 0xE1:
                    r(0) = std::fabs(r(0));
                    return Result::Done;
                case 0xE4:
                    compare(r(0), 0.0L);
                    return Result::Done;
                case 0xE5: {  // FXAM
                    status_ &= ~(C0 | C1 | C2 | C3);
                    const long double v = r(0);
                    if (std::signbit(v)) status_ |= C1;
                    // Emptiness is asked first because an empty register still holds an old
                    // number. In the other cases 2.0 gives C2 alone, and -0 gives C3 with C1 for
                    // its sign.
                    if (!(tags_ & (1 << top_)))
                        status_ |= C0 | C3;
                    else if (std::isnan(v))
                        status_ |= C0;
                    else if (std::isinf(v))
                        status_ |= C0 | C2;
                    else if (v == 0)
                        status_ |= C3;
                    else
                        status_ |= C2;
                    return Result::Done;
                }
                case 0xE8:
                    push(1.0L);
                    return Result::Done;
                case 0xE9:
                    push(std::log2(10.0L));
                    return Result::Done;
                case 0xEA:
                    // The base-2 logarithm of e; the line for E9h above gives that of 10, and the
                    // two below give log10(2) and ln(2).
                    push(std::log2(std::exp(1.0L)));
                    return Result::Done;
                case 0xEB:
                    push(3.14159265358979323846264338327950288L);
                    return Result::Done;
                case 0xEC:
                    push(std::log10(2.0L));
                    return Result::Done;
                case 0xED:
                    push(std::log(2.0L));
                    return Result::Done;
                case 0xEE:
                    push(0.0L);
                    return Result::Done;
                case 0xF0:
                    r(0) = std::exp2(r(0)) - 1;
                    return Result::Done;
                case 0xF1: {
                    // After the pop the old ST(1) is on top and is replaced by the result, so two
                    // operands leave one value: 3 under 8 becomes 3 * log2(8) = 9.
                    long double x = pop();
                    r(0) = r(0) * std::log2(x);
                    return Result::Done;
                }
                case 0xF2:
                    r(0) = std::tan(r(0));
                    // The result is a ratio, ST(1) / ST(0), so the tangent with 1 above it fits
                    // that form. C2 clear says that the operand was reduced.
                    push(1.0L);
                    status_ &= ~C2;
                    return Result::Done;
                case 0xF3: {
                    long double x = pop();
                    // The value popped is the x and the one below it the y, so the quadrant comes
                    // from both signs: 1 under 2 gives atan2(1, 2).
                    r(0) = std::atan2(r(0), x);
                    return Result::Done;
                }
                case 0xF4: {  // FXTRACT
                    int e = 0;
                    long double f = std::frexp(r(0), &e);
                    // Moves frexp's [0.5, 1) to [1, 2): 8 is 0.5 * 2^4, so 3 is stored and 1.0
                    // pushed above it.
                    r(0) = static_cast<long double>(e - 1);
                    push(f * 2);
                    return Result::Done;
                }
                case 0xF6:
                    // Only TOP turns, here and in the next case; values and tags stay, so unlike
                    // pop() neither frees a register.
                    top_ = (top_ - 1) & 7;
                    return Result::Done;
                case 0xF7:
                    top_ = (top_ + 1) & 7;
                    return Result::Done;
                case 0xF8: {  // FPREM: truncating remainder, complete in one step
                    // The remainder keeps the sign of ST(0): -7 by 2 gives -1. Programs repeat
                    // FPREM while C2 is set, so it is cleared to end their loop.
                    r(0) = std::fmod(r(0), r(1));
                    status_ &= ~C2;
                    return Result::Done;
                }
                case 0xF9: {
                    long double x = pop();
                    r(0) = r(0) * std::log2(x + 1);
                    return Result::Done;
                }
                case 0xFA:
                    r(0) = std::sqrt(r(0));
                    return Result::Done;
                case 0xFC:
                    r(0) = round_int(r(0));
                    return Result::Done;
                case 0xFD:
                    // The scale is cut toward zero: 2.9 in ST(1) multiplies by 4, -2.9 divides by
                    // 4. ST(1) stays on the stack.
                    r(0) = std::ldexp(r(0), static_cast<int>(std::trunc(r(1))));
                    return Result::Done;
            }
            return Result::Unknown;
        case 0xDB:
            switch (modrm) {
                case 0xE0:
                case 0xE1:
                case 0xE4:
                    return Result::Done;  // FENI, FDISI, FSETPM
                case 0xE2:
                    // Drops the exception flags in the low byte and bit 15, and keeps the
                    // condition codes.
                    status_ &= 0x7F00;
                    status_ &= ~0x00FF;
                    return Result::Done;  // FCLEX
                case 0xE3:
                    reset();
                    return Result::Done;
            }
            return Result::Unknown;
        case 0xDD:
            switch (reg) {
                case 0:
                    // Marks ST(i) empty where it stands; TOP does not move, and a later push into
                    // that register raises no overflow.
                    tags_ = static_cast<uint8_t>(tags_ & ~(1 << ((top_ + rm) & 7)));
                    return Result::Done;
                case 2:
                    r(rm) = r(0);
                    return Result::Done;
                case 3:
                    // Copies before the pop, while i still counts from the old top. With i = 0 it
                    // simply discards ST(0).
                    r(rm) = r(0);
                    pop();
                    return Result::Done;
            }
            return Result::Unknown;
        case 0xDF:
            if (modrm == 0xE0) {  // FSTSW AX (80287 on)
                // The one instruction here that writes a CPU register; TOP is included, so a
                // program can read the stack depth from AX.
                ax = status_word();
                return Result::Done;
            }
            return Result::Unknown;
    }
    return Result::Unknown;
}

}  // namespace pc
