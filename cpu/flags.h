// The one result-flag rule every flag-setting instruction follows, and the arithmetic and
// logic operations built on it, written once for both widths.
#pragma once

#include <cstdint>
#include <type_traits>

#include "machine/machine.h"

namespace tty86 {

template <class T>
inline constexpr int width_of = sizeof(T) * 8;

// Sets OF, SF, ZF and PF from the exact signed result v of an operation at width T, and returns
// v. OF is 1 when v does not fit the signed width: for ADD, SUB and the like that is the 8086's
// overflow flag; for the logic operations it is always 0. PF counts the low byte only.
template <class T>
[[gnu::always_inline]] inline int64_t set_logic_flags(Machine& m, int64_t v) {
  using Signed = std::make_signed_t<T>;
  T r = static_cast<T>(v);
  m.OF = v != static_cast<Signed>(r);
  m.SF = r >> (width_of<T> - 1);
  m.ZF = r == 0;
  m.PF = m.parity_table[r & 0xFF];
  return v;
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
  constexpr uint32_t max = (1u << width_of<T>)-1;
  int32_t sd = signed_of<T>(dest), ss = signed_of<T>(src);
  int32_t v;
  switch (op) {
    case AluOp::Add:
      v = sd + ss;
      m.CF = dest + src > max;
      break;
    case AluOp::Adc: {
      uint32_t carry = m.CF;
      v = sd + ss + static_cast<int32_t>(carry);
      m.CF = dest + src + carry > max;
      break;
    }
    case AluOp::Sub:
    case AluOp::Cmp:
      v = sd - ss;
      m.CF = dest < src;
      break;
    case AluOp::Sbb: {
      uint32_t borrow = m.CF;
      v = sd - ss - static_cast<int32_t>(borrow);
      m.CF = dest < src + borrow;
      break;
    }
    case AluOp::And:
      v = sd & ss;
      m.CF = 0;
      break;
    case AluOp::Or:
      v = sd | ss;
      m.CF = 0;
      break;
    case AluOp::Xor:
      v = sd ^ ss;
      m.CF = 0;
      break;
  }
  set_logic_flags<T>(m, v);
  return static_cast<T>(v);
}

}  // namespace tty86
