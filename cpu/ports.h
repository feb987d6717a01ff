// IN and OUT: the port space is a plain store of 65536 byte cells with no device behind it.
// A word at port FFFFh takes its high byte from port 0000h, as the 16-bit port number wraps.
#pragma once
#include "cpu/handlers.h"
#include "cpu/operands.h"

namespace tty86 {

inline void port_in(Machine& m, bool is_word, uint16_t port) {
  byte_reg(m, AL) = m.ports[port];
  if (is_word) byte_reg(m, AH) = m.ports[static_cast<uint16_t>(port + 1)];
}

inline void port_out(Machine& m, bool is_word, uint16_t port) {
  m.ports[port] = byte_reg(m, AL);
  if (is_word) m.ports[static_cast<uint16_t>(port + 1)] = byte_reg(m, AH);
}

template <uint8_t opcode>
void in_imm(Machine& m, uint8_t, SegReg*) {
  constexpr bool is_word = opcode & 1;
  uint8_t port = code_byte(m, 1);
  advance_ip(m, 2);
  port_in(m, is_word, port);
}

template <uint8_t opcode>
void out_imm(Machine& m, uint8_t, SegReg*) {
  constexpr bool is_word = opcode & 1;
  uint8_t port = code_byte(m, 1);
  advance_ip(m, 2);
  port_out(m, is_word, port);
}

template <uint8_t opcode>
void in_dx(Machine& m, uint8_t, SegReg*) {
  constexpr bool is_word = opcode & 1;
  advance_ip(m, 1);
  port_in(m, is_word, m.regs[DX]);
}

template <uint8_t opcode>
void out_dx(Machine& m, uint8_t, SegReg*) {
  constexpr bool is_word = opcode & 1;
  advance_ip(m, 1);
  port_out(m, is_word, m.regs[DX]);
}

}  // namespace tty86
