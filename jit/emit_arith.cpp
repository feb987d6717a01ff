// Arithmetic and logic in host code: the host's own ADD, OR, ADC, SBB, AND, SUB, XOR, CMP,
// TEST, INC, DEC, NOT and NEG set CF, PF, ZF, SF and OF exactly as the guest's do (AF, which
// the guest never computes, is not kept), so the result flags stay in the host's flags.
#include "cpu/flags.h"
#include "cpu/opcode_map.h"
#include "jit/emitter.h"

namespace tty86::jit {

namespace {

void host_alu(Emitter& e, AluOp op, const Xbyak::Operand& dest, const Xbyak::Operand& src) {
  switch (op) {
    case AluOp::Add: e.add(dest, src); break;
    case AluOp::Or: e.or_(dest, src); break;
    case AluOp::Adc: e.adc(dest, src); break;
    case AluOp::Sbb: e.sbb(dest, src); break;
    case AluOp::And: e.and_(dest, src); break;
    case AluOp::Sub: e.sub(dest, src); break;
    case AluOp::Xor: e.xor_(dest, src); break;
    case AluOp::Cmp: e.cmp(dest, src); break;
  }
}

void host_alu(Emitter& e, AluOp op, const Xbyak::Operand& dest, uint32_t imm) {
  switch (op) {
    case AluOp::Add: e.add(dest, imm); break;
    case AluOp::Or: e.or_(dest, imm); break;
    case AluOp::Adc: e.adc(dest, imm); break;
    case AluOp::Sbb: e.sbb(dest, imm); break;
    case AluOp::And: e.and_(dest, imm); break;
    case AluOp::Sub: e.sub(dest, imm); break;
    case AluOp::Xor: e.xor_(dest, imm); break;
    case AluOp::Cmp: e.cmp(dest, imm); break;
  }
}

bool reads_carry(AluOp op) { return op == AluOp::Adc || op == AluOp::Sbb; }

// 00h-3Dh: bit 0 the width, bit 1 the direction, bit 2 the accumulator with an immediate.
void alu_row(Emitter& e, Decoded& d) {
  auto op = static_cast<AluOp>(d.opcode >> 3);
  bool is_word = d.opcode & 1;
  if (reads_carry(op)) e.flags_to_host();
  if (d.opcode & 4) {
    uint32_t imm = is_word ? d.word_at(d.operands_end) : d.byte_at(d.operands_end);
    uint32_t value = Emitter::immediate(imm, is_word);
    if (stores_result(op)) {
      e.to_register(AX, is_word, [&](const Xbyak::Operand& dest) { host_alu(e, op, dest, value); });
    } else {
      e.with_register(AX, is_word, [&](const Xbyak::Operand& o) { host_alu(e, op, o, value); });
    }
    e.flags_set();
    return;
  }
  Emitter::Place rm = e.rm_place();
  Xbyak::Reg a = Emitter::acc(is_word);
  if (d.opcode & 2) {
    Xbyak::Reg src = a;
    if (rm.memory) {
      e.load_place(a, rm, is_word);
    } else {
      src = e.source_reg(d.rm, is_word, a);
    }
    if (stores_result(op)) {
      e.to_register(d.reg, is_word,
                    [&](const Xbyak::Operand& dest) { host_alu(e, op, dest, src); });
    } else {
      e.with_register(d.reg, is_word, [&](const Xbyak::Operand& o) { host_alu(e, op, o, src); });
    }
    e.flags_set();
    return;
  }
  Xbyak::Reg src = e.source_reg(d.reg, is_word, a);
  if (stores_result(op)) {
    e.to_place(rm, is_word, [&](const Xbyak::Operand& dest) { host_alu(e, op, dest, src); });
  } else {
    e.with_place(rm, is_word, [&](const Xbyak::Operand& o) { host_alu(e, op, o, src); });
  }
  e.flags_set();
  if (stores_result(op)) e.check_place(rm, is_word);
}

// 80h r/m8, imm8; 81h r/m16, imm16; 83h r/m16, imm8 sign-extended.
void alu_immediate(Emitter& e, Decoded& d) {
  auto op = static_cast<AluOp>(d.reg);
  bool is_word = d.opcode != 0x80;
  uint32_t imm;
  if (d.opcode == 0x81) {
    imm = d.word_at(d.operands_end);
  } else if (d.opcode == 0x83) {
    imm = static_cast<uint16_t>(static_cast<int8_t>(d.byte_at(d.operands_end)));
  } else {
    imm = d.byte_at(d.operands_end);
  }
  if (reads_carry(op)) e.flags_to_host();
  Emitter::Place rm = e.rm_place();
  uint32_t value = Emitter::immediate(imm, is_word);
  if (stores_result(op)) {
    e.to_place(rm, is_word, [&](const Xbyak::Operand& dest) { host_alu(e, op, dest, value); });
  } else {
    e.with_place(rm, is_word, [&](const Xbyak::Operand& o) { host_alu(e, op, o, value); });
  }
  e.flags_set();
  if (stores_result(op)) e.check_place(rm, is_word);
}

// INC and DEC leave CF as it was: the host's do too, so CF must be in the host's flags first,
// unless no CF after them is seen.
void carry_for_inc_dec(Emitter& e) {
  if ((e.insn->flags_unseen & flag_bit::CF) == 0) e.flags_to_host();
}

void inc_dec(Emitter& e, const Xbyak::Operand& at, bool decrement) {
  if (decrement) {
    e.dec(at);
  } else {
    e.inc(at);
  }
  e.flags_set();
}

Emitted group_f6_f7(Emitter& e, Decoded& d) {
  bool is_word = d.opcode & 1;
  if (d.reg == 0) {
    uint32_t imm = is_word ? d.word_at(d.operands_end) : d.byte_at(d.operands_end);
    Emitter::Place rm = e.rm_place();
    uint32_t value = Emitter::immediate(imm, is_word);
    e.with_place(rm, is_word, [&](const Xbyak::Operand& o) { e.test(o, value); });
    e.flags_set();
    return Emitted::goes_on;
  }
  // NOT or NEG: the others of the group are the interpreter's.
  Emitter::Place rm = e.rm_place();
  if (d.reg == 2) {
    e.to_place(rm, is_word, [&](const Xbyak::Operand& dest) { e.not_(dest); });
  } else {
    e.to_place(rm, is_word, [&](const Xbyak::Operand& dest) { e.neg(dest); });
    e.flags_set();
  }
  e.check_place(rm, is_word);
  return Emitted::goes_on;
}

}  // namespace

Emitted emit_arith(Emitter& e, Decoded& d) {
  uint8_t op = d.opcode;
  if (op < 0x40 && (op & 7) < 6) {
    alu_row(e, d);
    return Emitted::goes_on;
  }
  if (op >= 0x40 && op <= 0x4F) {
    carry_for_inc_dec(e);
    e.to_register(op & 7, true, [&](const Xbyak::Operand& dest) { inc_dec(e, dest, op >= 0x48); });
    return Emitted::goes_on;
  }
  switch (op) {
    case 0x80:
    case 0x81:
    case 0x83: alu_immediate(e, d); return Emitted::goes_on;
    case 0x84:
    case 0x85: {
      bool is_word = op & 1;
      Emitter::Place rm = e.rm_place();
      Xbyak::Reg a = Emitter::acc(is_word);
      Xbyak::Reg src = e.source_reg(d.reg, is_word, a);
      e.with_place(rm, is_word, [&](const Xbyak::Operand& o) { e.test(o, src); });
      e.flags_set();
      return Emitted::goes_on;
    }
    case 0xA8:
    case 0xA9: {
      bool is_word = op & 1;
      uint32_t value = Emitter::immediate(
          is_word ? d.word_at(d.operands_end) : d.byte_at(d.operands_end), is_word);
      e.with_register(AX, is_word, [&](const Xbyak::Operand& o) { e.test(o, value); });
      e.flags_set();
      return Emitted::goes_on;
    }
    case 0xF6:
    case 0xF7: return group_f6_f7(e, d);
    case 0xFE:
    case 0xFF: {  // INC, DEC
      bool is_word = op == 0xFF;
      carry_for_inc_dec(e);
      Emitter::Place rm = e.rm_place();
      e.to_place(rm, is_word, [&](const Xbyak::Operand& dest) { inc_dec(e, dest, d.reg == 1); });
      e.check_place(rm, is_word);
      return Emitted::goes_on;
    }
    case 0x98:  // CBW
      if (e.has_copy(AX)) {
        // A 16-bit write keeps the copy's upper half 0.
        e.ensure_copy(AX);
        e.movsx(Emitter::copy16(AX), Emitter::copy8(AX));
        e.copy_dirty[AX] = true;
        return Emitted::goes_on;
      }
      e.with_register(AL, false, [&](const Xbyak::Operand& o) { e.movsx(e.eax, o); });
      e.to_register(
          AX, true, [&](const Xbyak::Operand& dest) { e.mov(dest, e.ax); }, true);
      return Emitted::goes_on;
    case 0x99:  // CWD: CDQ copies the sign without touching the host's flags
      e.with_register(AX, true, [&](const Xbyak::Operand& o) { e.movsx(e.eax, o); });
      e.cdq();
      if (e.has_copy(DX)) {
        e.movzx(Emitter::copy32(DX), e.dx);
        e.copy_valid[DX] = e.copy_dirty[DX] = true;
        return Emitted::goes_on;
      }
      e.to_register(
          DX, true, [&](const Xbyak::Operand& dest) { e.mov(dest, e.dx); }, true);
      return Emitted::goes_on;
    default: return Emitted::none;
  }
}

}  // namespace tty86::jit
