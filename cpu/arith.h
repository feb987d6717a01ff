// Arithmetic and logic: ADD OR ADC SBB AND SUB XOR CMP in the six opcodes of their rows and the
// immediate group, TEST, INC, DEC, NOT, NEG, CBW and CWD.
#pragma once
#include "cpu/flags.h"
#include "cpu/handlers.h"
#include "cpu/operands.h"

namespace tty86 {

template <AluOp op, class T>
[[gnu::always_inline]] inline void alu_apply(Machine& m, uint8_t* dest, T src) {
  T r = alu<op, T>(m, load<T>(dest), src);
  if (stores_result(op)) store<T>(dest, r);
}

template <class T>
[[gnu::always_inline]] inline void alu_by_reg_field(Machine& m, unsigned reg, uint8_t* dest,
                                                    T src) {
  switch (reg) {
    case 0: alu_apply<AluOp::Add, T>(m, dest, src); break;
    case 1: alu_apply<AluOp::Or, T>(m, dest, src); break;
    case 2: alu_apply<AluOp::Adc, T>(m, dest, src); break;
    case 3: alu_apply<AluOp::Sbb, T>(m, dest, src); break;
    case 4: alu_apply<AluOp::And, T>(m, dest, src); break;
    case 5: alu_apply<AluOp::Sub, T>(m, dest, src); break;
    case 6: alu_apply<AluOp::Xor, T>(m, dest, src); break;
    default: alu_apply<AluOp::Cmp, T>(m, dest, src); break;
  }
}

// One of the six opcodes of each row 00h-3Dh: bit 0 the width, bit 1 the direction, bit 2 the
// accumulator with an immediate.
template <uint8_t opcode, int form>
void alu_row(Machine& m, uint8_t, SegReg* segment_override) {
  constexpr AluOp op = static_cast<AluOp>(opcode >> 3);
  using T = width_of_opcode<opcode>;
  OperandPair p = decode_alu_operands<form>(m, opcode, segment_override);
  alu_apply<op, T>(m, p.dest.at, read_as<T>(p.src));
  advance_ip(m, p.length);
}

// 80h r/m8, imm8; 81h r/m16, imm16; 83h r/m16, imm8 sign-extended. The immediate is read as
// memory at its own offset in CS, right after the displacement: that offset wraps at 64 KiB,
// so an instruction that crosses offset FFFFh takes its immediate from the start of CS.
template <uint8_t opcode, int form>
void alu_immediate_group(Machine& m, uint8_t, SegReg* segment_override) {
  using T = width_of_opcode<opcode>;
  ModRM d = decode_modrm<form>(m, sizeof(T) == 2, segment_override);
  const uint8_t* imm = m.seg[CS].base + static_cast<uint16_t>(m.ip + d.length);
  T src;
  if constexpr (opcode == 0x83) {
    src = static_cast<uint16_t>(static_cast<int8_t>(*imm));
  } else {
    src = load<T>(imm);
  }
  alu_by_reg_field<T>(m, d.reg, d.rm.at, src);
  advance_ip(m, d.length + (opcode == 0x81 ? 2 : 1));
}

template <uint8_t opcode, int form>
void test_rm_reg(Machine& m, uint8_t, SegReg* segment_override) {
  constexpr bool is_word = opcode & 1;
  OperandPair p = decode_modrm<form>(m, is_word, segment_override, false);
  advance_ip(m, p.length);
  if (is_word) {
    alu<AluOp::And, uint16_t>(m, read_as<uint16_t>(p.dest), read_as<uint16_t>(p.src));
  } else {
    alu<AluOp::And, uint8_t>(m, read_as<uint8_t>(p.dest), read_as<uint8_t>(p.src));
  }
}

template <uint8_t opcode>
void test_accumulator(Machine& m, uint8_t, SegReg*) {
  if (opcode & 1) {
    uint16_t imm = code_word(m, 1);
    advance_ip(m, 3);
    alu<AluOp::And, uint16_t>(m, m.regs[AX], imm);
  } else {
    uint8_t imm = code_byte(m, 1);
    advance_ip(m, 2);
    alu<AluOp::And, uint8_t>(m, byte_reg(m, AL), imm);
  }
}

template <class T>
[[gnu::always_inline]] inline void test_immediate(Machine& m, const uint8_t* at, T imm) {
  alu<AluOp::And, T>(m, load<T>(at), imm);
}

// INC and DEC leave CF alone.
template <class T>
[[gnu::always_inline]] inline void inc_dec(Machine& m, uint8_t* at, bool decrement) {
  using Signed = std::make_signed_t<T>;
  Signed r;
  bool overflow = __builtin_add_overflow(static_cast<Signed>(load<T>(at)),
                                         static_cast<Signed>(decrement ? -1 : 1), &r);
  set_result_flags<T>(m, static_cast<T>(r), overflow);
  store<T>(at, static_cast<T>(r));
}

template <uint8_t opcode>
void inc_r16(Machine& m, uint8_t, SegReg*) {
  constexpr unsigned r = opcode & 7;
  inc_dec<uint16_t>(m, register_address(m, r, true), false);
  advance_ip(m, 1);
}

template <uint8_t opcode>
void dec_r16(Machine& m, uint8_t, SegReg*) {
  constexpr unsigned r = opcode & 7;
  inc_dec<uint16_t>(m, register_address(m, r, true), true);
  advance_ip(m, 1);
}

// NOT changes no flag; NEG is 0 - dest, with CF = 1 unless dest was 0.
template <class T>
[[gnu::always_inline]] inline void not_neg(Machine& m, uint8_t* at, bool negate) {
  T u = load<T>(at);
  if (!negate) {
    store<T>(at, static_cast<T>(~u));
    return;
  }
  int32_t v = -signed_of<T>(u);
  m.CF = u != 0;
  store<T>(at, set_exact_result_flags<T>(m, v));
}

inline void cbw(Machine& m, uint8_t, SegReg*) {
  advance_ip(m, 1);
  m.regs[AX] = static_cast<uint16_t>(static_cast<int8_t>(byte_reg(m, AL)));
}

inline void cwd(Machine& m, uint8_t, SegReg*) {
  advance_ip(m, 1);
  m.regs[DX] = (m.regs[AX] & 0x8000) ? 0xFFFF : 0x0000;
}

}  // namespace tty86
