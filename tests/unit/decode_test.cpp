// ModRM decoding, operand access and the two-operand ALU form.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/operands.h"
#include "support/case_names.h"
#include "support/machine_fixture.h"

namespace tty86::testing {
namespace {

struct ModrmCase {
  const char* name;
  std::vector<uint8_t> bytes;  // opcode, ModRM, displacement
  uint16_t offset;
  Seg segment;
  uint8_t length;
};
void PrintTo(const ModrmCase& c, std::ostream* os) { *os << c.name; }

// BX = 1000h, SI = 0200h, DI = 0030h, BP = 0050h for every case.
const ModrmCase modrm_cases[] = {
    {"BxSi", {0x8B, 0x00}, 0x1200, DS, 2},
    {"BxDi", {0x8B, 0x01}, 0x1030, DS, 2},
    {"BpSi", {0x8B, 0x02}, 0x0250, SS, 2},
    {"BpDi", {0x8B, 0x03}, 0x0080, SS, 2},
    {"Si", {0x8B, 0x04}, 0x0200, DS, 2},
    {"Di", {0x8B, 0x05}, 0x0030, DS, 2},
    {"Direct", {0x8B, 0x06, 0x34, 0x12}, 0x1234, DS, 4},
    {"Bx", {0x8B, 0x07}, 0x1000, DS, 2},
    {"BxSiD8Negative", {0x8B, 0x40, 0xFF}, 0x11FF, DS, 3},
    {"BpD8WrapsBelowZero", {0x8B, 0x46, 0x80}, 0xFFD0, SS, 3},
    {"DiD8", {0x8B, 0x45, 0x10}, 0x0040, DS, 3},
    {"BpD16WrapsAbove", {0x8B, 0x86, 0xF0, 0xFF}, 0x0040, SS, 4},
    {"BxD16", {0x8B, 0x87, 0x00, 0x20}, 0x3000, DS, 4},
    {"BpDiD16", {0x8B, 0x83, 0x01, 0x00}, 0x0081, SS, 4},
};

class ModrmForms : public MachineTest, public ::testing::WithParamInterface<ModrmCase> {};

TEST_P(ModrmForms, GiveMemoryAtOffsetInSegmentAndLength) {
  const ModrmCase& c = GetParam();
  m.regs[BX] = 0x1000;
  m.regs[SI] = 0x0200;
  m.regs[DI] = 0x0030;
  m.regs[BP] = 0x0050;
  code(c.bytes);
  ModRM d = decode_modrm(m, true, nullptr);
  EXPECT_EQ(d.rm.value, c.offset);
  EXPECT_EQ(d.rm.segment, &m.seg[c.segment]);
  EXPECT_EQ(d.rm.at, m.seg[c.segment].base + c.offset);
  EXPECT_EQ(d.length, c.length);
  EXPECT_EQ(d.reg, 0);
}

INSTANTIATE_TEST_SUITE_P(AllForms, ModrmForms, ::testing::ValuesIn(modrm_cases), case_name);

TEST_F(MachineTest, BpBasedFormWithSsTakesTheOverrideInstead) {
  m.regs[BP] = 0x0010;
  code({0x8B, 0x46, 0x00});
  ModRM d = decode_modrm(m, true, &m.seg[ES]);
  EXPECT_EQ(d.rm.segment, &m.seg[ES]);
  EXPECT_EQ(d.rm.value, 0x0010);
}

TEST_F(MachineTest, RegisterFormNamesWordOrByteRegister) {
  code({0x8B, 0xC3});
  ModRM word = decode_modrm(m, true, nullptr);
  EXPECT_EQ(word.rm.value, BX);
  EXPECT_EQ(word.rm.segment, nullptr);
  EXPECT_EQ(word.length, 2);
  m.regs[BX] = 0x1234;
  m.regs[DI] = 0x5678;
  EXPECT_EQ(read_operand(m, word.rm), 0x1234);  // C3: BX for a word
  ModRM byte = decode_modrm(m, false, nullptr);
  EXPECT_EQ(read_operand(m, byte.rm), 0x34);  // C3: BL for a byte

  code({0x8B, 0xE7});
  m.regs[BX] = 0xAB00;
  EXPECT_EQ(read_operand(m, decode_modrm(m, true, nullptr).rm), 0x5678);  // E7: DI
  EXPECT_EQ(read_operand(m, decode_modrm(m, false, nullptr).rm), 0xAB);   // E7: BH
}

TEST_F(MachineTest, TwoOperandFormSwapsRolesByDirection) {
  code({0x89, 0xD8});  // mod 11, reg BX, rm AX
  OperandPair to_rm = decode_modrm(m, true, nullptr, false);
  EXPECT_EQ(to_rm.dest.value, AX);
  EXPECT_EQ(to_rm.src.value, BX);
  OperandPair to_reg = decode_modrm(m, true, nullptr, true);
  EXPECT_EQ(to_reg.dest.value, BX);
  EXPECT_EQ(to_reg.src.value, AX);
}

TEST_F(MachineTest, AluAccumulatorFormsTakeAnImmediate) {
  code({0x05, 0x34, 0x12});
  OperandPair w = decode_alu_operands(m, 0x05, nullptr);
  write_operand(m, w.dest, 0xBEEF);
  EXPECT_EQ(m.regs[AX], 0xBEEF);
  EXPECT_EQ(read_operand(m, w.src), 0x1234);
  EXPECT_EQ(w.length, 3);
  OperandPair b = decode_alu_operands(m, 0x04, nullptr);
  EXPECT_EQ(read_operand(m, b.src), 0x34);
  EXPECT_EQ(b.length, 2);
  write_operand(m, b.src, 0x99);  // an immediate stores nothing
  EXPECT_EQ(read_operand(m, b.src), 0x34);

  code({0x02, 0x07});  // ADD AL, [BX]: reg is the destination
  m.regs[BX] = 0x0040;
  m.mem[0x0040] = 0x5A;
  OperandPair r = decode_alu_operands(m, 0x02, nullptr);
  EXPECT_EQ(read_operand(m, r.src), 0x5A);
  write_operand(m, r.dest, 0x77);
  EXPECT_EQ(m.regs[AX], 0xBE77);
  EXPECT_EQ(m.mem[0x0040], 0x5A);
}

TEST_F(MachineTest, WordOperandAtOffsetFFFFTakesTheNextLinearByte) {
  load_segment(m, DS, 0x1000);
  Operand op = memory_operand(&m.seg[DS], 0xFFFF, true);
  write_operand(m, op, 0xA1B2);
  EXPECT_EQ(m.mem[0x1FFFF], 0xB2);
  EXPECT_EQ(m.mem[0x20000], 0xA1);
  EXPECT_EQ(m.mem[0x10000], 0x00);
  EXPECT_EQ(read_operand(m, op), 0xA1B2);
}

TEST_F(MachineTest, FarPointerLoadsSegmentFromItsOwnSegmentsBytes) {
  load_segment(m, DS, 0x0100);
  put(0x1000 + 0x20, {0x78, 0x56, 0x34, 0x12});
  Operand op = memory_operand(&m.seg[DS], 0x20, true);
  EXPECT_EQ(read_far_pointer(m, op, DS), 0x5678);
  EXPECT_EQ(m.seg[DS].selector, 0x1234);
  EXPECT_EQ(m.seg[DS].base, m.mem + 0x12340);

  m.regs[BX] = 0x4321;
  EXPECT_EQ(read_far_pointer(m, register_operand(m, BX, true), ES), 0x4321);
  EXPECT_EQ(m.seg[ES].selector, 0);
}

TEST_F(MachineTest, InstructionAtFFFFTakesItsBytesPastTheWindow) {
  load_segment(m, CS, 0x2000);
  m.ip = 0xFFFF;
  m.mem[0x2FFFF] = 0x8B;
  m.mem[0x30000] = 0x06;
  m.mem[0x30001] = 0x34;
  m.mem[0x30002] = 0x12;
  ModRM d = decode_modrm(m, true, nullptr);
  EXPECT_EQ(d.rm.value, 0x1234);
  EXPECT_EQ(d.length, 4);
}

}  // namespace
}  // namespace tty86::testing
