// Straight runs of translated code against the interpreter: the same code from the same state,
// run as one translated run (and again from where a run ends early) and as single interpreted
// steps, must leave the same registers, flags and memory. The single-instruction cases of the
// conformance suite cannot see what passes from one translated instruction to the next: flags
// kept in the host's flags, a byte register written within its word, a store into the run's
// own next instruction, an interrupt frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bios/bios.h"
#include "cpu/cpu.h"
#include "cpu/opcode_map.h"
#include "jit/jit.h"
#include "machine/machine.h"
#include "run/run_loop.h"
#include "support/case_names.h"
#include "support/fake_host.h"
#include "support/translated_run.h"

namespace tty86::testing {
namespace {

TEST_P(TranslatedRun, EndsAsTheInterpreterEnds) { expect_translated_as_interpreted(GetParam()); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Runs, TranslatedRun,
    ::testing::Values(
        // SHR's OF is the exact result's; RCR's own OF follows, with SHR's CF.
        RunCase{"ShrThenRcrCarryTheShiftedBit", {0xD1, 0xEA, 0xD1, 0xDB}, 2},
        RunCase{"ShlThenAdcAddsTheCarryOfTheShift", {0xD1, 0xE0, 0x11, 0xD8}, 2},
        RunCase{"ShrThenIncKeepsTheShiftsCarry", {0xD1, 0xE8, 0x40}, 2},
        // C001h doubled does not fit, though its top bits agree; 8001h halved always fits.
        RunCase{"ShlThenAMoveKeepsOverflowOfTheExactResult",
                {0xBA, 0x01, 0xC0, 0xD1, 0xE2, 0xBB, 0x34, 0x12}, 3},
        RunCase{"ShrThenAMoveKeepsOverflowOfTheExactResult",
                {0xBA, 0x01, 0x80, 0xD1, 0xEA, 0xBB, 0x34, 0x12}, 3},
        RunCase{"ShlOfMemoryThenAdcKeepsOverflowOfTheExactResult",
                {0xD1, 0x27, 0x11, 0xD8}, 2},  // shl word [bx], 1; adc ax, bx
        RunCase{"IncThenJcTakesTheCarryFromBefore", {0xF9, 0x40, 0x72, 0x00}, 3},
        RunCase{"CmpThenSbbThenJa", {0x39, 0xD8, 0x19, 0xCA, 0x77, 0x00}, 3},
        // A byte register is written within its word; the word is read right after.
        RunCase{"LodsbMovBlThenAWordReadOfBx", {0xAC, 0x88, 0xC3, 0x8B, 0xCB}, 3},
        RunCase{"HighByteArithmeticKeepsTheLowByte",
                {0x80, 0xC4, 0x05, 0x00, 0xE3, 0xFE, 0xCF, 0xD0, 0xDC, 0xF6, 0xDD}, 5},
        RunCase{"ByteMovesIntoEachHalf", {0xB4, 0x80, 0xB0, 0x7F, 0x8A, 0xE8, 0x8A, 0x0F, 0xD7}, 5},
        RunCase{"XchgOfTheTwoHalves", {0x86, 0xE0, 0x86, 0x27}, 2},
        // The store changes the NOP after it into INC AX: the run ends after the store.
        RunCase{"StoreIntoTheNextInstructionRunsItAsStored",
                {0xC6, 0x06, 0x05, 0x10, 0x40, 0x90, 0x90}, 3},
        RunCase{"PushOverTheRunsOwnCode", {0xBC, 0x08, 0x10, 0x50, 0x90, 0x90, 0x90}, 5},
        RunCase{"IntToAGuestHandlerAndIret", {0xCD, 0x60, 0x90}, 4, {0x43, 0xCF}},
        RunCase{"IntWhoseFrameLandsOnTheHandler", {0xBC, 0x04, 0x20, 0xCD, 0x60}, 3,
                {0x43, 0xCF}},
        RunCase{"EnterOfLevelOneAndLeave", {0xC8, 0x04, 0x00, 0x01, 0x89, 0x46, 0xFE, 0xC9}, 3},
        // ENTER's push lands on the NOPs after it: ENTER still makes its whole frame.
        RunCase{"EnterPushingOverTheRunsOwnCodeMakesItsWholeFrame",
                {0xBC, 0x0E, 0x10, 0xC8, 0x04, 0x00, 0x00, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                 0x90, 0x90},
                8},
        RunCase{"CallAndRetThroughTheStack", {0xE8, 0x01, 0x00, 0x90, 0x43, 0xC3}, 4},
        // Registers kept in host registers across the run (eight NOPs first make it a run
        // long enough to keep them): written by one instruction and read by the next, by
        // instructions that keep the copies and by those that do not.
        RunCase{"ChainedArithmeticThroughRegisters",
                long_run({0x01, 0xD8, 0x01, 0xC3, 0x29, 0xD9, 0x31, 0xCA, 0x43, 0x4A}), 14},
        RunCase{"PointerMovedThenUsedAsABase",
                long_run({0xBB, 0x10, 0x30, 0x8B, 0x07, 0x43, 0x03, 0x00, 0x8D, 0x77, 0x04, 0x8B, 0x04}), 14},
        RunCase{"SetByMovThenReadByLodsb", long_run({0xBE, 0x10, 0x30, 0xAC, 0x04, 0x01, 0x8B, 0xC8}), 12},
        RunCase{"PoppedThenReadAsASourceAndABase",
                long_run({0x53, 0xBB, 0x00, 0x00, 0x5B, 0x01, 0xD8, 0x8B, 0x0F, 0x8B, 0xD3}), 14},
        RunCase{"ExchangedThenAdded",
                long_run({0xB8, 0x01, 0x00, 0xBA, 0x02, 0x00, 0x92, 0x01, 0xD0}), 12},
        RunCase{"HighHalfWrittenThenTheWordRead", long_run({0xB4, 0x05, 0x8B, 0xD8, 0xFE, 0xC7, 0x01, 0xD8}), 12},
        RunCase{"LowBytesWrittenInTheirCopiesThenAWordReadAsABase",
                long_run({0xB7, 0x00, 0x8A, 0x1C, 0x80, 0xEB, 0x30, 0x00, 0xD8, 0x8B, 0x0F}), 13},
        RunCase{"SignExtendedInTheirCopies",
                long_run({0x99, 0x98, 0x01, 0xC2}), 11},
        RunCase{"CountSetThenLooped", long_run({0xB9, 0x02, 0x00, 0x49, 0xE2, 0x00}), 11},
        RunCase{"ChangedAcrossAnInterrupt", long_run({0xB8, 0x05, 0x00, 0xCD, 0x60, 0x40}), 13, {0x40, 0xCF}},
        RunCase{"LodsKeepsTheCopiesOfSiAndAx",
                long_run({0xAC, 0x88, 0xC3, 0x01, 0xF0, 0xAD, 0x8B, 0xD8, 0xFD, 0xAC, 0x8B, 0xCE}),
                16},
        RunCase{"JumpThroughACopiedRegister", long_run({0xBB, 0x13, 0x10, 0xFF, 0xE3}), 10},
        // Registers written through their copies reach the Machine however the run leaves:
        // after a store into its own next instruction (the NOP becomes INC AX), and through
        // a divide error into a guest handler (vector 0 set to INT 60h's).
        RunCase{"WrittenThroughCopiesThenAStoreIntoTheNextInstruction",
                long_run({0xBB, 0x34, 0x12, 0x43, 0x89, 0xD9, 0xC6, 0x06, 0x13, 0x10, 0x40, 0x90,
                          0x90}),
                14},
        RunCase{"WrittenThroughCopiesThenADivideError",
                long_run({0xC7, 0x06, 0x00, 0x00, 0x00, 0x20, 0xC7, 0x06, 0x02, 0x00, 0x00, 0x00,
                          0xBB, 0x07, 0x00, 0x43, 0x31, 0xC9, 0xF7, 0xF1, 0x43}),
                17, {0x43, 0xCF}},
        // A run that jumps back to its start loops within itself (CX = 3 to begin with):
        // the registers in host registers from turn to turn, CF carried across the jump
        // back by ADC, a budget that ends after two turns, and a store that reaches the
        // loop's own first byte on its second turn (DI = FFh, then 100h, + F00h), with DI
        // written after it on the first.
        RunCase{"LoopBackToTheRunsStart", {0x43, 0x01, 0xD8, 0xE2, 0xFB, 0x90}, 9},
        RunCase{"LoopCarriesCarryAcrossItsJumpBack", {0x11, 0xD8, 0x49, 0x75, 0xFB, 0x90}, 9},
        RunCase{"LoopWhoseBudgetEndsBetweenTurns", {0x43, 0x01, 0xD8, 0xE2, 0xFB, 0x90}, 7},
        RunCase{"LoopThatStoresIntoItsOwnCodeOnItsSecondTurn",
                {0x88, 0x85, 0x00, 0x0F, 0x47, 0xE2, 0xF9, 0x90}, 6},
        // A big number's multiply loop, its registers in host registers (LODSW, MUL BP, ADD
        // AX, BX, ADC DX, 0, STOSW, MOV BX, DX, LOOP), and a copy loop run downward (STD
        // first, then LODSW, STOSW, LOOP from the second run on).
        RunCase{"MultiplyLoopOverWordsInHostRegisters",
                {0xAD, 0xF7, 0xE5, 0x01, 0xD8, 0x83, 0xD2, 0x00, 0xAB, 0x89, 0xD3, 0xE2, 0xF3,
                 0x90}, 21},
        RunCase{"LodswAndStoswLoopDownward", {0xFD, 0xAD, 0xAB, 0xE2, 0xFC, 0x90}, 10},
        // A divide loop run downward, as a big number is divided from its top word; and one
        // whose first divide (by 0) fails into a handler that clears DF, sets the divisor and
        // jumps back into the loop.
        RunCase{"DivideLoopDownward",
                {0xFD, 0x31, 0xD2, 0xBB, 0x01, 0x80, 0xAD, 0xF7, 0xF3, 0xAB, 0xE2, 0xFA, 0x90},
                15},
        RunCase{"DivideErrorInALoopWhoseHandlerClearsTheDirection",
                {0xC7, 0x06, 0x00, 0x00, 0x00, 0x20, 0xC7, 0x06, 0x02, 0x00, 0x00, 0x00, 0xFD,
                 0xBB, 0x00, 0x00, 0xAD, 0xF7, 0xF3, 0xAB, 0xE2, 0xFA, 0x90},
                22, {0xFC, 0xBB, 0x01, 0x80, 0x83, 0xC4, 0x06, 0xE9, 0x06, 0xF0}},
        // A loop that changes DF between its string instructions (LODSB, STD, LODSB, CLD).
        RunCase{"LoopThatSetsAndClearsTheDirectionStepsEachWay",
                {0xAC, 0xFD, 0xAC, 0xFC, 0xE2, 0xFA, 0x90}, 15},
        // A conditional jump in the middle of a run: not taken, the run goes on; taken, it
        // leaves there, with the copies written before it, and gives back the rest; and a
        // loop that leaves through one (BX from 3008h to 300Bh).
        RunCase{"ConditionalJumpNotTakenRunsOn", {0x39, 0xD8, 0x74, 0x02, 0x41, 0x42, 0x43}, 5},
        RunCase{"ConditionalJumpTakenLeavesTheRunThere",
                long_run({0x43, 0x43, 0x39, 0xC0, 0x74, 0x01, 0x41, 0x42, 0x43}), 14},
        // A loop's conditional jump forward to its last instructions runs them on its taken
        // way and loops (the words at SI: negative, negative, positive, negative), to the
        // end and with a budget that ends right after a turn of the shorter way.
        RunCase{"LoopWhoseConditionalJumpSkipsToItsLastInstructions",
                {0x39, 0xDE, 0x7D, 0x0D, 0x8B, 0x04, 0x83, 0xF8, 0x00, 0x7D, 0x01, 0x47, 0x83,
                 0xC6, 0x02, 0xEB, 0xEF, 0x90}, 34},
        RunCase{"LoopWhoseConditionalJumpSkipsWithABudgetOfThreeTurnsAndAHalf",
                {0x39, 0xDE, 0x7D, 0x0D, 0x8B, 0x04, 0x83, 0xF8, 0x00, 0x7D, 0x01, 0x47, 0x83,
                 0xC6, 0x02, 0xEB, 0xEF, 0x90}, 31},
        RunCase{"LoopLeftThroughAConditionalJumpInItsMiddle",
                {0x43, 0x81, 0xFB, 0x0B, 0x30, 0x74, 0x02, 0xEB, 0xF7, 0x90}, 12},
        // The overflow of SHL and SHR by the host's rule is never seen where the next
        // instruction writes OF without reading it.
        RunCase{"ShlThenCmpsbTakesOverflowFromTheCompare", {0xD1, 0xE2, 0xA6}, 2},
        // A multiply's flags are computed only where they are seen: read through INC, which
        // keeps CF, by JC; and as the run leaves after a store that turns the ADD after it
        // (which would write them all) into a MOV, directly and through DEC, which keeps CF.
        RunCase{"MulThenIncThenJcTakesTheCarryOfTheProduct",
                {0xB8, 0x34, 0x12, 0xBB, 0x00, 0x01, 0xF7, 0xE3, 0x41, 0x72, 0x00}, 5},
        RunCase{"CmpThenMulKeepsTheComparesZeroSignAndParity",
                {0x39, 0xD8, 0xF7, 0xE3, 0x72, 0x00}, 3},
        RunCase{"CmpThenImulOfAByteKeepsTheComparesZeroSignAndParity",
                {0x39, 0xC0, 0xF6, 0xEB, 0x72, 0x00}, 3},
        RunCase{"MulThenAStoreThatTurnsTheNextAddIntoAMove",
                {0xB8, 0x34, 0x12, 0xBB, 0x00, 0x01, 0xF7, 0xE3, 0xC6, 0x06, 0x0D, 0x10, 0x89,
                 0x01, 0xD8}, 5},
        RunCase{"ImulThenDecThenAStoreThatTurnsTheNextAddIntoAMove",
                {0xB8, 0x34, 0x12, 0xF7, 0xE8, 0x4A, 0xC6, 0x06, 0x0B, 0x10, 0x89, 0x01, 0xD8}, 5},
        RunCase{"ShrThenScaswTakesOverflowFromTheScan", {0xD1, 0xEA, 0xAF}, 2},
        RunCase{"ShlInAHandlerThenIretTakesTheFlagsFromTheFrame", {0xCD, 0x60, 0x90}, 4,
                {0xD1, 0xE2, 0xCF}},
        RunCase{"StringsStepByTheDirectionFlag",
                {0xAD, 0xAB, 0xA4, 0xA6, 0xAE, 0xFD, 0xAC, 0xAA}, 8}),
    case_name);
// clang-format on

}  // namespace
}  // namespace tty86::testing

