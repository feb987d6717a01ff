// The one result-flag rule every flag-setting instruction follows, and the arithmetic and
// logic operations built on it, written once for both widths.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "machine/machine.h"

namespace tty86 {

template <class T>
inline constexpr int width_of = sizeof(T) * 8;

// Sets OF as given, and SF, ZF and PF from the result r at width T. PF counts the low byte only.
template <class T>
[[gnu::always_inline]] inline void set_result_flags(Machine& m, T r, bool overflow) {
  m.OF = overflow;
  m.SF = r >> (width_of<T> - 1);
  m.ZF = r == 0;
  m.PF = m.parity_table[r & 0xFF];
}

// For ADC, SBB, NEG and the shifts: sets OF, SF, ZF and PF from the exact signed result v at
// width T, and returns the result at that width. OF is 1 when v does not fit the signed width.
template <class T>
[[gnu::always_inline]] inline T set_exact_result_flags(Machine& m, int64_t v) {
  using Signed = std::make_signed_t<T>;
  T r = static_cast<T>(v);
  set_result_flags<T>(m, r, v != static_cast<Signed>(r));
  return r;
}

enum class AluOp : uint8_t { Add, Or, Adc, Sbb, And, Sub, Xor, Cmp };

inline constexpr bool stores_result(AluOp op) { return op != AluOp::Cmp; }

template <class T>
inline int32_t signed_of(uint32_t u) {
  return static_cast<std::make_signed_t<T>>(static_cast<T>(u));
}

// One of the eight two-operand operations on unsigned operands of width T: sets CF and the
// result flags and returns the result R. AF is never computed.
template <AluOp op, class T>
[[gnu::always_inline]] inline T alu(Machine& m, uint32_t dest, uint32_t src) {
  using Signed = std::make_signed_t<T>;
  T d = static_cast<T>(dest), s = static_cast<T>(src), r;
  Signed signed_result;
  bool overflow = false;
  switch (op) {
    // OF: the host's overflow test says whether the exact signed sum or difference fits the
    // width; CF is the unsigned carry or borrow out of the width.
    case AluOp::Add:
      m.CF = __builtin_add_overflow(d, s, &r);
      overflow =
          __builtin_add_overflow(static_cast<Signed>(d), static_cast<Signed>(s), &signed_result);
      break;
    case AluOp::Sub:
    case AluOp::Cmp:
      m.CF = __builtin_sub_overflow(d, s, &r);
      overflow =
          __builtin_sub_overflow(static_cast<Signed>(d), static_cast<Signed>(s), &signed_result);
      break;
    case AluOp::Adc: {
      uint32_t carry = m.CF;
      int32_t v = signed_of<T>(dest) + signed_of<T>(src) + static_cast<int32_t>(carry);
      m.CF = uint32_t{d} + s + carry > std::numeric_limits<T>::max();
      return set_exact_result_flags<T>(m, v);
    }
    case AluOp::Sbb: {
      uint32_t borrow = m.CF;
      int32_t v = signed_of<T>(dest) - signed_of<T>(src) - static_cast<int32_t>(borrow);
      m.CF = uint32_t{d} < s + borrow;
      return set_exact_result_flags<T>(m, v);
    }
    case AluOp::And:
      r = d & s;
      m.CF = 0;
      break;
    case AluOp::Or:
      r = d | s;
      m.CF = 0;
      break;
    case AluOp::Xor:
      r = d ^ s;
      m.CF = 0;
      break;
  }
  set_result_flags<T>(m, r, overflow);
  return r;
}

}  // namespace tty86
