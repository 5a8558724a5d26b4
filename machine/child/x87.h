// The 8087 maths coprocessor, run in host code: the CPU library has no
// floating point, so the escape opcodes (D8h..DFh) are trapped and handed
// here with their ModR/M byte and the memory operand. The eight registers
// are host long doubles: on x86-64 the 8087's own 80-bit extended format,
// in WebAssembly a 128-bit quad with more precision still, so loads and
// stores of every memory format are exact on both.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// The 8087's 80-bit extended real (64-bit significand with its integer bit,
// 15-bit exponent, sign; little-endian) to and from a long double, whatever
// the host's long double looks like in memory.
long double from_extended(const uint8_t* bytes);
void to_extended(long double value, uint8_t* bytes);

class X87 {
  public:
    X87() { reset(); }
    void reset();  // FINIT

    enum class Result { Done, Unknown };
    // Runs one escape instruction: `opcode` D8h..DFh, `modrm` its ModR/M
    // byte; `operand` the memory operand (null for the register forms) with
    // `available` bytes readable and writable there. `ax` receives FSTSW AX.
    Result execute(uint8_t opcode, uint8_t modrm, uint8_t* operand, size_t available, uint16_t& ax);

    // For tests and the service log.
    long double st(int i) const { return regs_[(top_ + i) & 7]; }
    uint16_t status_word() const;
    uint16_t control_word() const { return control_; }

    static constexpr size_t ENVIRONMENT_BYTES = 14;
    static constexpr size_t SAVE_BYTES = ENVIRONMENT_BYTES + 80;

  private:
    uint16_t tag_word() const;
    void store_environment(uint8_t* m) const;
    void load_environment(const uint8_t* m);
    void push(long double v);
    long double pop();
    long double& r(int i) { return regs_[(top_ + i) & 7]; }
    void compare(long double a, long double b);
    long double arith(int op, long double a, long double b);  // op = ModR/M reg field
    long double round_int(long double v) const;

    long double regs_[8];
    uint8_t tags_ = 0;  // bit i: register i holds a value
    int top_ = 0;
    uint16_t control_ = 0x037F;
    uint16_t status_ = 0;  // without TOP
};

}  // namespace pc
