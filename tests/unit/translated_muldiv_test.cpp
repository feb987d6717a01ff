// MUL, IMUL, DIV and IDIV as translated runs against the interpreter: products at the edges of
// both widths, with CF and OF as the upper half gives them and the other flags kept, and read
// by the next instruction; quotients that keep their low bits; divide errors entered as INT 0
// enters them, to a guest handler and back, through a native vector, and with the start-up
// vector's failure line; register operands of every byte register, memory operands with an
// override, and register copies kept across all of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bios/bios.h"
#include "cpu/cpu.h"
#include "jit/jit.h"
#include "machine/machine.h"
#include "support/case_names.h"
#include "support/fake_host.h"
#include "support/translated_run.h"

namespace tty86::testing {
namespace {

// The start of the code the cases share, as bytes.
using Bytes = std::vector<uint8_t>;
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// mov word [0000], 2000h; mov word [0002], 0: vector 0 to the cases' handler (2 instructions).
const Bytes vector_0_to_handler = {0xC7, 0x06, 0x00, 0x00, 0x00, 0x20,
                                   0xC7, 0x06, 0x02, 0x00, 0x00, 0x00};
// mov ax, 1; mov es, ax: ES:BX and ES:SI reach other bytes than DS's (2 instructions).
const Bytes es_is_1 = {0xB8, 0x01, 0x00, 0x8E, 0xC0};
// inc bx; iret
const Bytes handler = {0x43, 0xCF};

class TranslatedMultiplyDivide : public TranslatedRun {};

TEST_P(TranslatedMultiplyDivide, EndsAsTheInterpreterEnds) {
  expect_translated_as_interpreted(GetParam());
}

// The registers start as AX = 8001h, CX = 3, DX = 7FFFh, BX = 3008h, SI = 3000h, DI = 00FFh;
// the bytes from DS:3000h on are 81h, A6h, CBh, ... (translated_run.h).
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    MultiplyDivide, TranslatedMultiplyDivide,
    ::testing::Values(
        // MUL and IMUL of words: 8000h, 7FFFh and FFFFh, products that fit and that do not.
        RunCase{"MulWordOf8000hByFFFFh", {0xB8, 0x00, 0x80, 0xBB, 0xFF, 0xFF, 0xF7, 0xE3}, 3},
        RunCase{"MulWordOfFFFFhBySelf", {0xB8, 0xFF, 0xFF, 0xF7, 0xE0}, 2},
        RunCase{"MulWordThatFitsClearsCarryAndOverflow",
                {0xB8, 0xFF, 0x00, 0xBA, 0x34, 0x12, 0xF7, 0xE1}, 3},
        RunCase{"MulWordFromMemory", {0xF7, 0x27}, 1},
        RunCase{"MulWordFromMemoryWithOverride",
                es_is_1 + Bytes{0xB8, 0x34, 0x92, 0x26, 0xF7, 0x27}, 4},
        RunCase{"ImulWordOf8000hBySelf", {0xB8, 0x00, 0x80, 0xF7, 0xE8}, 2},
        // -32768 * -1 = 8000h: DX is 0, so CF and OF are 0 though the product does not fit
        // a signed word.
        RunCase{"ImulWordOf8000hByFFFFhLeavesDxZero",
                {0xB8, 0x00, 0x80, 0xBB, 0xFF, 0xFF, 0xF7, 0xEB}, 3},
        RunCase{"ImulWordOf7FFFhBySelf", {0xB8, 0xFF, 0x7F, 0xF7, 0xE8}, 2},
        RunCase{"ImulWordOfFFFFhByOneSetsCarryAndOverflow",
                {0xB8, 0xFF, 0xFF, 0xBB, 0x01, 0x00, 0xF7, 0xEB}, 3},
        RunCase{"ImulWordFromMemoryWithOverride", es_is_1 + Bytes{0x26, 0xF7, 0x2F}, 3},
        // MUL and IMUL of bytes, AH-BH included.
        RunCase{"MulByteOfAh", {0xB8, 0xF0, 0x80, 0xF6, 0xE4}, 2},
        RunCase{"MulByteOfChDhBh",
                {0xB9, 0x00, 0xFF, 0xF6, 0xE5, 0xF6, 0xE6, 0xBB, 0x00, 0x7F, 0xF6, 0xE7}, 5},
        RunCase{"MulByteFromMemoryWithDisplacement", {0xF6, 0x67, 0x05}, 1},
        RunCase{"ImulByteOf80hBySelf", {0xB0, 0x80, 0xF6, 0xE8}, 2},
        RunCase{"ImulByteOf80hByFFhLeavesAhZero", {0xB8, 0x80, 0xFF, 0xF6, 0xEC}, 2},
        RunCase{"ImulByteOfBhNegative", {0xBB, 0x00, 0xFE, 0xB0, 0x7F, 0xF6, 0xEF}, 3},
        RunCase{"ImulByteFromMemory", {0xF6, 0x2C}, 1},
        // IMUL with an immediate: CF and OF when the product does not fit a signed word.
        RunCase{"ImulImmediateWordThatOverflows", {0x69, 0xC3, 0x00, 0x80}, 1},
        RunCase{"ImulImmediateByteThatFits", {0x6B, 0xC9, 0xFD}, 1},
        RunCase{"ImulImmediateFromMemory", {0x69, 0x07, 0x03, 0x00}, 1},
        RunCase{"ImulImmediateOf8000hByMinusOneOverflows", {0xB8, 0x00, 0x80, 0x6B, 0xC0, 0xFF}, 2},
        RunCase{"ImulImmediateFromMemoryWithOverride", es_is_1 + Bytes{0x26, 0x6B, 0x3F, 0x07}, 3},
        RunCase{"ImulImmediateIntoSp", {0x6B, 0xE3, 0x02}, 1},
        // DIV of words: quotients that fit, and too large ones that keep their low bits.
        RunCase{"DivWordThatFits", {0xBA, 0x00, 0x00, 0xB8, 0x34, 0x12, 0xF7, 0xF1}, 3},
        RunCase{"DivWordTooLargeKeepsTheLowBits", {0xF7, 0xF1}, 1},
        RunCase{"DivWordByItsOwnHighHalf", {0xBA, 0x03, 0x00, 0xB8, 0x00, 0x00, 0xF7, 0xF2}, 3},
        RunCase{"DivWordOfFFFEFFFFhByFFFFh",
                {0xB8, 0xFF, 0xFF, 0xBA, 0xFE, 0xFF, 0xBB, 0xFF, 0xFF, 0xF7, 0xF3}, 4},
        RunCase{"DivWordFromMemory", {0xBA, 0x00, 0x01, 0xF7, 0x37}, 2},
        RunCase{"DivWordFromMemoryWithOverride",
                es_is_1 + Bytes{0xBA, 0x00, 0x00, 0xB8, 0xFF, 0xFF, 0x26, 0xF7, 0x37}, 5},
        // DIV of bytes.
        RunCase{"DivByteThatFits", {0xB8, 0x39, 0x01, 0xF6, 0xF1}, 2},
        RunCase{"DivByteTooLargeKeepsTheLowBits", {0xB8, 0x00, 0x10, 0xB1, 0x02, 0xF6, 0xF1}, 3},
        RunCase{"DivByteByBh", {0xB8, 0xFF, 0xFF, 0xBB, 0x00, 0xFF, 0xF6, 0xF7}, 3},
        RunCase{"DivByteFromMemory", {0xF6, 0x37}, 1},
        // IDIV of words, -32768 / -1 and the quotients around 80000000h / -1.
        RunCase{"IdivWordNegative",
                {0xBA, 0xFF, 0xFF, 0xB8, 0xF9, 0xFF, 0xBB, 0xFE, 0xFF, 0xF7, 0xFB}, 4},
        RunCase{"IdivWordOfMinus32768ByMinusOne",
                {0xBA, 0xFF, 0xFF, 0xB8, 0x00, 0x80, 0xBB, 0xFF, 0xFF, 0xF7, 0xFB}, 4},
        RunCase{"IdivWordOf80000000hByOneKeepsTheLowBits",
                {0xBA, 0x00, 0x80, 0xB8, 0x00, 0x00, 0xBB, 0x01, 0x00, 0xF7, 0xFB}, 4},
        RunCase{"IdivWordOf7FFFFFFFhByMinusOne",
                {0xBA, 0xFF, 0x7F, 0xB8, 0xFF, 0xFF, 0xBB, 0xFF, 0xFF, 0xF7, 0xFB}, 4},
        RunCase{"IdivWordOf80000001hByMinusOne",
                {0xBA, 0x00, 0x80, 0xB8, 0x01, 0x00, 0xBB, 0xFF, 0xFF, 0xF7, 0xFB}, 4},
        RunCase{"IdivWordTooLargeKeepsTheLowBits", {0xF7, 0xF9}, 1},
        RunCase{"IdivWordFromMemory", {0xF7, 0x3F}, 1},
        // IDIV of bytes: -32768 / -1 keeps the low bits, with no interrupt.
        RunCase{"IdivByteOfMinus32768ByMinusOne", {0xB8, 0x00, 0x80, 0xB1, 0xFF, 0xF6, 0xF9}, 3},
        RunCase{"IdivByteNegative", {0xB8, 0xF9, 0xFF, 0xB1, 0x02, 0xF6, 0xF9}, 3},
        RunCase{"IdivByteByAh", {0xB8, 0xF9, 0xFF, 0xF6, 0xFC}, 2},
        RunCase{"IdivByteFromMemoryWithOverride",
                es_is_1 + Bytes{0xB8, 0x00, 0xC0, 0x26, 0xF6, 0x3C}, 4},
        // Divide errors to the handler at vector 0 and back past the divide with IRET: the
        // frame holds the flags as they were, the product's CF and OF among them.
        RunCase{"DivWordByZeroEntersTheHandlerAndReturnsPastIt",
                vector_0_to_handler + Bytes{0x31, 0xC9, 0xF7, 0xF1, 0x40}, 7, handler},
        RunCase{"DivByteByZeroEntersTheHandlerAndReturnsPastIt",
                vector_0_to_handler + Bytes{0xB1, 0x00, 0xF6, 0xF1, 0x40}, 7, handler},
        RunCase{"IdivWordOf80000000hByMinusOneEntersTheHandler",
                vector_0_to_handler +
                    Bytes{0xBA, 0x00, 0x80, 0x31, 0xC0, 0xBB, 0xFF, 0xFF, 0xF7, 0xFB, 0x40},
                9, handler},
        RunCase{"IdivByteByZeroInMemoryWithOverrideReturnsPastThePrefix",
                vector_0_to_handler + es_is_1 + Bytes{0x26, 0xF6, 0x7F, 0x30, 0x40}, 8, handler},
        RunCase{"DivideErrorAfterMulPushesTheProductsCarry",
                vector_0_to_handler + Bytes{0xF7, 0xE2, 0xB9, 0x00, 0x00, 0xF7, 0xF1, 0x40}, 8,
                handler},
        RunCase{"DivideErrorInTheMiddleOfARunKeepingCopies",
                long_run({0xC7, 0x06, 0x00, 0x00, 0x00, 0x20, 0xC7, 0x06, 0x02, 0x00, 0x00, 0x00,
                          0xB8, 0x05, 0x00, 0x31, 0xC9, 0xF7, 0xF1, 0x01, 0xC3, 0x40}),
                17, {0x01, 0xC0, 0xCF}},
        // Through a native vector 0 (the memory size service), which sets AX: the run goes on
        // with the registers the service left.
        RunCase{"DivideErrorThroughANativeVectorGoesOnWithItsRegisters",
                long_run({0xC7, 0x06, 0x00, 0x00, 0x12, 0x00, 0x31, 0xC9, 0xF7, 0xF1, 0x01, 0xC3,
                          0x40}),
                13},
        // CF and OF of a product, read by the next instruction; the flags a divide keeps.
        RunCase{"MulThenJcTaken", {0xF7, 0xE2, 0x72, 0x01, 0x40, 0x43}, 3},
        RunCase{"MulThenJcNotTaken", {0xB8, 0x02, 0x00, 0xF7, 0xE1, 0x72, 0x01, 0x40, 0x43}, 5},
        RunCase{"ImulThenJoNotTaken",
                {0xB8, 0x00, 0x80, 0xBB, 0xFF, 0xFF, 0xF7, 0xEB, 0x70, 0x01, 0x40, 0x43}, 6},
        RunCase{"ImulThenJoTaken", {0xF7, 0xEA, 0x70, 0x01, 0x40, 0x43}, 3},
        RunCase{"MulThenAdc", {0xF7, 0xE2, 0x11, 0xC8}, 2},
        // INC writes OF unseen after the MUL, and keeps its CF for ADC.
        RunCase{"MulThenIncThenAdcTakesTheProductsCarry", {0xF7, 0xE2, 0x40, 0x11, 0xC8}, 3},
        RunCase{"ImulImmediateThenAdc", {0x6B, 0xC0, 0x03, 0x11, 0xD9}, 2},
        RunCase{"ImulImmediateThenJcNotTaken", {0x69, 0xC9, 0x00, 0x01, 0x72, 0x01, 0x40, 0x43}, 4},
        RunCase{"MulKeepsTheZeroFlagForJz", {0x31, 0xC0, 0xF7, 0xE3, 0x74, 0x01, 0x40, 0x43}, 4},
        RunCase{"MulKeepsTheSignFlagOfAnAdd",
                {0x01, 0xC0, 0xF7, 0xE3, 0x78, 0x01, 0x40, 0x43}, 5},
        RunCase{"DivKeepsTheZeroFlagForJz", {0x31, 0xC0, 0xF7, 0xF1, 0x74, 0x01, 0x40, 0x43}, 4},
        RunCase{"AddThenDivThenAdcTakesTheAddsCarry", {0x01, 0xD8, 0xF7, 0xF1, 0x11, 0xC8}, 3},
        // Registers kept in host registers through multiplies and divides.
        RunCase{"CopiesThroughMultiplies",
                long_run({0xB8, 0x34, 0x12, 0xF7, 0xE3, 0x01, 0xD0, 0xF6, 0xE5, 0x8B, 0xC8, 0x6B,
                          0xD1, 0x07, 0x01, 0xD3, 0xF6, 0xEF, 0x89, 0xC6}),
                17},
        RunCase{"OperandsReadBeforeTheirCopiesAreLoaded",
                long_run({0xF7, 0xE5, 0xF6, 0xE7, 0xF6, 0xE1, 0xF7, 0xE6, 0xF7, 0xEF, 0xF6, 0xF3}),
                14},
        RunCase{"CopiesThroughDivides",
                long_run({0xBA, 0x00, 0x00, 0xB8, 0x39, 0x30, 0xBB, 0x07, 0x00, 0xF7, 0xF3, 0x01,
                          0xD0, 0xF6, 0xF3, 0x8B, 0xC8, 0xF7, 0xF9, 0x01, 0xC2, 0xF6, 0xFC, 0xF7,
                          0xF2, 0x01, 0xD0}),
                20},
        RunCase{"CopiesOfTheHighBytes",
                long_run({0xB8, 0xF0, 0x80, 0xF6, 0xE4, 0xBB, 0x00, 0xFE, 0xF6, 0xEF, 0xB9, 0x00,
                          0x03, 0xF6, 0xF5, 0xF6, 0xFE, 0x01, 0xC1}),
                16},
        RunCase{"ProductUsedAsABase", long_run({0x6B, 0xDB, 0x02, 0x8B, 0x07}), 10},
        RunCase{"NegativeQuotientMultipliedAgain",
                long_run({0xBA, 0xFF, 0xFF, 0xB8, 0xF9, 0xFF, 0xBB, 0x02, 0x00, 0xF7, 0xFB, 0xF7,
                          0xE3}),
                13},
        RunCase{"FixedPointProductBroughtBackByIdiv",
                long_run({0xBE, 0x00, 0xFF, 0x89, 0xF0, 0xF7, 0xEE, 0xBB, 0x00, 0x02, 0xF7, 0xFB,
                          0x89, 0xC7, 0x01, 0xF8}),
                15}),
    case_name);
// clang-format on

// With the start-up vector 0 (0000:0000), a divide error ends the run with its line, ip past
// the divide, the registers and flags as they were: the same from translated code as from the
// interpreter.
struct FailureCase {
  const char* name;
  std::vector<uint8_t> code;
  const char* line;
};

class TranslatedDivideError : public ::testing::TestWithParam<FailureCase> {};

// The failure line of running m on until it fails, one way or the other.
template <class Run>
std::string failure_of(Machine& m, Run run) {
  try {
    for (unsigned i = 0; i < 64; ++i) run(m);
  } catch (const GuestFailure& f) {
    return f.what();
  }
  return "no failure";
}

TEST_P(TranslatedDivideError, WithTheStartUpVectorEndsTheRunAsTheInterpreterDoes) {
  const FailureCase& c = GetParam();
  RunCase run{c.name, c.code, 0};
  for (uint16_t flags : {uint16_t{0xF202}, uint16_t{0xFAD7}}) {
    SCOPED_TRACE(flags);
    Side interpreted(run, flags), translated(run, flags);
    Translations* t = create_translations(translated.m);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(failure_of(interpreted.m, [](Machine& m) { execute_chain(m, 1); }), c.line);
    EXPECT_EQ(failure_of(translated.m, [](Machine& m) { run_one_translation(m, 64); }), c.line);
    const Machine& a = interpreted.m;
    const Machine& b = translated.m;
    for (unsigned r = 0; r < 8; ++r) EXPECT_EQ(a.regs[r], b.regs[r]) << "register " << r;
    EXPECT_EQ(a.ip, b.ip);
    EXPECT_EQ(pack_flags(a), pack_flags(b));
    destroy_translations(t);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Divides, TranslatedDivideError,
    ::testing::Values(
        FailureCase{"DivWordByZero", {0x31, 0xDB, 0xF7, 0xF3, 0x40}, "0000:1004 divide error\n"},
        FailureCase{"DivByteByZeroAfterMul", {0xF7, 0xE2, 0xB3, 0x00, 0xF6, 0xF3},
                    "0000:1006 divide error\n"},
        FailureCase{"IdivWordOf80000000hByMinusOne",
                    {0xBA, 0x00, 0x80, 0x31, 0xC0, 0xBB, 0xFF, 0xFF, 0xF7, 0xFB},
                    "0000:100a divide error\n"},
        FailureCase{"IdivByteByZeroInMemoryWithOverride",
                    {0xB8, 0x01, 0x00, 0x8E, 0xC0, 0x26, 0xF6, 0x7F, 0x30},
                    "0000:1009 divide error\n"},
        FailureCase{"DivWordByZeroInTheMiddleOfARunKeepingCopies",
                    long_run({0x31, 0xC9, 0x01, 0xC8, 0xF7, 0xF1, 0x40, 0x43}),
                    "0000:100e divide error\n"}),
    case_name);
// clang-format on

}  // namespace
}  // namespace tty86::testing
