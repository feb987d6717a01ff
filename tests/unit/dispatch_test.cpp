// The dispatch of opcodes: prefixes and the unimplemented-opcode line.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/chain.h"
#include "cpu/forms.h"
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
