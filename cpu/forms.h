// Which handlers are compiled for each form of their ModRM byte, and which form a given
// ModRM byte selects.
#pragma once

#include <cstdint>

#include "cpu/arith.h"
#include "cpu/control.h"
#include "cpu/cpu.h"
#include "cpu/groups.h"
#include "cpu/handlers.h"
#include "cpu/move.h"
#include "cpu/muldiv.h"
#include "cpu/shift.h"
#include "cpu/stack.h"

namespace tty86 {

// The opcodes whose handlers are compiled for each form of their ModRM byte: those that run
// often enough for the decoding saved to matter.
constexpr bool has_forms(uint8_t I) {
  return (I < 0x40 && (I & 7) < 4) || I == 0x69 || I == 0x6B ||
         (I >= 0x80 && I <= 0x8B && I != 0x82) || I == 0x8D || I == 0xC0 || I == 0xC1 ||
         I == 0xC6 || I == 0xC7 || (I >= 0xD0 && I <= 0xD3) || I == 0xF6 || I == 0xF7 ||
         I == 0xFE || I == 0xFF;
}

// Whether the reg field of the opcode's ModRM byte selects the operation (a group opcode).
constexpr bool reg_selects_operation(uint8_t opcode) {
  return (opcode >= 0x80 && opcode <= 0x83) || opcode == 0xC0 || opcode == 0xC1 ||
         (opcode >= 0xD0 && opcode <= 0xD3) || opcode >= 0xF6;
}

// The form a handler is compiled for: the mod and rm fields of the ModRM byte, and for a group
// opcode with a register operand the reg field too (the memory forms of a group select the
// operation when they run, which keeps the number of copies down).
constexpr int form_of(uint8_t opcode, uint8_t modrm) {
  if (reg_selects_operation(opcode) && (modrm >> 6) == 3) return modrm | form_reg_known;
  return modrm & 0xC7;
}

// Where a ModRM byte's form sits in the opcode's row of steps (FormRow): the 24 memory forms
// by mod and rm, then the register forms by rm, or for a group opcode by reg and rm.
constexpr unsigned form_index(uint8_t opcode, uint8_t modrm) {
  unsigned mod = modrm >> 6, reg = (modrm >> 3) & 7, rm = modrm & 7;
  if (mod != 3) return mod << 3 | rm;
  if (reg_selects_operation(opcode)) return 24 + (reg << 3 | rm);
  return 24 + rm;
}

// A ModRM byte of the form at index k of the opcode's row, or -1 when the row has no form there.
constexpr int modrm_at_index(uint8_t opcode, unsigned k) {
  if (k < 24) return static_cast<int>((k >> 3) << 6 | (k & 7));
  unsigned last = reg_selects_operation(opcode) ? 88 : 32;
  if (k >= last) return -1;
  return static_cast<int>(0xC0 | (k - 24));
}

// Every ModRM byte finds, at its index, a step compiled for its own form.
constexpr bool form_rows_are_consistent() {
  for (unsigned op = 0; op < 256; ++op) {
    if (!has_forms(static_cast<uint8_t>(op))) continue;
    for (unsigned b = 0; b < 256; ++b) {
      auto opcode = static_cast<uint8_t>(op);
      int at = modrm_at_index(opcode, form_index(opcode, static_cast<uint8_t>(b)));
      if (at < 0 ||
          form_of(opcode, static_cast<uint8_t>(at)) != form_of(opcode, static_cast<uint8_t>(b))) {
        return false;
      }
    }
  }
  return true;
}
static_assert(form_rows_are_consistent());

// The handler of opcode I compiled for ModRM form F; I is one of the opcodes with forms.
template <uint8_t I, int F>
constexpr Handler handler_for_form() {
  static_assert(has_forms(I));
  if constexpr (I < 0x40) {
    return alu_row<I, F>;
  } else if constexpr (I == 0x69 || I == 0x6B) {
    return imul_imm<I, F>;
  } else if constexpr (I <= 0x83) {
    return alu_immediate_group<I, F>;
  } else if constexpr (I <= 0x85) {
    return test_rm_reg<I, F>;
  } else if constexpr (I <= 0x87) {
    return xchg_rm_reg<I, F>;
  } else if constexpr (I <= 0x8B) {
    return mov_rm_reg<I, F>;
  } else if constexpr (I == 0x8D) {
    return lea<F>;
  } else if constexpr (I == 0xC6 || I == 0xC7) {
    return mov_rm_imm<I, F>;
  } else if constexpr (I <= 0xD3) {
    return shift_group<I, F>;
  } else if constexpr (I <= 0xF7) {
    return group_f6_f7<I, F>;
  } else if constexpr (I == 0xFE) {
    return group_fe<F>;
  } else {
    return group_ff<F>;
  }
}

}  // namespace tty86