namespace tty86::testing {
namespace {

// A native service that ends the run does so from inside a call of translated code: the
// failure must reach the caller of the run as it does from the interpreter.
TEST(TranslatedInterrupt, ToAnUnprovidedServiceEndsTheRunWithItsLine) {
  Side side(RunCase{"", {0xB4, 0x07, 0xCC}, 2}, 0xF202);
  Translations* t = create_translations(side.m);
  ASSERT_NE(t, nullptr);
  try {
    run_one_translation(side.m, 2);
    ADD_FAILURE() << "the run went on";
  } catch (const GuestFailure& f) {
    EXPECT_STREQ(f.what(), "0000:1003 int 03,07 not implemented\n");
  }
  destroy_translations(t);
}

// A video service called from translated code ends the run when it may have written code that
// was translated: code in either window of video memory (A0000h-BFFFFh), or bytes it wrote
// beyond its reach (colours read into ES:DX). Otherwise the run goes on.
TEST(TranslatedInterrupt, VideoServiceEndsTheRunWhereItMayHaveWrittenCode) {
  struct Case {
    const char* name;
    uint16_t segment, ax;
    unsigned ran;
  };
  for (Case c : {Case{"pixel read, code in low memory", 0x0000, 0x0D00, 3},
                 Case{"colours read into ES:DX", 0x0000, 0x1017, 1},
                 Case{"pixel read, code at A000h", 0xA000, 0x0D00, 1},
                 Case{"pixel read, code at B800h", 0xB800, 0x0D00, 1}}) {
    SCOPED_TRACE(c.name);
    Side side(RunCase{"", {}, 0}, 0xF202);
    const uint8_t code[] = {0xCD, 0x10, 0x43, 0x43};  // INT 10h, INC BX, INC BX
    uint16_t ip = c.segment == 0 ? code_at : 0x0100;
    std::copy(std::begin(code), std::end(code), side.m.mem + uint32_t{c.segment} * 16 + ip);
    load_segment(side.m, CS, c.segment);
    side.m.ip = ip;
    side.m.regs[AX] = c.ax;
    side.m.regs[CX] = 1;
    side.m.regs[DX] = data_at;
    Translations* t = create_translations(side.m);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(run_one_translation(side.m, 3), c.ran);
    destroy_translations(t);
  }
}

}  // namespace
}  // namespace tty86::testing

