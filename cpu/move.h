// Data movement: MOV in all its encodings, XCHG, LEA, LES, LDS and XLAT.
#pragma once
#include "cpu/handlers.h"
#include "cpu/operands.h"

namespace tty86 {

template <uint8_t opcode, int form>
void mov_rm_reg(Machine& m, uint8_t, SegReg* segment_override) {
  OperandPair p = decode_modrm<form>(m, opcode & 1, segment_override, (opcode & 2) != 0);
  write_operand(m, p.dest, read_operand(m, p.src));
  advance_ip(m, p.length);
}

// Only the low two bits of the reg field name the segment register.
inline void mov_rm_sreg(Machine& m, uint8_t, SegReg* segment_override) {
  ModRM d = decode_modrm(m, true, segment_override);
  advance_ip(m, d.length);
  write_operand(m, d.rm, m.seg[d.reg & 3].selector);
}

// MOV CS, r/m is accepted: execution goes on at the new CS with ip past the MOV. MOV SS holds
// interrupts off for the next instruction (the MOV SP that goes with it).
inline void mov_sreg_rm(Machine& m, uint8_t, SegReg* segment_override) {
  ModRM d = decode_modrm(m, true, segment_override);
  advance_ip(m, d.length);
  load_segment(m, d.reg & 3, static_cast<uint16_t>(read_operand(m, d.rm)));
  if ((d.reg & 3) == SS) m.interrupt_shadow = 1;
}

// The offset the r/m form computes; for a register form, the rm field itself.
template <int form>
void lea(Machine& m, uint8_t, SegReg* segment_override) {
  ModRM d = decode_modrm<form>(m, true, segment_override);
  advance_ip(m, d.length);
  m.regs[d.reg] = static_cast<uint16_t>(d.rm.value);
}

template <uint8_t opcode, int form>
void xchg_rm_reg(Machine& m, uint8_t, SegReg* segment_override) {
  constexpr bool is_word = opcode & 1;
  OperandPair p = decode_modrm<form>(m, is_word, segment_override, false);
  advance_ip(m, p.length);
  uint32_t reg_value = read_operand(m, p.src);
  uint32_t rm_value = read_operand(m, p.dest);
  write_operand(m, p.src, rm_value);
  write_operand(m, p.dest, reg_value);
}

template <uint8_t opcode>
void xchg_ax_r16(Machine& m, uint8_t, SegReg*) {
  constexpr unsigned r = opcode & 7;
  advance_ip(m, 1);
  uint16_t t = m.regs[AX];
  m.regs[AX] = m.regs[r];
  m.regs[r] = t;
}

// A0h-A3h: AL or AX to or from the direct address in bytes 1-2, in DS or the override.
template <uint8_t opcode>
void mov_accumulator_direct(Machine& m, uint8_t, SegReg* segment_override) {
  Operand mem =
      memory_operand(segment_override ? segment_override : &m.seg[DS], code_word(m, 1), opcode & 1);
  Operand acc = register_operand(m, AX, opcode & 1);
  if (opcode & 2) {
    write_operand(m, mem, read_operand(m, acc));
  } else {
    write_operand(m, acc, read_operand(m, mem));
  }
  advance_ip(m, 3);
}

template <uint8_t opcode>
void mov_r8_imm(Machine& m, uint8_t, SegReg*) {
  constexpr unsigned r = opcode & 7;
  byte_reg(m, r) = code_byte(m, 1);
  advance_ip(m, 2);
}

template <uint8_t opcode>
void mov_r16_imm(Machine& m, uint8_t, SegReg*) {
  constexpr unsigned r = opcode & 7;
  uint16_t imm = code_word(m, 1);
  advance_ip(m, 3);
  m.regs[r] = imm;
}

// The reg field is not examined: any value stores like 0.
template <uint8_t opcode, int form>
void mov_rm_imm(Machine& m, uint8_t, SegReg* segment_override) {
  constexpr bool is_word = opcode & 1;
  ModRM d = decode_modrm<form>(m, is_word, segment_override);
  uint16_t imm = is_word ? code_word(m, d.length) : code_byte(m, d.length);
  write_operand(m, d.rm, imm);
  advance_ip(m, d.length + (is_word ? 2 : 1));
}

inline void load_far_pointer(Machine& m, SegReg* segment_override, unsigned s) {
  ModRM d = decode_modrm(m, true, segment_override);
  advance_ip(m, d.length);
  m.regs[d.reg] = read_far_pointer(m, d.rm, s);
}

inline void les(Machine& m, uint8_t, SegReg* segment_override) {
  load_far_pointer(m, segment_override, ES);
}
inline void lds(Machine& m, uint8_t, SegReg* segment_override) {
  load_far_pointer(m, segment_override, DS);
}

inline void xlat(Machine& m, uint8_t, SegReg* segment_override) {
  SegReg* s = segment_override ? segment_override : &m.seg[DS];
  byte_reg(m, AL) = s->base[static_cast<uint16_t>(m.regs[BX] + byte_reg(m, AL))];
  advance_ip(m, 1);
}

}  // namespace tty86
