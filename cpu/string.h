// String instructions MOVS, CMPS, STOS, LODS and SCAS, singly or under REP/REPE/REPNE. A
// repeated instruction runs its whole count within one step; each iteration reads SI, DI and
// the element afresh, so an overlapping MOVS copies element by element.
#pragma once
#include "cpu/flags.h"
#include "cpu/handlers.h"
#include "cpu/operands.h"

namespace tty86 {

namespace {

template <class T>
inline T load_element(const uint8_t* p) {
  if constexpr (sizeof(T) == 2) {
    return load_word(p);
  } else {
    return *p;
  }
}

template <class T>
inline void store_element(uint8_t* p, T v) {
  if constexpr (sizeof(T) == 2) {
    store_word(p, v);
  } else {
    *p = v;
  }
}

template <class T>
inline void step_index(Machine& m, Reg r) {
  m.regs[r] = static_cast<uint16_t>(m.regs[r] + (m.DF ? -int{sizeof(T)} : int{sizeof(T)}));
}

// The element operations; each returns nothing and steps its own index registers.
template <class T>
struct Movs {
  static void once(Machine& m, SegReg* src) {
    store_element<T>(m.seg[ES].base + m.regs[DI], load_element<T>(src->base + m.regs[SI]));
    step_index<T>(m, SI);
    step_index<T>(m, DI);
  }
};

template <class T>
struct Cmps {
  static void once(Machine& m, SegReg* src) {
    T first = load_element<T>(src->base + m.regs[SI]);
    T second = load_element<T>(m.seg[ES].base + m.regs[DI]);
    alu<AluOp::Cmp, T>(m, first, second);
    step_index<T>(m, SI);
    step_index<T>(m, DI);
  }
};

template <class T>
struct Stos {
  static void once(Machine& m, SegReg*) {
    store_element<T>(m.seg[ES].base + m.regs[DI], static_cast<T>(m.regs[AX]));
    step_index<T>(m, DI);
  }
};

template <class T>
struct Lods {
  static void once(Machine& m, SegReg* src) {
    T v = load_element<T>(src->base + m.regs[SI]);
    if constexpr (sizeof(T) == 2) {
      m.regs[AX] = v;
    } else {
      byte_reg(m, AL) = v;
    }
    step_index<T>(m, SI);
  }
};

template <class T>
struct Scas {
  static void once(Machine& m, SegReg*) {
    T second = load_element<T>(m.seg[ES].base + m.regs[DI]);
    alu<AluOp::Cmp, T>(m, static_cast<T>(m.regs[AX]), second);
    step_index<T>(m, DI);
  }
};

// REP runs until CX = 0; for the comparisons REPE (F3h) also stops when ZF = 0 and REPNE
// (F2h) when ZF = 1. With CX = 0 nothing happens at all.
template <template <class> class Op, bool compares, class T>
void run_string(Machine& m, uint8_t repeat_prefix, SegReg* src) {
  if (repeat_prefix == 0) {
    Op<T>::once(m, src);
    return;
  }
  uint8_t continue_while_zf = repeat_prefix == 0xF3;
  while (m.regs[CX] != 0) {
    Op<T>::once(m, src);
    m.regs[CX] = static_cast<uint16_t>(m.regs[CX] - 1);
    if (compares && m.ZF != continue_while_zf) break;
  }
}

template <template <class> class Op, bool compares, bool is_word>
void string_instruction(Machine& m, uint8_t repeat_prefix, SegReg* src) {
  advance_ip(m, 1);
  if constexpr (is_word) {
    run_string<Op, compares, uint16_t>(m, repeat_prefix, src);
  } else {
    run_string<Op, compares, uint8_t>(m, repeat_prefix, src);
  }
}

inline SegReg* source_segment(Machine& m, SegReg* segment_override) {
  return segment_override ? segment_override : &m.seg[DS];
}

}  // namespace

template <uint8_t opcode>
void movs(Machine& m, uint8_t repeat_prefix, SegReg* segment_override) {
  string_instruction<Movs, false, (opcode & 1) != 0>(m, repeat_prefix,
                                                     source_segment(m, segment_override));
}

template <uint8_t opcode>
void cmps(Machine& m, uint8_t repeat_prefix, SegReg* segment_override) {
  string_instruction<Cmps, true, (opcode & 1) != 0>(m, repeat_prefix,
                                                    source_segment(m, segment_override));
}

template <uint8_t opcode>
void stos(Machine& m, uint8_t repeat_prefix, SegReg*) {
  string_instruction<Stos, false, (opcode & 1) != 0>(m, repeat_prefix, nullptr);
}

template <uint8_t opcode>
void lods(Machine& m, uint8_t repeat_prefix, SegReg* segment_override) {
  string_instruction<Lods, false, (opcode & 1) != 0>(m, repeat_prefix,
                                                     source_segment(m, segment_override));
}

template <uint8_t opcode>
void scas(Machine& m, uint8_t repeat_prefix, SegReg*) {
  string_instruction<Scas, true, (opcode & 1) != 0>(m, repeat_prefix, nullptr);
}

}  // namespace tty86
