// Arithmetic and logic: ADD OR ADC SBB AND SUB XOR CMP in their six forms and the immediate
// group, TEST, INC, DEC, NOT, NEG, CBW and CWD.
#include "cpu/flags.h"
#include "cpu/handlers.h"
#include "cpu/operands.h"

namespace tty86 {

namespace {

template <AluOp op, class T>
void alu_apply(Machine& m, const Operand& dest, const Operand& src) {
  T r = alu<op, T>(m, read_as<T>(dest), read_as<T>(src));
  if (stores_result(op)) write_as<T>(dest, r);
}

template <class T>
void alu_by_reg_field(Machine& m, unsigned reg, const Operand& dest, const Operand& src) {
  switch (reg) {
    case 0: alu_apply<AluOp::Add, T>(m, dest, src); break;
    case 1: alu_apply<AluOp::Or, T>(m, dest, src); break;
    case 2: alu_apply<AluOp::Adc, T>(m, dest, src); break;
    case 3: alu_apply<AluOp::Sbb, T>(m, dest, src); break;
    case 4: alu_apply<AluOp::And, T>(m, dest, src); break;
    case 5: alu_apply<AluOp::Sub, T>(m, dest, src); break;
    case 6: alu_apply<AluOp::Xor, T>(m, dest, src); break;
    default: alu_apply<AluOp::Cmp, T>(m, dest, src); break;
  }
}

}  // namespace

template <AluOp op>
void alu_forms(Machine& m, uint8_t, SegReg* segment_override) {
  uint8_t opcode = code_byte(m, 0);
  OperandPair p = decode_alu_operands(m, opcode, segment_override);
  advance_ip(m, p.length);
  if (opcode & 1) {
    alu_apply<op, uint16_t>(m, p.dest, p.src);
  } else {
    alu_apply<op, uint8_t>(m, p.dest, p.src);
  }
}

template void alu_forms<AluOp::Add>(Machine&, uint8_t, SegReg*);
template void alu_forms<AluOp::Or>(Machine&, uint8_t, SegReg*);
template void alu_forms<AluOp::Adc>(Machine&, uint8_t, SegReg*);
template void alu_forms<AluOp::Sbb>(Machine&, uint8_t, SegReg*);
template void alu_forms<AluOp::And>(Machine&, uint8_t, SegReg*);
template void alu_forms<AluOp::Sub>(Machine&, uint8_t, SegReg*);
template void alu_forms<AluOp::Xor>(Machine&, uint8_t, SegReg*);
template void alu_forms<AluOp::Cmp>(Machine&, uint8_t, SegReg*);

// 80h r/m8, imm8; 81h r/m16, imm16; 83h r/m16, imm8 sign-extended. The immediate is read as a
// memory operand at its own place in CS, right after the displacement.
void alu_immediate_group(Machine& m, uint8_t, SegReg* segment_override) {
  uint8_t opcode = code_byte(m, 0);
  bool is_word = opcode & 1;
  ModRM d = decode_modrm(m, is_word, segment_override);
  Operand imm = memory_operand(kind_direct, &m.seg[CS], static_cast<uint16_t>(m.ip + d.length),
                               opcode == 0x81);
  advance_ip(m, d.length + (opcode == 0x81 ? 2 : 1));
  if (!is_word) {
    alu_by_reg_field<uint8_t>(m, d.reg, d.rm, imm);
  } else if (opcode == 0x81) {
    alu_by_reg_field<uint16_t>(m, d.reg, d.rm, imm);
  } else {
    uint16_t extended = static_cast<uint16_t>(static_cast<int8_t>(read_operand(m, imm)));
    alu_by_reg_field<uint16_t>(m, d.reg, d.rm, immediate_operand(extended, true));
  }
}

void test_rm_reg(Machine& m, uint8_t, SegReg* segment_override) {
  bool is_word = code_byte(m, 0) & 1;
  OperandPair p = decode_modrm(m, is_word, segment_override, false);
  advance_ip(m, p.length);
  if (is_word) {
    alu<AluOp::And, uint16_t>(m, read_as<uint16_t>(p.dest), read_as<uint16_t>(p.src));
  } else {
    alu<AluOp::And, uint8_t>(m, read_as<uint8_t>(p.dest), read_as<uint8_t>(p.src));
  }
}

void test_accumulator(Machine& m, uint8_t, SegReg*) {
  if (code_byte(m, 0) & 1) {
    uint16_t imm = code_word(m, 1);
    advance_ip(m, 3);
    alu<AluOp::And, uint16_t>(m, m.regs[AX], imm);
  } else {
    uint8_t imm = code_byte(m, 1);
    advance_ip(m, 2);
    alu<AluOp::And, uint8_t>(m, byte_reg(m, AL), imm);
  }
}

template <class T>
void test_immediate(Machine& m, const Operand& op, T imm) {
  alu<AluOp::And, T>(m, read_as<T>(op), imm);
}
template void test_immediate<uint8_t>(Machine&, const Operand&, uint8_t);
template void test_immediate<uint16_t>(Machine&, const Operand&, uint16_t);

// INC and DEC leave CF alone.
template <class T>
void inc_dec(Machine& m, const Operand& op, bool decrement) {
  int32_t v = signed_of<T>(read_as<T>(op)) + (decrement ? -1 : 1);
  set_logic_flags<T>(m, v);
  write_as<T>(op, static_cast<T>(v));
}
template void inc_dec<uint8_t>(Machine&, const Operand&, bool);
template void inc_dec<uint16_t>(Machine&, const Operand&, bool);

void inc_r16(Machine& m, uint8_t, SegReg*) {
  unsigned r = code_byte(m, 0) & 7;
  advance_ip(m, 1);
  inc_dec<uint16_t>(m, register_operand(m, r, true), false);
}

void dec_r16(Machine& m, uint8_t, SegReg*) {
  unsigned r = code_byte(m, 0) & 7;
  advance_ip(m, 1);
  inc_dec<uint16_t>(m, register_operand(m, r, true), true);
}

// NOT changes no flag; NEG is 0 - dest, with CF = 1 unless dest was 0.
template <class T>
void not_neg(Machine& m, const Operand& op, bool negate) {
  T u = read_as<T>(op);
  if (!negate) {
    write_as<T>(op, static_cast<T>(~u));
    return;
  }
  int32_t v = -signed_of<T>(u);
  m.CF = u != 0;
  set_logic_flags<T>(m, v);
  write_as<T>(op, static_cast<T>(v));
}
template void not_neg<uint8_t>(Machine&, const Operand&, bool);
template void not_neg<uint16_t>(Machine&, const Operand&, bool);

void cbw(Machine& m, uint8_t, SegReg*) {
  advance_ip(m, 1);
  m.regs[AX] = static_cast<uint16_t>(static_cast<int8_t>(byte_reg(m, AL)));
}

void cwd(Machine& m, uint8_t, SegReg*) {
  advance_ip(m, 1);
  m.regs[DX] = (m.regs[AX] & 0x8000) ? 0xFFFF : 0x0000;
}

}  // namespace tty86
