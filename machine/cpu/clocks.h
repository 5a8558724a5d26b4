// The 8086's documented clock counts, by instruction form, without the
// effective address (counted as the operand is decoded) and without the 4
// clocks that each word moved costs the 8088 on its 8-bit bus (counted by
// each word read or written).
#pragma once

namespace pc::cpu::clocks {

constexpr unsigned kWordTransfer = 4;
constexpr unsigned kPrefix = 2;
constexpr unsigned kHardwareInterrupt = 10;

constexpr unsigned kAluRegReg = 3;
constexpr unsigned kAluRegMem = 9;
constexpr unsigned kAluMemReg = 16;
constexpr unsigned kAluAccImm = 4;
constexpr unsigned kAluRegImm = 4;
constexpr unsigned kAluMemImm = 17;
constexpr unsigned kCmpMemImm = 10;
constexpr unsigned kTestRegImm = 5;
constexpr unsigned kTestMemImm = 11;

constexpr unsigned kMovRegReg = 2;
constexpr unsigned kMovRegMem = 8;
constexpr unsigned kMovMemReg = 9;
constexpr unsigned kMovRegImm = 4;
constexpr unsigned kMovMemImm = 10;
constexpr unsigned kMovAccMem = 10;
constexpr unsigned kLea = 2;
constexpr unsigned kLoadFar = 16;
constexpr unsigned kXchgAx = 3;
constexpr unsigned kXchgRegReg = 4;
constexpr unsigned kXchgMem = 17;
constexpr unsigned kXlat = 11;
constexpr unsigned kLahf = 4;
constexpr unsigned kSahf = 4;
constexpr unsigned kCbw = 2;
constexpr unsigned kCwd = 5;
constexpr unsigned kSalc = 3;

constexpr unsigned kIncRegister = 2;
constexpr unsigned kIncByteRegister = 3;
constexpr unsigned kIncMem = 15;
constexpr unsigned kNegReg = 3;
constexpr unsigned kNegMem = 16;
constexpr unsigned kDecimal = 4;
constexpr unsigned kAam = 83;
constexpr unsigned kAad = 60;
// Multiplications and divisions take a count within a documented range that
// depends on the operands: the middle of each range.
constexpr unsigned kMul8 = 73;
constexpr unsigned kImul8 = 89;
constexpr unsigned kMul16 = 125;
constexpr unsigned kImul16 = 141;
constexpr unsigned kDiv8 = 85;
constexpr unsigned kIdiv8 = 106;
constexpr unsigned kDiv16 = 153;
constexpr unsigned kIdiv16 = 174;

constexpr unsigned kShiftReg1 = 2;
constexpr unsigned kShiftMem1 = 15;
constexpr unsigned kShiftRegCl = 8;
constexpr unsigned kShiftMemCl = 20;
constexpr unsigned kShiftPerBit = 4;

constexpr unsigned kPushRegister = 11;
constexpr unsigned kPushSegment = 10;
constexpr unsigned kPushMem = 16;
constexpr unsigned kPopRegister = 8;
constexpr unsigned kPopSegment = 8;
constexpr unsigned kPopMem = 17;
constexpr unsigned kPushf = 10;
constexpr unsigned kPopf = 8;

constexpr unsigned kJmp = 15;
constexpr unsigned kJmpReg = 11;
constexpr unsigned kJmpMem = 18;
constexpr unsigned kJmpFarMem = 24;
constexpr unsigned kJccTaken = 16;
constexpr unsigned kJccNotTaken = 4;
// LOOPNE, LOOPE, LOOP.
constexpr unsigned kLoopTaken[4] = {19, 18, 17, 0};
constexpr unsigned kLoopNotTaken[4] = {5, 6, 5, 0};
constexpr unsigned kJcxzTaken = 18;
constexpr unsigned kJcxzNotTaken = 6;
constexpr unsigned kCallNear = 19;
constexpr unsigned kCallFar = 28;
constexpr unsigned kCallReg = 16;
constexpr unsigned kCallMem = 21;
constexpr unsigned kCallFarMem = 37;
constexpr unsigned kRet = 8;
constexpr unsigned kRetImm = 12;
constexpr unsigned kRetFar = 18;
constexpr unsigned kRetFarImm = 17;
constexpr unsigned kInt = 51;
constexpr unsigned kInt3 = 52;
constexpr unsigned kIntoTaken = 53;
constexpr unsigned kIntoNotTaken = 4;
constexpr unsigned kIret = 24;

constexpr unsigned kInImm = 10;
constexpr unsigned kInDx = 8;
constexpr unsigned kOutImm = 10;
constexpr unsigned kOutDx = 8;

// Strings: once, and under REP its start and each repetition.
constexpr unsigned kRepStart = 9;
constexpr unsigned kMovs = 18;
constexpr unsigned kRepMovs = 17;
constexpr unsigned kCmps = 22;
constexpr unsigned kRepCmps = 22;
constexpr unsigned kScas = 15;
constexpr unsigned kRepScas = 15;
constexpr unsigned kLods = 12;
constexpr unsigned kRepLods = 13;
constexpr unsigned kStos = 11;
constexpr unsigned kRepStos = 10;

constexpr unsigned kNop = 3;
constexpr unsigned kWait = 3;
constexpr unsigned kHlt = 2;
constexpr unsigned kFlagOp = 2;
constexpr unsigned kEscapeReg = 2;
constexpr unsigned kEscapeMem = 8;

}  // namespace pc::cpu::clocks
