// Which form of its ModRM byte a handler copy is compiled for, and where that copy sits in
// its opcode's row of copies.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/opcode_map.h"

namespace tty86 {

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

}  // namespace tty86
