// MUL, IMUL, DIV and IDIV: CF = OF = 1 whenever the upper half of the product is not zero
// (IMUL too), a quotient too large is truncated without an interrupt, no divide changes a
// flag, and a zero divisor or the word IDIV of 80000000h by -1 raises interrupt 0. IMUL with
// an immediate sets CF and OF only when the signed product does not fit a word.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <vector>

#include "support/instruction_case.h"

namespace tty86::testing {
namespace {

using namespace flag;

// ModRM bytes with BL/BX as the operand, by operation.
constexpr uint8_t mul = 0xE3, imul = 0xEB, div = 0xF3, idiv = 0xFB;

// Flags a multiply must keep, and a mix that a divide must leave exactly as it was.
constexpr uint16_t kept = ZF | SF | PF | AF;
constexpr uint16_t mix = CF | ZF | OF | AF;

class MultiplyDivide : public InstructionTest {};

TEST_P(MultiplyDivide, Instruction) { run(GetParam()); }

const InstructionCase multiply_divide_cases[] = {
    {.name = "MulByteWithNonZeroHighHalfSetsCarryAndOverflow",
     .code = {0xF6, mul},
     .before = {.ax = 0x0080, .bx = 0x0002},
     .flags_before = kept,
     .after = {.ax = 0x0100, .bx = 0x0002},
     .flags_after = CF | OF | kept,
     .ip_after = 0x0102},
    {.name = "MulByteThatFitsClearsCarryAndOverflow",
     .code = {0xF6, mul},
     .before = {.ax = 0xAA0F, .bx = 0x000F},
     .flags_before = CF | OF,
     .after = {.ax = 0x00E1, .bx = 0x000F},
     .ip_after = 0x0102},
    {.name = "MulWordFillsDxAndAx",
     .code = {0xF7, mul},
     .before = {.ax = 0xFFFF, .bx = 0xFFFF},
     .after = {.ax = 0x0001, .dx = 0xFFFE, .bx = 0xFFFF},
     .flags_after = CF | OF,
     .ip_after = 0x0102},
    {.name = "MulWordThatFitsClearsDx",
     .code = {0xF7, mul},
     .before = {.ax = 0x0100, .dx = 0x1234, .bx = 0x00FF},
     .flags_before = CF | OF,
     .after = {.ax = 0xFF00, .dx = 0x0000, .bx = 0x00FF},
     .ip_after = 0x0102},
    {.name = "MulByteFromMemory",
     .code = {0xF6, 0x27},  // MUL byte [BX]
     .before = {.ax = 0x0005, .bx = 0x0010},
     .memory_before = {{ds(0x0010), {0x03, 0x77}}},
     .after = {.ax = 0x000F, .bx = 0x0010},
     .ip_after = 0x0102},
    {.name = "ImulByteNegativeProductSetsCarryAndOverflowUnlikeThe8086",
     .code = {0xF6, imul},
     .before = {.ax = 0x00FF, .bx = 0x0001},
     .flags_before = kept,
     .after = {.ax = 0xFFFF, .bx = 0x0001},
     .flags_after = CF | OF | kept,
     .ip_after = 0x0102},
    {.name = "ImulWordNegativeProductSetsCarryAndOverflowUnlikeThe8086",
     .code = {0xF7, imul},
     .before = {.ax = 0xFFFF, .bx = 0x0001},
     .after = {.ax = 0xFFFF, .dx = 0xFFFF, .bx = 0x0001},
     .flags_after = CF | OF,
     .ip_after = 0x0102},
    {.name = "ImulByteNegativeProductThatFitsAByteStillSetsCarryAndOverflow",
     .code = {0xF6, imul},
     .before = {.ax = 0x0007, .bx = 0x00FD},  // 7 * -3 = -21: upper half FFh
     .after = {.ax = 0xFFEB, .bx = 0x00FD},
     .flags_after = CF | OF,
     .ip_after = 0x0102},
    {.name = "ImulByteOfTwoNegativesIsPositive",
     .code = {0xF6, imul},
     .before = {.ax = 0x0080, .bx = 0x0080},
     .after = {.ax = 0x4000, .bx = 0x0080},
     .flags_after = CF | OF,
     .ip_after = 0x0102},
    {.name = "ImulSmallPositiveProductClearsCarryAndOverflow",
     .code = {0xF7, imul},
     .before = {.ax = 0x0007, .dx = 0x5555, .bx = 0x0003},
     .flags_before = CF | OF,
     .after = {.ax = 0x0015, .dx = 0x0000, .bx = 0x0003},
     .ip_after = 0x0102},
    {.name = "IdivByteTruncatesTowardZero",
     .code = {0xF6, idiv},
     .before = {.ax = 0xFFF9, .bx = 0x0002},  // -7 / 2
     .flags_before = mix,
     .after = {.ax = 0xFFFD, .bx = 0x0002},
     .flags_after = mix,
     .ip_after = 0x0102},
    {.name = "IdivByteRemainderTakesTheSignOfTheDividend",
     .code = {0xF6, idiv},
     .before = {.ax = 0x0007, .bx = 0x00FE},  // 7 / -2
     .after = {.ax = 0x01FD, .bx = 0x00FE},
     .ip_after = 0x0102},
    {.name = "IdivWordOfNegativesGivesPositiveQuotient",
     .code = {0xF7, idiv},
     .before = {.ax = 0xFFF9, .dx = 0xFFFF, .bx = 0xFFFE},  // -7 / -2
     .flags_before = mix,
     .after = {.ax = 0x0003, .dx = 0xFFFF, .bx = 0xFFFE},
     .flags_after = mix,
     .ip_after = 0x0102},
    {.name = "IdivByteQuotientTooLargeIsTruncatedWithoutInterrupt",
     .code = {0xF6, idiv},
     .before = {.ax = 0x8000, .bx = 0x00FF},
     .after = {.ax = 0x0000, .bx = 0x00FF},
     .ip_after = 0x0102},
    {.name = "IdivWordQuotientTooLargeIsTruncatedWithoutInterrupt",
     .code = {0xF7, idiv},
     .before = {.ax = 0x0003, .dx = 0x0001, .bx = 0x0001},
     .after = {.ax = 0x0003, .dx = 0x0000, .bx = 0x0001},
     .ip_after = 0x0102},
    {.name = "DivByteQuotientTooLargeIsTruncatedWithoutInterrupt",
     .code = {0xF6, div},
     .before = {.ax = 0x1000, .bx = 0x0002},
     .flags_before = mix,
     .after = {.ax = 0x0000, .bx = 0x0002},
     .flags_after = mix,
     .ip_after = 0x0102},
    {.name = "DivByteIsUnsigned",
     .code = {0xF6, div},
     .before = {.ax = 0x01FF, .bx = 0x00FF},  // 511 / 255
     .after = {.ax = 0x0102, .bx = 0x00FF},
     .ip_after = 0x0102},
    {.name = "DivWordDividesDxAx",
     .code = {0xF7, div},
     .before = {.ax = 0x0007, .dx = 0x0001, .bx = 0x0003},  // 65543 / 3
     .flags_before = mix,
     .after = {.ax = 0x5557, .dx = 0x0002, .bx = 0x0003},
     .flags_after = mix,
     .ip_after = 0x0102},
    {.name = "DivWordQuotientTooLargeIsTruncatedWithoutInterrupt",
     .code = {0xF7, div},
     .before = {.ax = 0x0005, .dx = 0xFFFF, .bx = 0x0001},
     .after = {.ax = 0x0005, .dx = 0x0000, .bx = 0x0001},
     .ip_after = 0x0102},
    {.name = "DivWordByMemoryAtDisplacement",
     .code = {0xF7, 0x77, 0x02},  // DIV word [BX+2]
     .before = {.ax = 0x0064, .bx = 0x0010},
     .memory_before = {{ds(0x0012), {0x07, 0x00}}},
     .after = {.ax = 0x000E, .dx = 0x0002, .bx = 0x0010},
     .ip_after = 0x0103},

    // IMUL r16, r/m16, immediate: CF and OF say whether the signed product fits a word.
    {.name = "ImulImm8ThatFitsClearsCarryAndOverflowAndKeepsTheOthers",
     .code = {0x6B, 0xC3, 0x05},  // IMUL AX, BX, 5
     .before = {.dx = 0x9999, .bx = 0x0100},
     .flags_before = CF | OF | kept,
     .after = {.ax = 0x0500, .dx = 0x9999, .bx = 0x0100},
     .flags_after = kept,
     .ip_after = 0x0103},
    {.name = "ImulImm8NegativeProductThatFitsClearsCarryAndOverflow",
     .code = {0x6B, 0xC3, 0x03},  // IMUL AX, BX, 3 with BX = -2
     .before = {.bx = 0xFFFE},
     .flags_before = CF | OF,
     .after = {.ax = 0xFFFA, .bx = 0xFFFE},
     .ip_after = 0x0103},
    {.name = "ImulImm8SignExtendsTheImmediate",
     .code = {0x6B, 0xC3, 0xFF},  // IMUL AX, BX, -1
     .before = {.bx = 0x0005},
     .after = {.ax = 0xFFFB, .bx = 0x0005},
     .ip_after = 0x0103},
    {.name = "ImulImm8OfMinus32768ByMinusOneDoesNotFit",
     .code = {0x6B, 0xC3, 0xFF},
     .before = {.bx = 0x8000},
     .after = {.ax = 0x8000, .bx = 0x8000},
     .flags_after = CF | OF,
     .ip_after = 0x0103},
    {.name = "ImulImm16ThatDoesNotFitKeepsTheLowWordAndSetsCarryAndOverflow",
     .code = {0x69, 0xC3, 0x00, 0x01},  // IMUL AX, BX, 100h
     .before = {.dx = 0x9999, .bx = 0x0123},
     .flags_before = kept,
     .after = {.ax = 0x2300, .dx = 0x9999, .bx = 0x0123},
     .flags_after = CF | OF | kept,
     .ip_after = 0x0104},
    {.name = "ImulImm16TakesTheImmediateAfterTheDisplacement",
     .code = {0x69, 0x4F, 0x02, 0x50, 0x00},  // IMUL CX, [BX+2], 80
     .before = {.bx = 0x0010},
     .memory_before = {{ds(0x0012), {0x40, 0x00}}},
     .after = {.cx = 0x1400, .bx = 0x0010},
     .ip_after = 0x0105},
    {.name = "ImulImm8IntoItsOwnSourceRegister",
     .code = {0x6B, 0xDB, 0x03},  // IMUL BX, BX, 3
     .before = {.bx = 0x1000},
     .after = {.bx = 0x3000},
     .ip_after = 0x0103},
};

INSTANTIATE_TEST_SUITE_P(Cases, MultiplyDivide, ::testing::ValuesIn(multiply_divide_cases),
                         case_name);

// Divides without a defined result raise interrupt 0 with ip past the instruction.
struct DivideErrorCase {
  const char* name;
  std::vector<uint8_t> code;
  uint16_t ax, dx, bx;
  uint16_t return_ip;  // the code starts at 1000:0100
};
void PrintTo(const DivideErrorCase& c, std::ostream* os) { *os << c.name; }

const DivideErrorCase divide_error_cases[] = {
    {"DivByteByZero", {0xF6, div}, 0x1234, 0x5678, 0x0000, 0x0102},
    {"IdivByteByZero", {0xF6, idiv}, 0x8000, 0x0000, 0xFF00, 0x0102},
    {"DivWordByZero", {0xF7, div}, 0x1234, 0x5678, 0x0000, 0x0102},
    {"IdivWordByZero", {0xF7, idiv}, 0xFFFF, 0xFFFF, 0x0000, 0x0102},
    {"IdivWordOf80000000hByMinusOne", {0xF7, idiv}, 0x0000, 0x8000, 0xFFFF, 0x0102},
    {"DivWordByZeroInMemoryAtDisplacement", {0xF7, 0x77, 0x02}, 0x1234, 0, 0x0010, 0x0103},
    {"IdivByteByZeroWithOverride", {0x26, 0xF6, 0x3F}, 0x0900, 0, 0x0010, 0x0103},
};

class DivideError : public MachineTest, public ::testing::WithParamInterface<DivideErrorCase> {
 protected:
  void prepare() {
    const DivideErrorCase& c = GetParam();
    load_segment(m, CS, case_cs);
    load_segment(m, SS, case_ss);
    load_segment(m, DS, case_ds);
    load_segment(m, ES, case_es);
    m.ip = 0x0100;
    m.regs[AX] = c.ax;
    m.regs[DX] = c.dx;
    m.regs[BX] = c.bx;
    m.regs[SP] = 0x0200;
    code(c.code);
  }
};

TEST_P(DivideError, WithTheStartUpVectorEndsInTheDivideErrorLine) {
  const DivideErrorCase& c = GetParam();
  prepare();
  char line[64];
  std::snprintf(line, sizeof line, "1000:%04x divide error\n", c.return_ip);
  EXPECT_EQ(failure_of_step(), line);
  EXPECT_EQ(m.regs[AX], c.ax);
  EXPECT_EQ(m.regs[DX], c.dx);
  EXPECT_EQ(m.regs[SP], 0x0200);
}

TEST_P(DivideError, EntersTheGuestHandlerWithTheReturnAddressPastTheDivide) {
  const DivideErrorCase& c = GetParam();
  prepare();
  set_vector(0, 0x0700, 0x0500);
  m.CF = m.IF = m.TF = 1;
  step();
  EXPECT_EQ(m.seg[CS].selector, 0x0700);
  EXPECT_EQ(m.ip, 0x0500);
  EXPECT_EQ(m.regs[SP], 0x01FA);
  EXPECT_EQ(word_at(ss(0x01FA)), c.return_ip);
  EXPECT_EQ(word_at(ss(0x01FC)), case_cs);
  EXPECT_EQ(word_at(ss(0x01FE)), 0xF303);
  EXPECT_EQ(m.IF, 0);
  EXPECT_EQ(m.TF, 0);
  EXPECT_EQ(m.regs[AX], c.ax);
  EXPECT_EQ(m.regs[DX], c.dx);
}

INSTANTIATE_TEST_SUITE_P(Divides, DivideError, ::testing::ValuesIn(divide_error_cases), case_name);

}  // namespace
}  // namespace tty86::testing