namespace tty86::testing {
namespace {

// The opcode map names the family that translates each instruction; the translator takes
// exactly those, in every form of their ModRM byte that the map gives the family, after a
// segment override as without one, and after a repeat prefix those the map gives the string
// family. A run holds the rest where the map lets it (runs_within_run()), by a call of the
// interpreter; it ends before the others. The bytes after the ModRM byte are 0 (ENTER of
// nesting level 0).
TEST(TranslatedInstructions, AreThoseTheOpcodeMapGivesAFamily) {
  Side side(RunCase{"", {}, 0}, 0xF202);
  Machine& m = side.m;
  Translations* t = create_translations(m);
  ASSERT_NE(t, nullptr);
  unsigned translated = 0, interpreted = 0;
  for (unsigned op = 0; op < 256; ++op) {
    if (is_prefix(static_cast<uint8_t>(op))) continue;
    for (unsigned next = 0; next < 256; ++next) {
      auto o = static_cast<uint8_t>(op), n = static_cast<uint8_t>(next);
      for (int prefix : {-1, 0x26, 0xF3}) {
        bool by_family =
            family_translates(o, n) && (prefix != 0xF3 || family_translates_repeated(o, n));
        InRun expected = by_family               ? InRun::translated
                         : runs_within_run(o, n) ? InRun::interpreted
                                                 : InRun::not_held;
        translated += expected == InRun::translated;
        interpreted += expected == InRun::interpreted;
        uint8_t* at = m.mem + code_at;
        std::memset(at, 0, 16);
        if (prefix >= 0) *at++ = static_cast<uint8_t>(prefix);
        at[0] = o;
        at[1] = n;
        m.ip = code_at;
        ASSERT_EQ(instruction_in_run(m), expected)
            << std::hex << "opcode " << op << ", next byte " << next << ", prefix " << prefix;
        ASSERT_EQ(instruction_translated(m), expected != InRun::not_held);
      }
    }
  }
  // The map gives most of the instructions a family, and leaves some to the interpreter: a
  // map that gave none, or all, would pass too.
  EXPECT_GT(translated, 2u * 256 * 100);
  EXPECT_GT(interpreted, 256u * 20);
  destroy_translations(t);
}

}  // namespace
}  // namespace tty86::testing

