// MUL, IMUL, DIV and IDIV (F6h and F7h with reg fields 4-7), and IMUL with an immediate.
#pragma once
#include <type_traits>

#include "cpu/flags.h"
#include "cpu/handlers.h"
#include "cpu/operands.h"

namespace tty86 {

// Byte forms work on AX (AL for the multiplicand), word forms on DX:AX.
template <class T>
void multiply(Machine& m, uint32_t v, bool is_signed) {
  if constexpr (std::is_same_v<T, uint8_t>) {
    uint8_t al = byte_reg(m, AL);
    int32_t product = is_signed ? int32_t{static_cast<int8_t>(al)} * static_cast<int8_t>(v)
                                : static_cast<int32_t>(al * v);
    m.regs[AX] = static_cast<uint16_t>(product);
    m.CF = m.OF = byte_reg(m, AH) != 0;
  } else {
    int64_t product = is_signed
                          ? int64_t{static_cast<int16_t>(m.regs[AX])} * static_cast<int16_t>(v)
                          : int64_t{m.regs[AX]} * v;
    m.regs[AX] = static_cast<uint16_t>(product);
    m.regs[DX] = static_cast<uint16_t>(product >> 16);
    m.CF = m.OF = m.regs[DX] != 0;
  }
}

// A quotient too large for the destination keeps its low bits, with no interrupt. A zero
// divisor, and the one quotient that fits no 32-bit register either (80000000h / -1), raise
// interrupt 0 instead, as the 8086's divide error does; ip already points past the DIV.
template <class T>
void divide(Machine& m, uint32_t v, bool is_signed) {
  constexpr unsigned w = width_of<T>;
  int64_t dividend, divisor;
  if constexpr (std::is_same_v<T, uint8_t>) {
    dividend = is_signed ? int64_t{static_cast<int16_t>(m.regs[AX])} : m.regs[AX];
  } else {
    uint32_t dx_ax = uint32_t{m.regs[DX]} << 16 | m.regs[AX];
    dividend = is_signed ? int64_t{static_cast<int32_t>(dx_ax)} : dx_ax;
  }
  divisor = is_signed ? int64_t{signed_of<T>(v)} : v;
  if (divisor == 0 || (w == 16 && is_signed && dividend == INT32_MIN && divisor == -1)) {
    raise_divide_error(m);
    return;
  }
  int64_t quotient = dividend / divisor;   // truncated toward zero
  int64_t remainder = dividend % divisor;  // sign of the dividend
  if constexpr (std::is_same_v<T, uint8_t>) {
    byte_reg(m, AL) = static_cast<uint8_t>(quotient);
    byte_reg(m, AH) = static_cast<uint8_t>(remainder);
  } else {
    m.regs[AX] = static_cast<uint16_t>(quotient);
    m.regs[DX] = static_cast<uint16_t>(remainder);
  }
}

template <class T>
void mul_div(Machine& m, const uint8_t* at, unsigned reg_field) {
  uint32_t v = load<T>(at);
  switch (reg_field) {
    case 4: multiply<T>(m, v, false); break;
    case 5: multiply<T>(m, v, true); break;
    case 6: divide<T>(m, v, false); break;
    default: divide<T>(m, v, true); break;
  }
}

// 69h IMUL r16, r/m16, imm16 and 6Bh with an imm8 sign-extended: the low word of the signed
// product goes to the reg register. CF = OF = 1 when the product does not fit a signed word,
// as the 80186 sets them; SF, ZF, PF and AF keep their values, as for IMUL of F7h.
template <uint8_t opcode, int form>
void imul_imm(Machine& m, uint8_t, SegReg* segment_override) {
  ModRM d = decode_modrm<form>(m, true, segment_override);
  constexpr unsigned immediate_size = opcode == 0x69 ? 2 : 1;
  int32_t imm = opcode == 0x69 ? int32_t{static_cast<int16_t>(code_word(m, d.length))}
                               : int32_t{static_cast<int8_t>(code_byte(m, d.length))};
  int32_t product = int32_t{static_cast<int16_t>(load_word(d.rm.at))} * imm;
  m.regs[d.reg] = static_cast<uint16_t>(product);
  m.CF = m.OF = product != static_cast<int16_t>(product);
  advance_ip(m, d.length + immediate_size);
}

}  // namespace tty86
