// Repeated string instructions in translated code against the interpreter: each form with
// counts on both sides of the host loop's bound and through the bulk loops, in both
// directions, stopping early on ZF, across the end of a segment, over the run's own code, and
// with the flags and the iterations (m.string_work) they leave to what comes after.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "jit/jit.h"
#include "machine/machine.h"
#include "support/case_names.h"
#include "support/translated_run.h"

namespace tty86::testing {
namespace {

void put16(std::vector<uint8_t>& code, uint8_t op, uint16_t v) {
  code.insert(code.end(), {op, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
}

struct Form {
  const char* name;
  uint8_t prefix, opcode;
  // SI and DI going up and going down (the element at them is the first one). The data at
  // 3000h are 64 distinct non-zero bytes, zeros around them: the comparisons start where the
  // sixth element is the first to disagree with the prefix.
  uint16_t si_up, di_up, si_down, di_down;
};

// clang-format off
constexpr Form forms[] = {
    {"RepMovsb", 0xF3, 0xA4, 0x3000, 0x4000, 0x303F, 0x413F},
    {"RepMovsw", 0xF3, 0xA5, 0x3000, 0x4000, 0x303E, 0x413E},
    {"RepneMovsb", 0xF2, 0xA4, 0x3000, 0x4000, 0x303F, 0x413F},
    {"RepStosb", 0xF3, 0xAA, 0, 0x4000, 0, 0x413F},
    {"RepStosw", 0xF3, 0xAB, 0, 0x4001, 0, 0x413F},
    {"RepLodsb", 0xF3, 0xAC, 0x3000, 0, 0x303F, 0},
    {"RepLodsw", 0xF3, 0xAD, 0x3001, 0, 0x303E, 0},
    {"RepeCmpsb", 0xF3, 0xA6, 0x2FFB, 0x3FFB, 0x3044, 0x4100},
    {"RepneCmpsb", 0xF2, 0xA6, 0x303B, 0x4000, 0x3004, 0x4100},
    {"RepeCmpsw", 0xF3, 0xA7, 0x2FF6, 0x3FF6, 0x3048, 0x4100},
    {"RepneCmpsw", 0xF2, 0xA7, 0x3036, 0x4000, 0x3008, 0x4100},
    {"RepeScasb", 0xF3, 0xAE, 0, 0x2FFB, 0, 0x3044},
    {"RepneScasb", 0xF2, 0xAE, 0, 0x303B, 0, 0x3004},
    {"RepeScasw", 0xF3, 0xAF, 0, 0x2FF6, 0, 0x3048},
    {"RepneScasw", 0xF2, 0xAF, 0, 0x3036, 0, 0x3008},
};
// clang-format on

// Each form with each count, up and down: SI, DI, CX and AX = 0 set, the instruction, and an
// ADC of CX into DX that reads the CF it left.
std::vector<RunCase> form_cases() {
  std::vector<RunCase> cases;
  for (const Form& f : forms) {
    for (uint16_t count : {0, 1, 2, 16, 17, 300}) {
      for (bool down : {false, true}) {
        RunCase c{nullptr, {}, down ? 7u : 6u};
        put16(c.code, 0xBE, down ? f.si_down : f.si_up);
        put16(c.code, 0xBF, down ? f.di_down : f.di_up);
        put16(c.code, 0xB9, count);
        put16(c.code, 0xB8, 0);
        if (down) c.code.push_back(0xFD);  // STD
        c.code.insert(c.code.end(), {f.prefix, f.opcode, 0x11, 0xCA});
        static std::deque<std::string> names;  // the cases keep pointers to them
        names.push_back(std::string(f.name) + "Count" + std::to_string(count) +
                        (down ? "Down" : "Up"));
        c.name = names.back().c_str();
        cases.push_back(c);
      }
    }
  }
  return cases;
}

class TranslatedString : public ::testing::TestWithParam<RunCase> {};

TEST_P(TranslatedString, EndsAsTheInterpreterEnds) { expect_translated_as_interpreted(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Forms, TranslatedString, ::testing::ValuesIn(form_cases()), case_name);

// mov ax, 0300h; mov ds, ax; mov ax, 1000h; mov es, ax: the data at DS:0000 onward, ES at
// 10000h, whose last bytes are 1FFFFh.
#define SEGMENTS 0xB8, 0x00, 0x03, 0x8E, 0xD8, 0xB8, 0x00, 0x10, 0x8E, 0xC0

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Edges, TranslatedString,
    ::testing::Values(
        // SI and DI wrap from FFFFh to 0000h within the segment, inline, in bulk and in a
        // loop written for DF = 0; a word at offset FFFFh reaches the byte past the segment.
        RunCase{"MovswAcrossTheSegmentEnd",
                {SEGMENTS, 0xBE, 0xFC, 0xFF, 0xBF, 0xF9, 0xFF, 0xB9, 0x05, 0x00, 0xF3, 0xA5}, 8},
        RunCase{"MovswAcrossTheSegmentEndInBulk",
                {SEGMENTS, 0xBE, 0xF0, 0xFF, 0xBF, 0xF9, 0xFF, 0xB9, 0x20, 0x00, 0xF3, 0xA5}, 8},
        RunCase{"LodswStoswLoopAcrossTheSegmentEnd",
                {SEGMENTS, 0xBE, 0xFC, 0xFF, 0xBF, 0xFA, 0xFF, 0xB9, 0x04, 0x00, 0xAD, 0xAB, 0xE2,
                 0xFC}, 19},
        RunCase{"StosbAcrossTheSegmentEnd",
                {SEGMENTS, 0xBF, 0xF8, 0xFF, 0xB9, 0x11, 0x00, 0xB0, 0x5A, 0xF3, 0xAA}, 8},
        RunCase{"StoswDownAcrossOffsetZeroInBulk",
                {SEGMENTS, 0xBF, 0x04, 0x00, 0xB9, 0x40, 0x00, 0xFD, 0xF3, 0xAB}, 8},
        RunCase{"StoswOverTheWholeSegment",
                {SEGMENTS, 0xBF, 0x01, 0x00, 0xB9, 0xFF, 0xFF, 0xB8, 0x34, 0x12, 0xF3, 0xAB}, 8},
        // Equal zeros up to the end of DS, then the data after the wrap.
        RunCase{"RepeCmpsbAcrossTheSegmentEnd",
                {SEGMENTS, 0xBE, 0xF8, 0xFF, 0xBF, 0xF0, 0xFF, 0xB9, 0x10, 0x00, 0xF3, 0xA6}, 8},
        RunCase{"RepneScasbDownAcrossOffsetZero",
                {0xB8, 0x00, 0x03, 0x8E, 0xC0, 0xBF, 0x03, 0x00, 0xB9, 0x0C, 0x00, 0xB0, 0x00,
                 0xFD, 0xF2, 0xAE}, 7},
        // A comparison takes its first 16 elements in host code and goes on in bulk: it
        // stops on the 16th, the 17th, far on, or when the count runs out just after.
        RunCase{"RepneScasbStopsOnTheSixteenth",
                {0xBF, 0x31, 0x30, 0xB9, 0x40, 0x00, 0xB0, 0x00, 0xF2, 0xAE}, 4},
        RunCase{"RepneScasbStopsOnTheSeventeenth",
                {0xBF, 0x30, 0x30, 0xB9, 0x40, 0x00, 0xB0, 0x00, 0xF2, 0xAE}, 4},
        RunCase{"RepeCmpsbStopsFarInBulk",
                {0xBE, 0x00, 0x2F, 0xBF, 0x00, 0x4F, 0xB9, 0x2C, 0x01, 0xF3, 0xA6}, 4},
        RunCase{"RepeCmpswEqualForSeventeen",
                {0xBE, 0x00, 0x30, 0xBF, 0x00, 0x30, 0xB9, 0x11, 0x00, 0xF3, 0xA7}, 4},
        // Overlapping copies one element on: the element loop repeats the first ones.
        RunCase{"MovsbOntoItsOwnNextByte",
                {0xBE, 0x00, 0x30, 0xBF, 0x01, 0x30, 0xB9, 0x10, 0x00, 0xF3, 0xA4}, 4},
        RunCase{"MovsbOntoItsOwnNextByteInBulk",
                {0xBE, 0x00, 0x30, 0xBF, 0x01, 0x30, 0xB9, 0x30, 0x00, 0xF3, 0xA4}, 4},
        RunCase{"MovswDownOntoItsOwnNextWord",
                {0xBE, 0x20, 0x30, 0xBF, 0x1E, 0x30, 0xB9, 0x30, 0x00, 0xFD, 0xF3, 0xA5}, 5},
        // A source override: DS is at 1000h, the data in segment 0 are read through CS or ES.
        RunCase{"RepMovsbFromCs",
                {0xB8, 0x00, 0x01, 0x8E, 0xD8, 0xBF, 0x00, 0x40, 0xB9, 0x09, 0x00, 0x2E, 0xF3,
                 0xA4}, 5},
        RunCase{"RepeCmpsbFromEsInBulk",
                {0xB8, 0x00, 0x01, 0x8E, 0xD8, 0xBF, 0x00, 0x30, 0xB9, 0x30, 0x00, 0x26, 0xF3,
                 0xA6}, 5},
        RunCase{"RepLodswFromCs",
                {0xB8, 0x00, 0x01, 0x8E, 0xD8, 0xB9, 0x07, 0x00, 0xF3, 0x2E, 0xAD}, 4},
        // Of two repeat prefixes the last holds: REPE runs through the equal bytes.
        RunCase{"TheLastOfTwoRepeatPrefixesHolds",
                {0xBE, 0x00, 0x30, 0xBF, 0x00, 0x30, 0xB9, 0x09, 0x00, 0xF2, 0xF3, 0xA6}, 4},
        // REP STOSB writes INC AX over the NOPs after it: the run ends after it, and what
        // runs next is what was stored; inline and in bulk.
        RunCase{"StosbOverTheRunsOwnCode",
                {0xBF, 0x0B, 0x10, 0xB9, 0x04, 0x00, 0xB0, 0x40, 0xF3, 0xAA, 0x90, 0x90, 0x90,
                 0x90}, 9},
        RunCase{"StosbOverTheRunsOwnCodeInBulk",
                {0xBF, 0x0B, 0x10, 0xB9, 0x14, 0x00, 0xB0, 0x40, 0xF3, 0xAA, 0x90, 0x90, 0x90,
                 0x90}, 25},
        // MOVSB stores TEST AX, imm16 over the last NOP.
        RunCase{"MovsbOverTheRunsOwnCode",
                {0xBE, 0x08, 0x30, 0xBF, 0x0E, 0x10, 0xB9, 0x02, 0x00, 0xF3, 0xA4, 0x90, 0x90,
                 0x90, 0x90}, 8},
        // The flags of REPE CMPSB and REPNE SCASB to the instructions after them, with
        // registers kept in host registers around them.
        RunCase{"RepeCmpsbThenSbbAndJa",
                long_run({0xBE, 0x00, 0x30, 0xBF, 0x00, 0x30, 0xB9, 0x09, 0x00, 0xF3, 0xA6,
                          0x19, 0xCA, 0x77, 0x00}), 14},
        RunCase{"RepneScasbThenJe",
                long_run({0xBF, 0x00, 0x30, 0xB9, 0x20, 0x00, 0xB0, 0x3A, 0xF2, 0xAE,
                          0x74, 0x00}), 12},
        // With CX = 0 a comparison leaves the flags from before it, OF of a shift included.
        RunCase{"CmpThenRepeCmpsbOfNoElementsThenAdc",
                {0x39, 0xD8, 0xB9, 0x00, 0x00, 0xF3, 0xA6, 0x11, 0xCA}, 4},
        RunCase{"ShlThenRepeCmpsbOfNoElementsThenJo",
                {0xBA, 0x01, 0xC0, 0x31, 0xC9, 0xD1, 0xE2, 0xF3, 0xA6, 0x70, 0x00}, 5},
        RunCase{"ShlThenRepneScasbOfNoElementsThenJo",
                {0xBA, 0x01, 0xC0, 0x31, 0xC9, 0xD1, 0xE2, 0xF2, 0xAE, 0x70, 0x00}, 5},
        // Registers kept in host registers across a repeated LODSB and STOSB (the second
        // with the count LODSB left, in bulk).
        RunCase{"LodsbAndStosbBetweenRegisterArithmetic",
                long_run({0xBE, 0x00, 0x30, 0xB9, 0x05, 0x00, 0xF3, 0xAC, 0x01, 0xC1,
                          0xBF, 0x00, 0x40, 0xF3, 0xAA, 0x01, 0xFE, 0x43}), 15}),
    case_name);
// clang-format on

// What a repeated instruction adds to the iterations toward the clock poll, and where its
// translated run ends: on the interpreter's terms, the run loop ends a chain once they reach
// 10000h, so a run goes on past a short REP and ends after the one that brings them there.
struct WorkCase {
  const char* name;
  std::vector<uint8_t> code;
  uint32_t work_before;
  unsigned run_ends_after;  // of the run's instructions
};

class StringWork : public ::testing::TestWithParam<WorkCase> {};

TEST_P(StringWork, CountsTheIterationsAndEndsTheRunAtTheInterpretersLimit) {
  const WorkCase& c = GetParam();
  Side interpreted(RunCase{c.name, c.code, 0}, 0xF202),
      translated(RunCase{c.name, c.code, 0}, 0xF202);
  interpreted.m.string_work = translated.m.string_work = c.work_before;
  for (unsigned i = 0; i < c.run_ends_after; ++i) execute_chain(interpreted.m, 1);
  Translations* t = create_translations(translated.m);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(run_one_translation(translated.m, 64), c.run_ends_after);
  EXPECT_EQ(translated.m.ip, interpreted.m.ip);
  EXPECT_EQ(translated.m.string_work, interpreted.m.string_work);
  for (unsigned r = 0; r < 8; ++r) EXPECT_EQ(translated.m.regs[r], interpreted.m.regs[r]);
  destroy_translations(t);
}

// mov ax, 2000h; mov es, ax; xor ax, ax; mov cx, 9; rep lodsb (AL = A9h); mov cx, FF00h;
// repne scasb (over the zeros of segment 2000h: all FF00h elements); mov cx, 9; rep lodsb;
// inc ax; jmp $
#define WORK_CODE                                                                                 \
  0xB8, 0x00, 0x20, 0x8E, 0xC0, 0x31, 0xC0, 0xB9, 0x09, 0x00, 0xF3, 0xAC, 0xB9, 0x00, 0xFF, 0xF2, \
      0xAE, 0xB9, 0x09, 0x00, 0xF3, 0xAC, 0x40, 0xEB, 0xFE
// The same with REPE SCASB, which stops at the first zero: counted as one iteration, not FF00h.
#define EARLY_STOP_CODE                                                                           \
  0xB8, 0x00, 0x20, 0x8E, 0xC0, 0x31, 0xC0, 0xB9, 0x09, 0x00, 0xF3, 0xAC, 0xB9, 0x00, 0xFF, 0xF3, \
      0xAE, 0xB9, 0x09, 0x00, 0xF3, 0xAC, 0x40, 0xEB, 0xFE

INSTANTIATE_TEST_SUITE_P(
    Runs, StringWork,
    ::testing::Values(WorkCase{"ShortAndLongBelowTheLimit", {WORK_CODE}, 0, 11},
                      WorkCase{"LongReachingTheLimit", {WORK_CODE}, 0x100, 7},
                      WorkCase{"ShortReachingTheLimit", {WORK_CODE}, 0xFFF8, 5},
                      WorkCase{
                          "ComparisonStoppingEarlyCountsWhatItDid", {EARLY_STOP_CODE}, 0x100, 11}),
    case_name);

}  // namespace
}  // namespace tty86::testing
