// Stack instructions: PUSH and POP of registers, segment registers, memory and immediates,
// PUSHA and POPA, PUSHF, POPF, and the frame instructions ENTER and LEAVE. The stack is SS:SP
// whatever the override.
#pragma once
#include "cpu/handlers.h"
#include "cpu/operands.h"

namespace tty86 {

// 06h, 0Eh, 16h, 1Eh: the segment register is bits 3-4 of the opcode.
template <uint8_t opcode>
void push_sreg(Machine& m, uint8_t, SegReg*) {
  constexpr unsigned s = (opcode >> 3) & 3;
  push_word(m, m.seg[s].selector);
  advance_ip(m, 1);
}

// POP SS holds interrupts off for the next instruction (the MOV SP that goes with it).
template <uint8_t opcode>
void pop_sreg(Machine& m, uint8_t, SegReg*) {
  constexpr unsigned s = (opcode >> 3) & 3;
  advance_ip(m, 1);
  load_segment(m, s, pop_word(m));
  if constexpr (s == SS) m.interrupt_shadow = 1;
}

// The register is read before SP moves, so PUSH SP pushes SP's value before the instruction
// (the 8086 pushes the decremented value).
template <uint8_t opcode>
void push_r16(Machine& m, uint8_t, SegReg*) {
  constexpr unsigned r = opcode & 7;
  push_word(m, m.regs[r]);
  advance_ip(m, 1);
}

// The popped word is stored after SP has moved, so POP SP leaves SP equal to the word.
template <uint8_t opcode>
void pop_r16(Machine& m, uint8_t, SegReg*) {
  constexpr unsigned r = opcode & 7;
  advance_ip(m, 1);
  uint16_t v = pop_word(m);
  m.regs[r] = v;
}

// The destination's address is computed before the pop; the reg field is not examined.
inline void pop_rm(Machine& m, uint8_t, SegReg* segment_override) {
  ModRM d = decode_modrm(m, true, segment_override);
  advance_ip(m, d.length);
  uint16_t v = pop_word(m);
  write_operand(m, d.rm, v);
}

// 68h PUSH imm16, 6Ah PUSH imm8 sign-extended to a word.
template <uint8_t opcode>
void push_imm(Machine& m, uint8_t, SegReg*) {
  if constexpr (opcode == 0x68) {
    push_word(m, code_word(m, 1));
    advance_ip(m, 3);
  } else {
    push_word(m, static_cast<uint16_t>(static_cast<int8_t>(code_byte(m, 1))));
    advance_ip(m, 2);
  }
}

// AX, CX, DX, BX, SP, BP, SI, DI in that order; the SP pushed is its value before the
// instruction.
inline void pusha(Machine& m, uint8_t, SegReg*) {
  uint16_t sp = m.regs[SP];
  for (unsigned r = AX; r <= DI; ++r) push_word(m, r == SP ? sp : m.regs[r]);
  advance_ip(m, 1);
}

// The reverse order; the word stored for SP is skipped, not loaded.
inline void popa(Machine& m, uint8_t, SegReg*) {
  advance_ip(m, 1);
  for (unsigned r = DI + 1; r-- > AX;) {
    uint16_t v = pop_word(m);
    if (r != SP) m.regs[r] = v;
  }
}

inline void push_operand(Machine& m, const Operand& op) {
  uint16_t v = static_cast<uint16_t>(read_operand(m, op));
  push_word(m, v);
}

inline void pushf(Machine& m, uint8_t, SegReg*) {
  push_word(m, pack_flags(m));
  advance_ip(m, 1);
}

inline void popf(Machine& m, uint8_t, SegReg*) {
  advance_ip(m, 1);
  unpack_flags(m, pop_word(m));
}

// ENTER size, level: the level byte is used whole, 0-255.
inline void enter(Machine& m, uint8_t, SegReg*) {
  uint16_t size = code_word(m, 1);
  uint8_t level = code_byte(m, 3);
  advance_ip(m, 4);
  push_word(m, m.regs[BP]);
  uint16_t frame = m.regs[SP];
  if (level >= 1) {
    for (unsigned i = 1; i < level; ++i) {
      m.regs[BP] = static_cast<uint16_t>(m.regs[BP] - 2);
      push_word(m, load_word(m.seg[SS].base + m.regs[BP]));
    }
    push_word(m, frame);
  }
  m.regs[BP] = frame;
  m.regs[SP] = static_cast<uint16_t>(m.regs[SP] - size);
}

inline void leave(Machine& m, uint8_t, SegReg*) {
  advance_ip(m, 1);
  m.regs[SP] = m.regs[BP];
  m.regs[BP] = pop_word(m);
}

}  // namespace tty86
