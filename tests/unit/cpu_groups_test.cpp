// The unassigned reg fields of the group opcodes F6h, F7h, FEh and FFh, and opcode 82h, end the
// run with the unimplemented-opcode line: CS, the offset of the opcode after any prefixes, the
// opcode, the ModRM byte and the byte after it. Nothing of the instruction takes effect.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "support/case_names.h"
#include "support/machine_fixture.h"

namespace tty86::testing {
namespace {

struct GroupLineCase {
  const char* name;
  uint16_t cs, ip;
  std::vector<uint8_t> code;
  const char* line;
};
void PrintTo(const GroupLineCase& c, std::ostream* os) { *os << c.name; }

const GroupLineCase group_line_cases[] = {
    {"F6RegOne", 0x1234, 0x0100, {0xF6, 0xC8, 0x12}, "1234:0100 f6c812 not implemented\n"},
    {"F7RegOneWithDisplacement",
     0x0000,
     0x7C00,
     {0xF7, 0x4F, 0x05},
     "0000:7c00 f74f05 not implemented\n"},
    {"FeRegTwo", 0x0000, 0x7C00, {0xFE, 0x17, 0x99}, "0000:7c00 fe1799 not implemented\n"},
    {"FeRegThree", 0x0000, 0x7C00, {0xFE, 0x1F, 0x99}, "0000:7c00 fe1f99 not implemented\n"},
    {"FeRegFour", 0x0000, 0x7C00, {0xFE, 0x27, 0x99}, "0000:7c00 fe2799 not implemented\n"},
    {"FeRegFive", 0x0000, 0x7C00, {0xFE, 0x2F, 0x99}, "0000:7c00 fe2f99 not implemented\n"},
    {"FeRegSix", 0x0000, 0x7C00, {0xFE, 0x37, 0x99}, "0000:7c00 fe3799 not implemented\n"},
    {"FeRegSeven", 0x0000, 0x7C00, {0xFE, 0x3F, 0x99}, "0000:7c00 fe3f99 not implemented\n"},
    {"FfRegSeven", 0x0000, 0x7C00, {0xFF, 0x3F, 0x44}, "0000:7c00 ff3f44 not implemented\n"},
    {"FfRegSevenRegisterForm",
     0xABCD,
     0x0010,
     {0xFF, 0xF8, 0x00},
     "abcd:0010 fff800 not implemented\n"},
    {"Opcode82", 0x0000, 0x7C00, {0x82, 0xC0, 0x01}, "0000:7c00 82c001 not implemented\n"},
    {"AfterPrefixesShowsTheOpcodeOffset",
     0x0000,
     0x7C00,
     {0x26, 0xF3, 0xFE, 0x3F, 0x01},
     "0000:7c02 fe3f01 not implemented\n"},
    {"AtOffsetFFFFhShowsTheBytesPastTheSegment",
     0x1000,
     0xFFFF,
     {0xF7, 0x0F, 0x33},
     "1000:ffff f70f33 not implemented\n"},
};

class GroupLine : public MachineTest, public ::testing::WithParamInterface<GroupLineCase> {};

TEST_P(GroupLine, EndsTheRunWithTheLineAndNoEffect) {
  const GroupLineCase& c = GetParam();
  load_segment(m, CS, c.cs);
  m.ip = c.ip;
  m.regs[AX] = 0x1111;
  m.regs[BX] = 0x0010;
  m.regs[SP] = 0x0200;
  m.regs[DI] = 0x0020;
  code(c.code);
  std::vector<uint8_t> memory(m.mem, m.mem + memory_size);
  uint16_t regs[8];
  std::memcpy(regs, m.regs, sizeof regs);
  uint16_t flags = pack_flags(m);
  EXPECT_EQ(failure_of_step(), c.line);
  EXPECT_EQ(std::memcmp(m.regs, regs, sizeof regs), 0);
  EXPECT_EQ(pack_flags(m), flags);
  EXPECT_EQ(m.seg[CS].selector, c.cs);
  EXPECT_TRUE(std::memcmp(m.mem, memory.data(), memory_size) == 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, GroupLine, ::testing::ValuesIn(group_line_cases), case_name);

}  // namespace
}  // namespace tty86::testing