namespace tty86::testing {
namespace {

// The mappings of this process, as /proc/self/maps lists them: permissions and name.
struct Mapping {
  std::string permissions, name;
};
std::vector<Mapping> mappings() {
  std::vector<Mapping> found;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, name;
    fields >> range >> permissions >> offset >> device >> inode;
    std::getline(fields >> std::ws, name);
    found.push_back({permissions, name});
  }
  return found;
}

// Translated code is written through one mapping of the code buffer and run from another: once
// code has been translated, linked and run, no page of the process is writable and executable.
TEST(TranslatedCode, IsNeverInAPageBothWritableAndExecutable) {
  RunCase c{"", {0x40, 0x43, 0xEB, 0xFC}, 0};  // inc ax; inc bx; jmp back
  Side side(c, 0xF202);
  Translations* t = create_translations(side.m);
  ASSERT_NE(t, nullptr);
  // Hot enough to be translated, then linked to itself, then run through the link.
  RunState state = start_run(side.m);
  run_steps(side.m, state, 3000);
  EXPECT_EQ(side.m.ip, code_at);
  EXPECT_GT(side.m.regs[AX], 0x8001 + 900);
  bool runs = false, written = false;
  for (const Mapping& map : mappings()) {
    bool w = map.permissions[1] == 'w', x = map.permissions[2] == 'x';
    EXPECT_FALSE(w && x) << map.permissions << " " << map.name;
    if (map.name.find("tty86-code") == std::string::npos) continue;
    runs = runs || x;
    written = written || w;
  }
  EXPECT_TRUE(runs && written) << "no run view and write view of the code buffer";
  side.m.translations = nullptr;
  destroy_translations(t);
}

}  // namespace
}  // namespace tty86::testing
