// Control transfer: conditional jumps, loops, near and far jumps and calls, returns, INT,
// INT3, INTO, BOUND and IRET.
#pragma once
#include "cpu/handlers.h"
#include "cpu/operands.h"

namespace tty86 {

// ip + 2 + the signed displacement byte, for every two-byte relative transfer.
inline void jump_short(Machine& m, uint8_t displacement) {
  m.ip = static_cast<uint16_t>(m.ip + 2 + static_cast<int8_t>(displacement));
}

inline void branch_short(Machine& m, bool taken) {
  if (taken) {
    jump_short(m, code_byte(m, 1));
  } else {
    advance_ip(m, 2);
  }
}

// The conditions of 70h-7Fh; odd opcodes negate the even one before them.
template <unsigned cc>
inline bool condition(const Machine& m) {
  bool holds;
  if constexpr (cc >> 1 == 0) holds = m.OF;
  if constexpr (cc >> 1 == 1) holds = m.CF;
  if constexpr (cc >> 1 == 2) holds = m.ZF;
  if constexpr (cc >> 1 == 3) holds = m.CF | m.ZF;
  if constexpr (cc >> 1 == 4) holds = m.SF;
  if constexpr (cc >> 1 == 5) holds = m.PF;
  if constexpr (cc >> 1 == 6) holds = m.SF != m.OF;
  if constexpr (cc >> 1 == 7) holds = m.ZF | (m.SF != m.OF);
  return holds != (cc & 1);
}

inline void decrement_cx(Machine& m) { m.regs[CX] = static_cast<uint16_t>(m.regs[CX] - 1); }

// Taken or not, the new ip is computed without a host branch on the guest's condition.
template <unsigned cc>
void jcc(Machine& m, uint8_t, SegReg*) {
  int displacement = condition<cc>(m) ? static_cast<int8_t>(code_byte(m, 1)) : 0;
  m.ip = static_cast<uint16_t>(m.ip + 2 + displacement);
}

inline void loopnz(Machine& m, uint8_t, SegReg*) {
  decrement_cx(m);
  branch_short(m, m.regs[CX] != 0 && m.ZF == 0);
}

inline void loopz(Machine& m, uint8_t, SegReg*) {
  decrement_cx(m);
  branch_short(m, m.regs[CX] != 0 && m.ZF == 1);
}

inline void loop(Machine& m, uint8_t, SegReg*) {
  decrement_cx(m);
  branch_short(m, m.regs[CX] != 0);
}

inline void jcxz(Machine& m, uint8_t, SegReg*) { branch_short(m, m.regs[CX] == 0); }

inline void jmp_short(Machine& m, uint8_t, SegReg*) { jump_short(m, code_byte(m, 1)); }

inline void jmp_near(Machine& m, uint8_t, SegReg*) {
  m.ip = static_cast<uint16_t>(m.ip + 3 + code_word(m, 1));
}

inline void call_near(Machine& m, uint8_t, SegReg*) {
  uint16_t target = static_cast<uint16_t>(m.ip + 3 + code_word(m, 1));
  push_word(m, static_cast<uint16_t>(m.ip + 3));
  m.ip = target;
}

inline void jmp_far(Machine& m, uint8_t, SegReg*) {
  uint16_t offset = code_word(m, 1), selector = code_word(m, 3);
  load_segment(m, CS, selector);
  m.ip = offset;
}

inline void call_far(Machine& m, uint8_t, SegReg*) {
  uint16_t offset = code_word(m, 1), selector = code_word(m, 3);
  advance_ip(m, 5);
  push_word(m, m.seg[CS].selector);
  push_word(m, m.ip);
  load_segment(m, CS, selector);
  m.ip = offset;
}

// C3h RET, C2h RET imm16: the immediate is added to SP after the pop.
template <uint8_t opcode>
void ret_near(Machine& m, uint8_t, SegReg*) {
  uint16_t release = (opcode & 1) ? 0 : code_word(m, 1);
  m.ip = pop_word(m);
  m.regs[SP] = static_cast<uint16_t>(m.regs[SP] + release);
}

template <uint8_t opcode>
void ret_far(Machine& m, uint8_t, SegReg*) {
  uint16_t release = (opcode & 1) ? 0 : code_word(m, 1);
  m.ip = pop_word(m);
  load_segment(m, CS, pop_word(m));
  m.regs[SP] = static_cast<uint16_t>(m.regs[SP] + release);
}

inline void int3(Machine& m, uint8_t, SegReg*) {
  advance_ip(m, 1);
  raise_interrupt(m, 3);
}

inline void int_imm(Machine& m, uint8_t, SegReg*) {
  uint8_t n = code_byte(m, 1);
  advance_ip(m, 2);
  raise_interrupt(m, n);
}

inline void into(Machine& m, uint8_t, SegReg*) {
  advance_ip(m, 1);
  if (m.OF) raise_interrupt(m, 4);
}

// BOUND r16, m16&16: interrupt 5 when the signed index in the reg register is below the word
// at m or above the word at m + 2. The interrupt returns to the BOUND itself, prefixes included
// (start_ip), as the chip's does, so that a handler which widens the bounds can run it again.
// A register operand holds no bounds: that form is not provided.
inline void bound_at(Machine& m, SegReg* segment_override, uint16_t start_ip) {
  uint16_t opcode_ip = m.ip;
  ModRM d = decode_modrm(m, true, segment_override);
  if (d.rm.kind == OperandKind::Register) unimplemented_opcode(m, opcode_ip);
  auto index = static_cast<int16_t>(m.regs[d.reg]);
  auto lower = static_cast<int16_t>(load_word(d.rm.at));
  auto upper = static_cast<int16_t>(load_word(d.rm.at + 2));
  if (index < lower || index > upper) {
    m.ip = start_ip;
    raise_interrupt(m, 5);
    return;
  }
  advance_ip(m, d.length);
}

inline void bound(Machine& m, uint8_t, SegReg* segment_override) {
  bound_at(m, segment_override, m.ip);
}

inline void iret(Machine& m, uint8_t, SegReg*) { pop_interrupt_frame(m); }

// CALL r/m16 pushes first and reads its target afterwards: CALL SP jumps to the pushed SP.
inline void call_indirect(Machine& m, const Operand& op) {
  push_word(m, m.ip);
  m.ip = static_cast<uint16_t>(read_operand(m, op));
}

inline void jmp_indirect(Machine& m, const Operand& op) {
  m.ip = static_cast<uint16_t>(read_operand(m, op));
}

inline void jmp_far_indirect(Machine& m, const Operand& op) { m.ip = read_far_pointer(m, op, CS); }

inline void call_far_indirect(Machine& m, const Operand& op) {
  push_word(m, m.seg[CS].selector);
  push_word(m, m.ip);
  m.ip = read_far_pointer(m, op, CS);
}

}  // namespace tty86
