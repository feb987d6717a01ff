// Which form of its ModRM byte a handler copy is compiled for, and where that copy sits in
// its opcode's row of copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "cpu/cpu.h"
#include "cpu/opcode_map.h"

namespace tty86 {

// The form a handler is compiled for: the mod and rm fields of the ModRM byte, and for a group
// opcode with a register operand the reg field too (the memory forms of a group select the
// operation when they run, which keeps the number of copies down), except for a group with a
// copy per byte, whose every ModRM byte is a form of its own.
constexpr int form_of(uint8_t opcode, uint8_t modrm) {
  if (has_copy_per_byte(opcode)) return modrm | form_reg_known;
  if (reg_selects_operation(opcode) && (modrm >> 6) == 3) return modrm | form_reg_known;
  return modrm & 0xC7;
}

// Where a ModRM byte's form sits in the opcode's row of steps (FormRow): the 24 memory forms
// by mod and rm, then the register forms by rm, or for a group opcode by reg and rm; for a
// group with a copy per byte, the byte itself.
constexpr unsigned form_index(uint8_t opcode, uint8_t modrm) {
  if (has_copy_per_byte(opcode)) return modrm;
  unsigned mod = modrm >> 6, reg = (modrm >> 3) & 7, rm = modrm & 7;
  if (mod != 3) return mod << 3 | rm;
  if (reg_selects_operation(opcode)) return 24 + (reg << 3 | rm);
  return 24 + rm;
}

// The number of forms in the opcode's row: the 24 memory forms and 8 register forms, 64
// register forms for a group; 256 for a group with a copy per byte.
constexpr unsigned form_row_length(uint8_t opcode) {
  return has_copy_per_byte(opcode) ? 256 : reg_selects_operation(opcode) ? 88 : 32;
}

// A ModRM byte of the form at index k of the opcode's row, or -1 when the row has no form there.
constexpr int modrm_at_index(uint8_t opcode, unsigned k) {
  if (k >= form_row_length(opcode)) return -1;
  if (has_copy_per_byte(opcode)) return static_cast<int>(k);
  if (k < 24) return static_cast<int>((k >> 3) << 6 | (k & 7));
  return static_cast<int>(0xC0 | (k - 24));
}

// Every ModRM byte finds, at its index in the opcode's row, a step compiled for its own form.
constexpr bool form_row_is_consistent(uint8_t opcode) {
  if (!has_forms(opcode)) return true;
  for (unsigned b = 0; b < 256; ++b) {
    int at = modrm_at_index(opcode, form_index(opcode, static_cast<uint8_t>(b)));
    if (at < 0 ||
        form_of(opcode, static_cast<uint8_t>(at)) != form_of(opcode, static_cast<uint8_t>(b))) {
      return false;
    }
  }
  return true;
}

// One constant evaluation per opcode, each within the compiler's step limit.
template <size_t... I>
constexpr bool form_rows_are_consistent(std::index_sequence<I...>) {
  return (std::bool_constant<form_row_is_consistent(I)>::value && ...);
}
static_assert(form_rows_are_consistent(std::make_index_sequence<256>{}));

}  // namespace tty86
