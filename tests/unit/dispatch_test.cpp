// The dispatch of opcodes: prefixes and the unimplemented-opcode line.
#include <gtest/gtest.h>

#include <vector>

#include "bios/bios.h"
#include "cpu/chain.h"
#include "cpu/forms.h"
#include "cpu/opcode_map.h"
#include "support/case_names.h"
#include "support/machine_fixture.h"

namespace tty86::testing {
namespace {

using Dispatch = MachineTest;

struct UnimplementedCase {
  const char* name;
  uint16_t cs, ip;
  std::vector<uint8_t> bytes;
  const char* line;
};
void PrintTo(const UnimplementedCase& c, std::ostream* os) { *os << c.name; }

class Unimplemented : public MachineTest,
                      public ::testing::WithParamInterface<UnimplementedCase> {};

TEST_P(Unimplemented, OpcodeEndsTheRunWithItsLine) {
  const UnimplementedCase& c = GetParam();
  load_segment(m, CS, c.cs);
  m.ip = c.ip;
  code(c.bytes);
  EXPECT_EQ(failure_of_step(), c.line);
}

INSTANTIATE_TEST_SUITE_P(Lines, Unimplemented,
                         ::testing::Values(UnimplementedCase{"Opcode0Fh",
                                                             0,
                                                             0x7C00,
                                                             {0x0F, 0x01, 0x02},
                                                             "0000:7c00 0f0102 not implemented\n"},
                                           UnimplementedCase{"AfterASegmentPrefix",
                                                             0,
                                                             0x7C00,
                                                             {0x26, 0x0F, 0x05, 0x06},
                                                             "0000:7c01 0f0506 not implemented\n"},
                                           UnimplementedCase{"Opcode9BhInAnotherCodeSegment",
                                                             0x1234,
                                                             0x0100,
                                                             {0x9B, 0xAB, 0xCD},
                                                             "1234:0100 9babcd not implemented\n"},
                                           UnimplementedCase{"AfterARepeatAndASegmentPrefix",
                                                             0,
                                                             0x7C00,
                                                             {0xF3, 0x2E, 0xD6, 0xFF, 0x00},
                                                             "0000:7c02 d6ff00 not implemented\n"},
                                           // BOUND has no register form: no bounds to read.
                                           UnimplementedCase{"BoundWithARegisterOperand",
                                                             0,
                                                             0x7C00,
                                                             {0x62, 0xC3, 0x00},
                                                             "0000:7c00 62c300 not implemented\n"}),
                         case_name);

// The two-byte table of the run loop is filled when the program starts, from the rows of the
// families. An opcode whose family was left out would still run, through its generic handler,
// and so the same step for every ModRM byte.
TEST(ChainedSteps, OpcodesWithFormsHaveAStepForEachForm) {
  for (unsigned opcode = 0; opcode < 256; ++opcode) {
    if (!has_forms(static_cast<uint8_t>(opcode))) continue;
    auto step = [opcode](unsigned modrm) { return chained_steps[opcode | modrm << 8]; };
    EXPECT_NE(step(0x00), step(0x01)) << "opcode " << std::hex << opcode;  // [bx+si], [bx+di]
    EXPECT_NE(step(0xC0), step(0xC1)) << "opcode " << std::hex << opcode;  // register 0, 1
    EXPECT_NE(step(0x06), step(0x46)) << "opcode " << std::hex << opcode;  // direct, [bp+d8]
  }
}

// How control leaves an instruction, as the chain, the run loop and a straight run of code
// see it. `reg` is the reg field of the ModRM byte where it matters, any for -1: the answers
// must then be the same whatever byte follows the opcode.
struct FlowCase {
  const char* name;
  uint8_t first, last;  // opcodes
  int reg;
  StepEnd step;
  Transfers transfer;
  bool ends_run;
  bool reruns;
};
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

constexpr auto plain_end = StepEnd::plain;
constexpr auto never = Transfers::never;
const FlowCase flow_cases[] = {
    {"JccBranch", 0x70, 0x7F, -1, plain_end, Transfers::when_taken, true, false},
    {"LoopAndJcxzBranch", 0xE0, 0xE3, -1, plain_end, Transfers::when_taken, true, false},
    {"CallFarJumps", 0x9A, 0x9A, -1, plain_end, Transfers::always, true, false},
    {"RetNearJumps", 0xC2, 0xC3, -1, plain_end, Transfers::always, true, false},
    {"RetFarJumps", 0xCA, 0xCB, -1, plain_end, Transfers::always, true, false},
    {"CallAndJmpJump", 0xE8, 0xEB, -1, plain_end, Transfers::always, true, false},
    {"CallNearThroughRmJumps", 0xFF, 0xFF, 2, plain_end, Transfers::always, true, false},
    {"CallFarThroughRmJumps", 0xFF, 0xFF, 3, plain_end, Transfers::always, true, false},
    {"JmpNearThroughRmJumps", 0xFF, 0xFF, 4, plain_end, Transfers::always, true, false},
    {"JmpFarThroughRmJumps", 0xFF, 0xFF, 5, plain_end, Transfers::always, true, false},
    {"IretJumpsAndMaySetIf", 0xCF, 0xCF, -1, StepEnd::may_enable_interrupts, Transfers::always,
     true, false},
    {"StiMaySetIf", 0xFB, 0xFB, -1, StepEnd::may_enable_interrupts, never, true, false},
    {"PopfMaySetIf", 0x9D, 0x9D, -1, StepEnd::may_enable_interrupts, never, true, false},
    {"HltHalts", 0xF4, 0xF4, -1, StepEnd::halt, never, true, false},
    {"IntInt3AndIntoInterrupt", 0xCC, 0xCE, -1, plain_end, never, true, false},
    {"PopSsHoldsRequestsOff", 0x17, 0x17, -1, plain_end, never, true, false},
    {"MovSsHoldsRequestsOff", 0x8E, 0x8E, 2, plain_end, never, true, false},
    {"MovSsByItsOtherRegFieldHoldsRequestsOff", 0x8E, 0x8E, 6, plain_end, never, true, false},
    {"MovCsLoadsTheCodeSegment", 0x8E, 0x8E, 1, plain_end, never, true, false},
    {"MovCsByItsOtherRegFieldLoadsTheCodeSegment", 0x8E, 0x8E, 5, plain_end, never, true, false},
    {"BoundRerunsAfterItsInterrupt", 0x62, 0x62, -1, plain_end, never, false, true},
    // Must not end a run: their neighbours or other reg fields do.
    {"MovDsRunsOn", 0x8E, 0x8E, 3, plain_end, never, false, false},
    {"MovEsRunsOn", 0x8E, 0x8E, 0, plain_end, never, false, false},
    {"MovRmRegRunsOn", 0x89, 0x89, 2, plain_end, never, false, false},
    {"IncThroughRmRunsOn", 0xFF, 0xFF, 0, plain_end, never, false, false},
    {"PushThroughRmRunsOn", 0xFF, 0xFF, 6, plain_end, never, false, false},
    {"PopDsRunsOn", 0x1F, 0x1F, -1, plain_end, never, false, false},
    {"PushfRunsOn", 0x9C, 0x9C, -1, plain_end, never, false, false},
    {"SahfRunsOn", 0x9E, 0x9E, -1, plain_end, never, false, false},
    {"CliRunsOn", 0xFA, 0xFA, -1, plain_end, never, false, false},
    {"CldRunsOn", 0xFC, 0xFC, -1, plain_end, never, false, false},
    {"DivRunsOn", 0xF7, 0xF7, 6, plain_end, never, false, false},
    {"LdsRunsOn", 0xC5, 0xC5, -1, plain_end, never, false, false},
    {"LeaveRunsOn", 0xC9, 0xC9, -1, plain_end, never, false, false},
};

class ControlFlow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(ControlFlow, OfEachInstructionIsAsItsRowSays) {
  const FlowCase& c = GetParam();
  for (unsigned op = c.first; op <= c.last; ++op) {
    for (unsigned next = 0; next < 256; ++next) {
      if (c.reg >= 0 && static_cast<int>((next >> 3) & 7) != c.reg) continue;
      auto o = static_cast<uint8_t>(op), n = static_cast<uint8_t>(next);
      SCOPED_TRACE(::testing::Message() << std::hex << "opcode " << op << " next " << next);
      EXPECT_EQ(step_end(o), c.step);
      EXPECT_EQ(transfers_control(o, n), c.transfer);
      EXPECT_EQ(ends_straight_run(o, n), c.ends_run);
      EXPECT_EQ(reruns_after_interrupt(o), c.reruns);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ControlFlow, ::testing::ValuesIn(flow_cases), case_name);

// Every instruction the cases above do not name runs on, like an ADD.
TEST(ControlFlowOfTheRest, RunsOn) {
  for (unsigned op = 0; op < 256; ++op) {
    for (unsigned reg = 0; reg < 8; ++reg) {
      bool named = false;
      for (const FlowCase& c : flow_cases) {
        named |= op >= c.first && op <= c.last && (c.reg < 0 || c.reg == static_cast<int>(reg));
      }
      if (named) continue;
      auto o = static_cast<uint8_t>(op), n = static_cast<uint8_t>(0xC0 | reg << 3);
      SCOPED_TRACE(::testing::Message() << std::hex << "opcode " << op << " reg " << reg);
      EXPECT_EQ(step_end(o), StepEnd::plain);
      EXPECT_EQ(transfers_control(o, n), Transfers::never);
      EXPECT_FALSE(ends_straight_run(o, n));
      EXPECT_FALSE(reruns_after_interrupt(o));
    }
  }
}

TEST_F(Dispatch, EveryUnprovidedOpcodeEndsTheRun) {
  const uint8_t opcodes[] = {0x0F, 0x27, 0x2F, 0x37, 0x3F, 0x63, 0x64, 0x65, 0x66,
                             0x67, 0x82, 0x9B, 0xD4, 0xD5, 0xD6, 0xF0, 0xF1};
  for (uint8_t op : opcodes) {
    m.ip = 0x7C00;
    code({op, 0x00, 0x00});
    char expected[64];
    std::snprintf(expected, sizeof expected, "0000:7c00 %02x0000 not implemented\n", op);
    EXPECT_EQ(failure_of_step(), expected) << std::hex << int{op};
  }
}

// instruction_provided(), which the debugger's disassembly marks by, says of every opcode and
// reg field exactly what running it shows: the unimplemented-opcode line or not.
TEST_F(Dispatch, InstructionProvidedAgreesWithWhatRunningShows) {
  for (unsigned op = 0; op < 256; ++op) {
    if (op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E || op == 0xF2 || op == 0xF3) {
      continue;  // a prefix: the byte after it is the instruction
    }
    for (unsigned reg = 0; reg < 8; ++reg) {
      init_machine(m, &host);
      uint8_t modrm = static_cast<uint8_t>(0xC0 | reg << 3);
      code({static_cast<uint8_t>(op), modrm, 0x00, 0x00, 0x00, 0x00});
      bool unimplemented = false;
      try {
        step();
      } catch (const GuestFailure& f) {
        std::string line = f.what();
        unimplemented = line.find(" int ") == std::string::npos &&
                        line.find(" not implemented") != std::string::npos;
      }
      EXPECT_EQ(instruction_provided(static_cast<uint8_t>(op), modrm), !unimplemented)
          << std::hex << "opcode " << op << " reg " << reg;
    }
  }
}

TEST_F(Dispatch, LongRunOfPrefixesIsGatheredWithoutNesting) {
  // Far more prefixes than nested calls would survive on the host stack.
  const uint32_t start = 0x10000;
  load_segment(m, CS, 0x1000);
  m.ip = 0;
  const unsigned count = 60000;
  for (unsigned i = 0; i < count; ++i)
    m.mem[start + i] = (i % 3 == 0) ? 0xF3 : (i % 3 == 1) ? 0x26 : 0x2E;
  m.mem[start + count] = 0x0F;
  EXPECT_EQ(failure_of_step(), "1000:ea60 0f0000 not implemented\n");
}

TEST_F(Dispatch, SegmentOfNothingButPrefixesEndsTheStepWhereItBegan) {
  load_segment(m, CS, 0x2000);
  m.ip = 0x0010;
  std::memset(m.mem + 0x20000, 0x26, 0x10000);
  step();
  EXPECT_EQ(m.ip, 0x0010);
}

}  // namespace
}  // namespace tty86::testing
