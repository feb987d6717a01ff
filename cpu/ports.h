// IN and OUT (INS and OUTS are string instructions), through the port space of devices/ports.h.
// A word at port FFFFh takes its high byte from port 0000h, as the 16-bit port number wraps.
#pragma once
#include "cpu/handlers.h"
#include "cpu/operands.h"
#include "devices/ports.h"

namespace tty86 {

// A byte or a word at a port: a word's high byte is at the next port.
template <class T>
inline T port_read(Machine& m, uint16_t port) {
  if constexpr (sizeof(T) == 2) {
    return static_cast<T>(read_port(m, port) | read_port(m, static_cast<uint16_t>(port + 1)) << 8);
  } else {
    return read_port(m, port);
  }
}

template <class T>
inline void port_write(Machine& m, uint16_t port, T v) {
  write_port(m, port, static_cast<uint8_t>(v));
  if constexpr (sizeof(T) == 2)
    write_port(m, static_cast<uint16_t>(port + 1), static_cast<uint8_t>(v >> 8));
}

inline void port_in(Machine& m, bool is_word, uint16_t port) {
  if (is_word) {
    m.regs[AX] = port_read<uint16_t>(m, port);
  } else {
    byte_reg(m, AL) = port_read<uint8_t>(m, port);
  }
}

inline void port_out(Machine& m, bool is_word, uint16_t port) {
  if (is_word) {
    port_write<uint16_t>(m, port, m.regs[AX]);
  } else {
    port_write<uint8_t>(m, port, byte_reg(m, AL));
  }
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
