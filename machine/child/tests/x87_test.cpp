// The 8087 in host code against the host's own arithmetic.
#include "machine/child/x87.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "machine/platform/bytes.h"

namespace pc {
namespace {

// ModR/M bytes with a memory operand ([BX], mod 00 rm 111) and reg field r.
constexpr uint8_t mem(int reg) {
    // The shift puts the register number in bits 3 to 5 and leaves the top two bits clear, so
    // execute() takes the memory path for any r from 0 to 7: mem(3) is 1Fh.
    return static_cast<uint8_t>(0x07 | (reg << 3));
}

// An 8087 with one 16-byte operand buffer and a stand-by AX. Each memory instruction reads or
// writes m from its start, so load() and store() overwrite whatever an earlier step left there.
struct Fpu {
    X87 x87;
    uint8_t m[16]{};
    uint16_t ax = 0;
    void op(uint8_t opcode, uint8_t modrm) {
        // Register forms (mod 11) get a null operand, so one that tried to touch memory would show
        // up. A fatal assertion returns from op() alone, and the test that called it carries on.
        ASSERT_EQ(x87.execute(opcode, modrm, (modrm >> 6) == 3 ? nullptr : m, sizeof m, ax),
                  X87::Result::Done)
            << std::hex << int(opcode) << " " << int(modrm);
    }
    // A push: the value becomes ST(0) and the earlier ones move down, so tests load ST(1) first.
    void load(double v) {
        std::memcpy(m, &v, 8);
        op(0xDD, mem(0));  // FLD m64
    }
    double store() {
        op(0xDD, mem(3));  // FSTP m64
        double v;
        std::memcpy(&v, m, 8);
        return v;
    }
};

// Both sides compute in the host's long double, which is why the results are compared for exact
// equality and not within a tolerance.
TEST(X87, ArithmeticMatchesTheHost) {
    const double values[][2] = {{1.5, 2.25}, {-3.0, 7.0}, {1e300, 1e-300}, {0.1, 0.2}};
    struct Op {
        const char* name;
        uint8_t opcode, modrm;  // register forms on ST(0), ST(1)
        long double (*host)(long double st0, long double st1);
    } ops[] = {
        {"FADD ST,ST1", 0xD8, 0xC1, [](long double a, long double b) { return a + b; }},
        {"FMUL ST,ST1", 0xD8, 0xC9, [](long double a, long double b) { return a * b; }},
        {"FSUB ST,ST1", 0xD8, 0xE1, [](long double a, long double b) { return a - b; }},
        {"FSUBR ST,ST1", 0xD8, 0xE9, [](long double a, long double b) { return b - a; }},
        {"FDIV ST,ST1", 0xD8, 0xF1, [](long double a, long double b) { return a / b; }},
        {"FDIVR ST,ST1", 0xD8, 0xF9, [](long double a, long double b) { return b / a; }},
        // DE: ST(1) := ST(1) op ST(0), pop; "FSUBP" subtracts ST(0) from ST(1)... as
        // the assemblers write DE E9: ST(1) - ST(0).
        {"FSUBP ST1,ST", 0xDE, 0xE9, [](long double a, long double b) { return b - a; }},
        {"FDIVP ST1,ST", 0xDE, 0xF9, [](long double a, long double b) { return b / a; }},
    };
    for (const Op& o : ops) {
        for (const auto& v : values) {
            // A new stack for each pair: every case leaves at most one value behind, but 32 of
            // them would overrun the eight registers.
            Fpu f;
            f.load(v[1]);  // ST(1)
            f.load(v[0]);  // ST(0)
            f.op(o.opcode, o.modrm);
            // The DE forms write ST(1) and pop, so their result is at the top and is compared at
            // full width. The D8 results go out through FSTP m64, which tests the narrowing too:
            // 1e300 / 1e-300 is about 1e600 and becomes infinity on both sides.
            if (o.opcode == 0xDE) {
                EXPECT_EQ(f.x87.st(0), o.host(v[0], v[1])) << o.name << " " << v[0] << "," << v[1];
            } else {
                EXPECT_EQ(f.store(), static_cast<double>(o.host(v[0], v[1])))
                    << o.name << " " << v[0] << "," << v[1];
            }
        }
    }
}

// The values are sums of powers of two, so no step before the last rounds: 0.15625 is 5/32, and
// adding it to -1234 gives exactly -1233.84375.
TEST(X87, MemoryFormatsRoundTrip) {
    Fpu f;
    // m32 float, m16/m32 integers, m80 extended.
    const float single = 0.15625f;
    std::memcpy(f.m, &single, 4);
    f.op(0xD9, mem(0));
    EXPECT_EQ(f.x87.st(0), 0.15625L);
    put16(f.m, static_cast<uint16_t>(-1234));
    f.op(0xDF, mem(0));  // FILD m16
    EXPECT_EQ(f.x87.st(0), -1234.0L);
    f.op(0xDE, 0xC1);    // FADDP: -1233.84375
    f.op(0xDB, mem(7));  // FSTP m80
    long double back = 0;
    std::memcpy(&back, f.m, 10);
    EXPECT_EQ(back, -1233.84375L);
    f.op(0xDB, mem(5));  // FLD m80
    EXPECT_EQ(f.x87.st(0), -1233.84375L);
    // Nearest gives -1234 where truncation would give -1233, so the result shows that the rounding
    // is applied before the conversion.
    f.op(0xDB, mem(3));  // FISTP m32, rounding to nearest
    EXPECT_EQ(static_cast<int32_t>(get32(f.m)), -1234);
}

// The 80-bit format by its bytes, so that the conversion holds where the
// host's long double is not that format (WebAssembly's is a 128-bit quad).
TEST(X87, ExtendedRealsByTheirBytes) {
    struct Case {
        const char* name;
        uint8_t bytes[10];  // significand (low byte first), then exponent and sign
        long double value;
    } cases[] = {
        {"1", {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}, 1.0L},
        {"-2.5", {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}, -2.5L},
        {"0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0L},
        {"-0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}, -0.0L},
        {"2^-16382 (smallest normal)",
         {0, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0x00},
         std::ldexp(1.0L, -16382)},
        {"2^-16445 (smallest denormal)", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::ldexp(1.0L, -16445)},
        {"largest finite",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F},
         std::ldexp(static_cast<long double>(0xFFFFFFFFFFFFFFFFull), 16383 - 63)},
        {"+inf", {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}, HUGE_VALL},
        {"64 significant bits",
         {0x35, 0xC2, 0x68, 0x21, 0xA2, 0xDA, 0x0F, 0xC9, 0x00, 0x40},
         std::ldexp(static_cast<long double>(0xC90FDAA22168C235ull), 1 - 63)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long double got = from_extended(c.bytes);
        EXPECT_EQ(got, c.value);
        // The comparison above holds for 0 against -0, so the sign needs its own check.
        EXPECT_EQ(std::signbit(got), std::signbit(c.value));
        uint8_t back[10];
        to_extended(c.value, back);
        EXPECT_EQ(0, std::memcmp(back, c.bytes, 10));
    }
    // A NaN is unequal to itself, so it cannot be a row of the table. It is checked by class in
    // both directions, not by its bytes.
    uint8_t nan[10] = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F};
    EXPECT_TRUE(std::isnan(from_extended(nan)));
    uint8_t out[10];
    to_extended(std::numeric_limits<long double>::quiet_NaN(), out);
    EXPECT_TRUE(std::isnan(from_extended(out)));
}

TEST(X87, IntegerStoresFollowTheRoundingControl) {
    // Bits 10 and 11 of the control word choose the rounding: 037Fh nearest, 077Fh down, 0B7Fh up,
    // 0F7Fh toward zero. 2.5 to 2 and 3.5 to 4 show ties going to the even number, and 1e9 does
    // not fit 16 bits, so it stores -32768.
    struct Case {
        uint16_t control;
        double value;
        int16_t expected;
    } cases[] = {
        {0x037F, 2.5, 2}, {0x037F, 3.5, 4},   {0x077F, 2.7, 2},      {0x077F, -2.2, -3},
        {0x0B7F, 2.2, 3}, {0x0F7F, -2.7, -2}, {0x037F, 1e9, -32768},
    };
    for (const Case& c : cases) {
        Fpu f;
        // The control word sits in the upper half of the buffer because load() overwrites the
        // first eight bytes.
        put16(f.m + 8, c.control);
        f.load(c.value);
        uint8_t* saved = f.m;
        (void)saved;
        ASSERT_EQ(f.x87.execute(0xD9, mem(5), f.m + 8, 8, f.ax), X87::Result::Done);  // FLDCW
        f.op(0xDF, mem(3));                                                           // FISTP m16
        EXPECT_EQ(static_cast<int16_t>(get16(f.m)), c.expected) << c.value << " cw " << c.control;
    }
}

TEST(X87, ComparesSetTheConditionCodes) {
    struct Case {
        double st0, st1;
        uint16_t codes;  // C3 C2 C0
    } cases[] = {{1, 2, 0x0100}, {2, 1, 0x0000}, {2, 2, 0x4000}, {NAN, 1, 0x4500}};
    for (const Case& c : cases) {
        Fpu f;
        f.load(c.st1);
        f.load(c.st0);
        // The codes must outlast the two pops, since the program reads them only afterwards. TOP
        // goes 0, 7, 6 with the loads and back through 7 to 0.
        f.op(0xDE, 0xD9);  // FCOMPP
        f.op(0xDF, 0xE0);  // FSTSW AX
        EXPECT_EQ(f.ax & 0x4500, c.codes) << c.st0 << " vs " << c.st1;
        EXPECT_EQ((f.ax >> 11) & 7, 0) << "both popped";
    }
}

TEST(X87, PackedDecimalAndTheSavedState) {
    X87 x87;
    uint16_t ax = 0;
    // Two digits to a byte, lowest pair first: 21 43 65 reads as 654321, and 80h in the last byte
    // makes it negative.
    uint8_t bcd[10] = {0x21, 0x43, 0x65, 0, 0, 0, 0, 0, 0, 0x80};                  // -654321
    ASSERT_EQ(x87.execute(0xDF, mem(4), bcd, sizeof bcd, ax), X87::Result::Done);  // FBLD
    EXPECT_EQ(x87.st(0), -654321.0L);
    uint8_t m[X87::SAVE_BYTES] = {};
    put32(m, 0x3E800000);  // 0.25 for FLD m32
    ASSERT_EQ(x87.execute(0xD9, mem(0), m, 4, ax), X87::Result::Done);
    ASSERT_EQ(x87.execute(0xDD, mem(6), m, sizeof m, ax), X87::Result::Done);  // FSAVE
    // The mask leaves out bits 6, 7 and 13 to 15, so 037Fh is compared as 033Fh.
    EXPECT_EQ(get16(m) & 0x1F3F, 0x033F) << "the control word";
    EXPECT_EQ((get16(m + 2) >> 11) & 7, 6) << "two pushed: TOP 6";
    EXPECT_EQ(get16(m + 4), 0x0FFF) << "registers 6 and 7 hold values";
    EXPECT_EQ((x87.status_word() >> 11) & 7, 0) << "FSAVE ends in FINIT";
    ASSERT_EQ(x87.execute(0xDD, mem(4), m, sizeof m, ax), X87::Result::Done);  // FRSTOR
    EXPECT_EQ(x87.st(0), 0.25L);
    EXPECT_EQ(x87.st(1), -654321.0L);
    uint8_t out[10];
    // 0.25 rounds to zero and is popped, which brings -654321 to the top for the next store.
    ASSERT_EQ(x87.execute(0xDF, mem(6), out, sizeof out, ax), X87::Result::Done);  // FBSTP 0.25
    EXPECT_EQ(out[0], 0x00);
    ASSERT_EQ(x87.execute(0xDF, mem(6), out, sizeof out, ax), X87::Result::Done);  // FBSTP
    EXPECT_EQ(std::memcmp(out, bcd, 10), 0);
}

TEST(X87, ConstantsAndFunctions) {
    Fpu f;
    f.op(0xD9, 0xEB);  // FLDPI
    EXPECT_EQ(static_cast<double>(f.x87.st(0)), M_PI);
    f.op(0xD9, 0xE8);  // FLD1
    f.op(0xD9, 0xC9);  // FXCH
    EXPECT_EQ(f.x87.st(1), 1.0L);
    f.op(0xD9, 0xFA);  // FSQRT
    EXPECT_DOUBLE_EQ(static_cast<double>(f.x87.st(0)), std::sqrt(M_PI));
    // The root is about 1.77. If FABS failed to undo FCHS, the rounding would give -2 and not 2.
    f.op(0xD9, 0xE0);  // FCHS
    f.op(0xD9, 0xE1);  // FABS
    f.op(0xD9, 0xFC);  // FRNDINT
    EXPECT_EQ(f.x87.st(0), 2.0L);
    f.op(0xD9, 0xF3);  // FPATAN: atan2(ST1, ST0), pop
    EXPECT_DOUBLE_EQ(static_cast<double>(f.x87.st(0)), std::atan2(1.0, 2.0));
    uint16_t ax = 0;
    // Called directly because op() insists on Done.
    EXPECT_EQ(f.x87.execute(0xD9, 0xD8, nullptr, 0, ax), X87::Result::Unknown)
        << "an opcode the 8087 does not have is named, not guessed";
}

}  // namespace
}  // namespace pc
