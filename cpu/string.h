// String instructions MOVS, CMPS, STOS, LODS, SCAS, INS and OUTS, singly or under
// REP/REPE/REPNE. A repeated instruction runs its whole count within one step; each iteration
// reads SI, DI and the element afresh, so an overlapping MOVS copies element by element.
#pragma once
#include <cstring>

#include "cpu/flags.h"
#include "cpu/handlers.h"
#include "cpu/operands.h"
#include "cpu/ports.h"

namespace tty86 {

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

// A repeated instruction over a run that neither wraps an index nor runs backwards is done
// with bulk memory operations that give, byte for byte, what the element loop gives; any
// other run takes the element loop. `bytes` is the length of the whole run.
inline bool fits_forward(const Machine& m, uint16_t offset, uint32_t bytes) {
  return m.DF == 0 && offset + bytes <= 0x10000;
}

inline void advance_index(Machine& m, Reg r, uint32_t bytes) {
  m.regs[r] = static_cast<uint16_t>(m.regs[r] + bytes);
}

// The element operations; each returns nothing and steps its own index registers. `repeated`
// runs the whole count at once where it can and reports whether it did.
template <class T>
struct Movs {
  static void once(Machine& m, SegReg* src) {
    store_element<T>(m.seg[ES].base + m.regs[DI], load_element<T>(src->base + m.regs[SI]));
    step_index<T>(m, SI);
    step_index<T>(m, DI);
  }
  static bool repeated(Machine& m, SegReg* src, uint8_t) {
    uint32_t bytes = uint32_t{m.regs[CX]} * sizeof(T);
    if (!fits_forward(m, m.regs[SI], bytes) || !fits_forward(m, m.regs[DI], bytes)) return false;
    uint8_t* from = src->base + m.regs[SI];
    uint8_t* to = m.seg[ES].base + m.regs[DI];
    // Copied forward onto a later part of its own source, the element loop repeats a pattern.
    if (to > from && to < from + bytes) return false;
    std::memmove(to, from, bytes);
    advance_index(m, SI, bytes);
    advance_index(m, DI, bytes);
    m.regs[CX] = 0;
    return true;
  }
};

// The comparisons stop at the first element whose equality disagrees with the prefix; the
// flags are those of the last element compared, so only that one is compared through alu<>.
template <class T>
inline uint32_t compared_run(const uint8_t* first, const uint8_t* second, uint32_t n,
                             bool while_equal) {
  uint32_t i = 0;
  if (while_equal) {
    // Equal stretches eight bytes at a time; the element loop below finds the stop within.
    const uint32_t bytes = n * sizeof(T);
    uint32_t b = 0;
    for (uint64_t x, y; b + 8 < bytes; b += 8) {
      std::memcpy(&x, first + b, 8);
      std::memcpy(&y, second + b, 8);
      if (x != y) break;
    }
    i = b / sizeof(T);
  }
  while (i + 1 < n && (load_element<T>(first + i * sizeof(T)) ==
                       load_element<T>(second + i * sizeof(T))) == while_equal) {
    ++i;
  }
  return i + 1;
}

template <class T>
struct Cmps {
  static void once(Machine& m, SegReg* src) {
    T first = load_element<T>(src->base + m.regs[SI]);
    T second = load_element<T>(m.seg[ES].base + m.regs[DI]);
    alu<AluOp::Cmp, T>(m, first, second);
    step_index<T>(m, SI);
    step_index<T>(m, DI);
  }
  static bool repeated(Machine& m, SegReg* src, uint8_t repeat_prefix) {
    uint32_t n = m.regs[CX], bytes = n * sizeof(T);
    if (!fits_forward(m, m.regs[SI], bytes) || !fits_forward(m, m.regs[DI], bytes)) return false;
    const uint8_t* first = src->base + m.regs[SI];
    const uint8_t* second = m.seg[ES].base + m.regs[DI];
    uint32_t done = compared_run<T>(first, second, n, repeat_prefix == 0xF3);
    uint32_t last = (done - 1) * sizeof(T);
    alu<AluOp::Cmp, T>(m, load_element<T>(first + last), load_element<T>(second + last));
    advance_index(m, SI, done * sizeof(T));
    advance_index(m, DI, done * sizeof(T));
    m.regs[CX] = static_cast<uint16_t>(n - done);
    return true;
  }
};

// The CX elements at ES:DI onward all take the value v; DI steps past them.
template <class T>
inline bool fill_forward(Machine& m, T v) {
  uint32_t n = m.regs[CX], bytes = n * sizeof(T);
  if (!fits_forward(m, m.regs[DI], bytes)) return false;
  uint8_t* to = m.seg[ES].base + m.regs[DI];
  if constexpr (sizeof(T) == 1) {
    std::memset(to, v, bytes);
  } else {
    for (uint32_t i = 0; i < n; ++i) store_word(to + 2 * i, v);
  }
  advance_index(m, DI, bytes);
  m.regs[CX] = 0;
  return true;
}

// Of the CX elements at S:SI onward only the last leaves a trace (in the accumulator, or in a
// port cell): that one is moved; SI steps past them all.
template <class Op, class T>
inline bool last_of_run(Machine& m, SegReg* src) {
  uint32_t bytes = uint32_t{m.regs[CX]} * sizeof(T);
  if (!fits_forward(m, m.regs[SI], bytes)) return false;
  advance_index(m, SI, bytes - sizeof(T));
  Op::once(m, src);
  m.regs[CX] = 0;
  return true;
}

template <class T>
struct Stos {
  static void once(Machine& m, SegReg*) {
    store_element<T>(m.seg[ES].base + m.regs[DI], static_cast<T>(m.regs[AX]));
    step_index<T>(m, DI);
  }
  static bool repeated(Machine& m, SegReg*, uint8_t) {
    return fill_forward<T>(m, static_cast<T>(m.regs[AX]));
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
  static bool repeated(Machine& m, SegReg* src, uint8_t) { return last_of_run<Lods, T>(m, src); }
};

// INS: the port in DX to ES:DI. The port cell holds its value, so a repeated INS fills.
template <class T>
struct Ins {
  static void once(Machine& m, SegReg*) {
    store_element<T>(m.seg[ES].base + m.regs[DI], port_read<T>(m, m.regs[DX]));
    step_index<T>(m, DI);
  }
  static bool repeated(Machine& m, SegReg*, uint8_t) {
    return fill_forward<T>(m, port_read<T>(m, m.regs[DX]));
  }
};

// OUTS: S:SI to the port in DX.
template <class T>
struct Outs {
  static void once(Machine& m, SegReg* src) {
    port_write<T>(m, m.regs[DX], load_element<T>(src->base + m.regs[SI]));
    step_index<T>(m, SI);
  }
  static bool repeated(Machine& m, SegReg* src, uint8_t) { return last_of_run<Outs, T>(m, src); }
};

template <class T>
struct Scas {
  static void once(Machine& m, SegReg*) {
    T second = load_element<T>(m.seg[ES].base + m.regs[DI]);
    alu<AluOp::Cmp, T>(m, static_cast<T>(m.regs[AX]), second);
    step_index<T>(m, DI);
  }
  static bool repeated(Machine& m, SegReg*, uint8_t repeat_prefix) {
    uint32_t n = m.regs[CX], bytes = n * sizeof(T);
    if (!fits_forward(m, m.regs[DI], bytes)) return false;
    const uint8_t* elements = m.seg[ES].base + m.regs[DI];
    T value = static_cast<T>(m.regs[AX]);
    bool while_equal = repeat_prefix == 0xF3;
    uint32_t done = 1;
    if constexpr (sizeof(T) == 1) {
      // REPNE SCASB: the first byte equal to AL, or the last of the run.
      if (!while_equal) {
        const void* hit = std::memchr(elements, value, n - 1);
        done = hit ? static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - elements) + 1 : n;
      }
    }
    while (done < n &&
           (load_element<T>(elements + (done - 1) * sizeof(T)) == value) == while_equal) {
      ++done;
    }
    alu<AluOp::Cmp, T>(m, value, load_element<T>(elements + (done - 1) * sizeof(T)));
    advance_index(m, DI, done * sizeof(T));
    m.regs[CX] = static_cast<uint16_t>(n - done);
    return true;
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
  // The run loop counts each iteration toward its next clock poll as an instruction, so that
  // long repeated steps do not hold the timer ticks back: those done, as CX counts them
  // down (a comparison may stop long before its count).
  uint16_t count = m.regs[CX];
  if (count == 0) return;
  if (!Op<T>::repeated(m, src, repeat_prefix)) {
    uint8_t continue_while_zf = repeat_prefix == 0xF3;
    while (m.regs[CX] != 0) {
      Op<T>::once(m, src);
      m.regs[CX] = static_cast<uint16_t>(m.regs[CX] - 1);
      if (compares && m.ZF != continue_while_zf) break;
    }
  }
  m.string_work += static_cast<uint16_t>(count - m.regs[CX]);
}

template <template <class> class Op, bool compares, bool is_word>
void string_instruction(Machine& m, uint8_t repeat_prefix, SegReg* src) {
  if constexpr (is_word) {
    run_string<Op, compares, uint16_t>(m, repeat_prefix, src);
  } else {
    run_string<Op, compares, uint8_t>(m, repeat_prefix, src);
  }
  advance_ip(m, 1);
}

inline SegReg* source_segment(Machine& m, SegReg* segment_override) {
  return segment_override ? segment_override : &m.seg[DS];
}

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

template <uint8_t opcode>
void ins(Machine& m, uint8_t repeat_prefix, SegReg*) {
  string_instruction<Ins, false, (opcode & 1) != 0>(m, repeat_prefix, nullptr);
}

template <uint8_t opcode>
void outs(Machine& m, uint8_t repeat_prefix, SegReg* segment_override) {
  string_instruction<Outs, false, (opcode & 1) != 0>(m, repeat_prefix,
                                                     source_segment(m, segment_override));
}

}  // namespace tty86
