// Shifts and rotates: D0h-D3h (count 1 or CL) and C0h, C1h (count in an immediate byte). The
// count is used whole, 0-255, not reduced as an 80186 would.
#pragma once
#include <algorithm>

#include "cpu/flags.h"
#include "cpu/handlers.h"
#include "cpu/operands.h"

namespace tty86 {

template <class T>
[[gnu::always_inline]] inline uint32_t rotate_left(Machine& m, uint32_t v, unsigned count) {
  constexpr unsigned w = width_of<T>;
  unsigned c = count % w;
  if (c != 0) v = ((v << c) | (v >> (w - c))) & ((1u << w) - 1);
  if (count != 0) m.CF = v & 1;
  m.OF = ((v >> (w - 1)) & 1) ^ m.CF;
  return v;
}

template <class T>
[[gnu::always_inline]] inline uint32_t rotate_right(Machine& m, uint32_t v, unsigned count) {
  constexpr unsigned w = width_of<T>;
  unsigned c = count % w;
  if (c != 0) v = ((v >> c) | (v << (w - c))) & ((1u << w) - 1);
  if (count != 0) m.CF = (v >> (w - 1)) & 1;
  m.OF = ((v >> (w - 2)) & 1) ^ m.CF;
  return v;
}

// Through carry the chain is w + 1 bits long, so c steps act as c mod (w + 1) steps.
template <class T>
[[gnu::always_inline]] inline uint32_t rotate_through_carry_left(Machine& m, uint32_t v,
                                                                 unsigned count) {
  constexpr unsigned w = width_of<T>;
  for (unsigned i = count == 1 ? 1 : count % (w + 1); i > 0; --i) {
    uint32_t out = (v >> (w - 1)) & 1;
    v = ((v << 1) | m.CF) & ((1u << w) - 1);
    m.CF = static_cast<uint8_t>(out);
  }
  m.OF = ((v >> (w - 1)) & 1) ^ m.CF;
  return v;
}

// RCR takes OF from its last step: the top bit before that step XOR CF.
template <class T>
[[gnu::always_inline]] inline uint32_t rotate_through_carry_right(Machine& m, uint32_t v,
                                                                  unsigned count) {
  constexpr unsigned w = width_of<T>;
  if (count == 0) return v;
  auto one_step = [&] {
    m.OF = ((v >> (w - 1)) & 1) ^ m.CF;
    uint32_t out = v & 1;
    v = (v >> 1) | (uint32_t{m.CF} << (w - 1));
    m.CF = static_cast<uint8_t>(out);
  };
  if (count > 1) {
    for (unsigned i = (count - 1) % (w + 1); i > 0; --i) one_step();
  }
  one_step();
  return v;
}

// SHL's wide value is v * 2^c taken exactly. Past 40 bits nothing new can happen (the low
// bits are all 0 and the value is far out of the signed range), so the shift is capped there.
template <class T>
[[gnu::always_inline]] inline uint32_t shift_left(Machine& m, uint32_t v, unsigned count) {
  int64_t wide = int64_t{v} << std::min(count, 40u);
  m.CF = (wide >> width_of<T>)&1;
  return set_exact_result_flags<T>(m, wide);
}

template <class T>
[[gnu::always_inline]] inline uint32_t shift_right(Machine& m, uint32_t v, unsigned count) {
  constexpr unsigned w = width_of<T>;
  int64_t wide = count >= w ? 0 : v >> count;
  m.CF = count > w ? 0 : (v >> (count - 1)) & 1;
  return set_exact_result_flags<T>(m, wide);
}

template <class T>
[[gnu::always_inline]] inline uint32_t shift_arithmetic_right(Machine& m, uint32_t v,
                                                              unsigned count) {
  constexpr unsigned w = width_of<T>;
  int32_t s = signed_of<T>(v);
  int64_t wide = s >> std::min(count, w);
  m.CF = (s >> std::min(count - 1, w - 1)) & 1;
  return set_exact_result_flags<T>(m, wide);
}

template <class T>
[[gnu::always_inline]] inline void shift_operand(Machine& m, uint8_t* at, unsigned reg,
                                                 unsigned count) {
  if (reg == 6) return;  // no operation: nothing written, no flag changed
  uint32_t v = load<T>(at);
  bool is_shift = reg >= 4;
  if (is_shift && count == 0) return;  // a shift by 0 changes nothing
  switch (reg) {
    case 0: v = rotate_left<T>(m, v, count); break;
    case 1: v = rotate_right<T>(m, v, count); break;
    case 2: v = rotate_through_carry_left<T>(m, v, count); break;
    case 3: v = rotate_through_carry_right<T>(m, v, count); break;
    case 4: v = shift_left<T>(m, v, count); break;
    case 5: v = shift_right<T>(m, v, count); break;
    default: v = shift_arithmetic_right<T>(m, v, count); break;
  }
  store<T>(at, static_cast<T>(v));
}

template <uint8_t opcode, int form>
void shift_group(Machine& m, uint8_t, SegReg* segment_override) {
  constexpr bool is_word = opcode & 1;
  ModRM d = decode_modrm<form>(m, is_word, segment_override);
  unsigned count = opcode <= 0xC1 ? code_byte(m, d.length) : (opcode & 2) ? byte_reg(m, CL) : 1;
  if (is_word) {
    shift_operand<uint16_t>(m, d.rm.at, d.reg, count);
  } else {
    shift_operand<uint8_t>(m, d.rm.at, d.reg, count);
  }
  advance_ip(m, d.length + (opcode <= 0xC1 ? 1 : 0));
}

}  // namespace tty86
