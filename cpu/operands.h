// Operand access shared by every instruction family: instruction bytes, ModRM decoding, and
// reading and writing the operands it describes. Small inline functions that return values.
#pragma once

#include <cstdint>
#include <type_traits>

#include "cpu/cpu.h"
#include "machine/machine.h"

namespace tty86 {

// Byte k of the current instruction (k = 0 is the opcode). An instruction that starts just
// below offset FFFFh runs on into the linear bytes after the segment's window.
inline const uint8_t* code(const Machine& m) { return m.seg[CS].base + m.ip; }
[[gnu::always_inline]] inline uint8_t code_byte(const Machine& m, unsigned k) { return code(m)[k]; }
[[gnu::always_inline]] inline uint16_t code_word(const Machine& m, unsigned k) {
  return load_word(code(m) + k);
}

// Handlers advance ip after their last store where they can: to the compiler a store through a
// byte pointer may reach ip, and ip written last passes to the next step in a host register.
[[gnu::always_inline]] inline void advance_ip(Machine& m, unsigned length) {
  m.ip = static_cast<uint16_t>(m.ip + length);
}

// The r/m operand of a ModRM byte, the reg field beside it, and the instruction length L
// counting opcode, ModRM and displacement (2, 3 or 4).
struct ModRM {
  Operand rm;
  uint8_t reg;
  uint8_t length;
};

// Default segment of each r/m form for mod 01 and 10 (and mod 00 except rm 110).
inline constexpr Seg rm_default_segment[8] = {DS, DS, SS, SS, DS, DS, SS, DS};

[[gnu::always_inline]] inline uint16_t rm_base_offset(const Machine& m, unsigned rm) {
  const uint16_t* r = m.regs;
  switch (rm & 7) {
    case 0: return static_cast<uint16_t>(r[BX] + r[SI]);
    case 1: return static_cast<uint16_t>(r[BX] + r[DI]);
    case 2: return static_cast<uint16_t>(r[BP] + r[SI]);
    case 3: return static_cast<uint16_t>(r[BP] + r[DI]);
    case 4: return r[SI];
    case 5: return r[DI];
    case 6: return r[BP];
    default: return r[BX];
  }
}

[[gnu::always_inline]] inline uint8_t* register_address(Machine& m, unsigned r, bool is_word) {
  return is_word ? reinterpret_cast<uint8_t*>(&m.regs[r]) : &byte_reg(m, r);
}

[[gnu::always_inline]] inline Operand register_operand(Machine& m, unsigned r, bool is_word) {
  return Operand{OperandKind::Register, static_cast<uint8_t>(is_word), r, nullptr,
                 register_address(m, r, is_word)};
}

[[gnu::always_inline]] inline Operand immediate_operand(uint32_t value, bool is_word) {
  return Operand{OperandKind::Immediate, static_cast<uint8_t>(is_word), value, nullptr, nullptr};
}

[[gnu::always_inline]] inline Operand memory_operand(SegReg* segment, uint16_t offset,
                                                     bool is_word) {
  return Operand{OperandKind::Memory, static_cast<uint8_t>(is_word), offset, segment,
                 segment->base + offset};
}

template <int form>
[[gnu::always_inline]] inline uint8_t modrm_of_form(uint8_t actual) {
  if constexpr (form < 0) {
    return actual;
  } else if constexpr ((form & form_reg_known) != 0) {
    return static_cast<uint8_t>(form);
  } else {
    return static_cast<uint8_t>((form & 0xC7) | (actual & 0x38));
  }
}

// The r/m operand alone: decodes the ModRM byte at byte 1 of the instruction at CS:ip.
template <int form = generic_form>
[[gnu::always_inline]] inline ModRM decode_modrm(Machine& m, bool is_word,
                                                 SegReg* segment_override) {
  const uint8_t* c = code(m);
  uint8_t modrm = modrm_of_form<form>(c[1]);
  unsigned mod = modrm >> 6, rm = modrm & 7;
  ModRM d;
  d.reg = (modrm >> 3) & 7;
  if (mod == 3) {
    d.rm = register_operand(m, rm, is_word);
    d.length = 2;
    return d;
  }
  if (mod == 0 && rm == 6) {
    d.rm =
        memory_operand(segment_override ? segment_override : &m.seg[DS], load_word(c + 2), is_word);
    d.length = 4;
    return d;
  }
  uint16_t offset = rm_base_offset(m, rm);
  if (mod == 1) {
    offset = static_cast<uint16_t>(offset + static_cast<int8_t>(c[2]));
    d.length = 3;
  } else if (mod == 2) {
    offset = static_cast<uint16_t>(offset + load_word(c + 2));
    d.length = 4;
  } else {
    d.length = 2;
  }
  d.rm = memory_operand(segment_override ? segment_override : &m.seg[rm_default_segment[rm]],
                        offset, is_word);
  return d;
}

struct OperandPair {
  Operand dest;
  Operand src;
  uint8_t length;
};

// The r/m and reg operands: direction 0 makes r/m the destination and reg the source; 1 the
// reverse.
template <int form = generic_form>
[[gnu::always_inline]] inline OperandPair decode_modrm(Machine& m, bool is_word,
                                                       SegReg* segment_override, bool direction) {
  ModRM d = decode_modrm<form>(m, is_word, segment_override);
  Operand reg = register_operand(m, d.reg, is_word);
  if (direction) return OperandPair{reg, d.rm, d.length};
  return OperandPair{d.rm, reg, d.length};
}

// The operands of the six opcodes of each ALU row 00h-38h: bit 0 width, bit 1 direction, bit 2
// the accumulator with an immediate.
template <int form = generic_form>
[[gnu::always_inline]] inline OperandPair decode_alu_operands(Machine& m, uint8_t opcode,
                                                              SegReg* segment_override) {
  bool is_word = opcode & 1;
  if ((opcode & 4) == 0) {
    return decode_modrm<form>(m, is_word, segment_override, (opcode & 2) != 0);
  }
  uint32_t imm = is_word ? code_word(m, 1) : code_byte(m, 1);
  return OperandPair{register_operand(m, AX, is_word), immediate_operand(imm, is_word),
                     static_cast<uint8_t>(is_word ? 3 : 2)};
}

// Reads and writes go straight to where the operand lives; an immediate reads as its value and
// stores nothing.
[[gnu::always_inline]] inline uint32_t read_operand(Machine&, const Operand& op) {
  if (op.kind == OperandKind::Immediate) return op.value;
  return op.is_word ? load_word(op.at) : *op.at;
}

[[gnu::always_inline]] inline void write_operand(Machine&, const Operand& op, uint32_t v) {
  if (op.kind == OperandKind::Immediate) return;
  if (op.is_word) {
    store_word(op.at, static_cast<uint16_t>(v));
  } else {
    *op.at = static_cast<uint8_t>(v);
  }
}

// A value of width T at a resolved operand address.
template <class T>
[[gnu::always_inline]] inline T load(const uint8_t* at) {
  if constexpr (sizeof(T) == 2) {
    return load_word(at);
  } else {
    return *at;
  }
}

template <class T>
[[gnu::always_inline]] inline void store(uint8_t* at, T v) {
  if constexpr (sizeof(T) == 2) {
    store_word(at, v);
  } else {
    *at = v;
  }
}

template <uint8_t opcode>
using width_of_opcode = std::conditional_t<(opcode & 1) != 0, uint16_t, uint8_t>;

// The same through an Operand, at a width known to the handler.
template <class T>
[[gnu::always_inline]] inline T read_as(const Operand& op) {
  if (op.kind == OperandKind::Immediate) return static_cast<T>(op.value);
  if constexpr (sizeof(T) == 2) {
    return load_word(op.at);
  } else {
    return *op.at;
  }
}

template <class T>
[[gnu::always_inline]] inline void write_as(const Operand& op, T v) {
  if (op.kind == OperandKind::Immediate) return;
  if constexpr (sizeof(T) == 2) {
    store_word(op.at, v);
  } else {
    *op.at = v;
  }
}

// For LES, LDS and the indirect far CALL and JMP: loads segment register s from the pointer's
// selector word and returns its offset word. Both words are located before the load, so s may
// be the operand's own segment. A register operand returns the register and leaves s alone.
inline uint16_t read_far_pointer(Machine& m, const Operand& op, unsigned s) {
  if (op.kind == OperandKind::Register) return m.regs[op.value];
  if (op.at == nullptr) return static_cast<uint16_t>(op.value);
  uint16_t offset = load_word(op.at);
  uint16_t selector = load_word(op.at + 2);
  load_segment(m, s, selector);
  return offset;
}

}  // namespace tty86
