// The group opcodes F6h/F7h, FEh and FFh: the operand is decoded and ip advanced past the
// whole instruction first; then the reg field of the ModRM byte selects the operation.
#pragma once
#include "cpu/handlers.h"
#include "cpu/operands.h"

namespace tty86 {

// Whether the reg field `reg` of group opcode F6h, F7h, FEh or FFh selects an operation.
constexpr bool group_operation_provided(uint8_t opcode, unsigned reg) {
  switch (opcode) {
    case 0xF6:
    case 0xF7: return reg != 1;
    case 0xFE: return reg <= 1;
    case 0xFF: return reg != 7;
    default: return true;
  }
}

template <class T>
void f6_f7(Machine& m, const ModRM& d, uint16_t opcode_ip) {
  static_assert(!group_operation_provided(0xF6, 1));
  switch (d.reg) {
    case 0: {
      T imm = sizeof(T) == 2 ? code_word(m, d.length) : code_byte(m, d.length);
      advance_ip(m, d.length + sizeof(T));
      test_immediate<T>(m, d.rm.at, imm);
      return;
    }
    case 1: unimplemented_opcode(m, opcode_ip);
    default: break;
  }
  advance_ip(m, d.length);
  if (d.reg <= 3) {
    not_neg<T>(m, d.rm.at, d.reg == 3);
  } else {
    mul_div<T>(m, d.rm.at, d.reg);
  }
}

template <uint8_t opcode, int form>
void group_f6_f7(Machine& m, uint8_t, SegReg* segment_override) {
  uint16_t opcode_ip = m.ip;
  constexpr bool is_word = opcode & 1;
  ModRM d = decode_modrm<form>(m, is_word, segment_override);
  if (is_word) {
    f6_f7<uint16_t>(m, d, opcode_ip);
  } else {
    f6_f7<uint8_t>(m, d, opcode_ip);
  }
}

template <int form>
void group_fe(Machine& m, uint8_t, SegReg* segment_override) {
  uint16_t opcode_ip = m.ip;
  ModRM d = decode_modrm<form>(m, false, segment_override);
  if (!group_operation_provided(0xFE, d.reg)) unimplemented_opcode(m, opcode_ip);
  inc_dec<uint8_t>(m, d.rm.at, d.reg == 1);
  advance_ip(m, d.length);
}

template <int form>
void group_ff(Machine& m, uint8_t, SegReg* segment_override) {
  uint16_t opcode_ip = m.ip;
  ModRM d = decode_modrm<form>(m, true, segment_override);
  if (!group_operation_provided(0xFF, d.reg)) unimplemented_opcode(m, opcode_ip);
  advance_ip(m, d.length);
  switch (d.reg) {
    case 0:
    case 1: inc_dec<uint16_t>(m, d.rm.at, d.reg == 1); break;
    case 2: call_indirect(m, d.rm); break;
    case 3: call_far_indirect(m, d.rm); break;
    case 4: jmp_indirect(m, d.rm); break;
    case 5: jmp_far_indirect(m, d.rm); break;
    default: push_operand(m, d.rm); break;
  }
}

}  // namespace tty86
