// Flag instructions and processor control: CMC, LAHF, SAHF, NOP, STI, HLT and the coprocessor
// escapes. CLC, STC, CLI, CLD and STD are set_flag<> in the dispatch table.
#pragma once
#include "cpu/handlers.h"
#include "cpu/operands.h"

namespace tty86 {

inline void cmc(Machine& m, uint8_t, SegReg*) {
  advance_ip(m, 1);
  m.CF ^= 1;
}

inline void lahf(Machine& m, uint8_t, SegReg*) {
  advance_ip(m, 1);
  byte_reg(m, AH) = static_cast<uint8_t>(pack_flags(m));
}

// SF, ZF, AF, PF and CF from AH; OF, DF, IF and TF keep their values.
inline void sahf(Machine& m, uint8_t, SegReg*) {
  advance_ip(m, 1);
  unpack_flags(m, static_cast<uint16_t>((pack_flags(m) & 0xFF00) | byte_reg(m, AH)));
}

inline void nop(Machine& m, uint8_t, SegReg*) { advance_ip(m, 1); }

// HLT stops the processor until an interrupt is taken; the run loop waits for it (and ends
// the run when IF = 0, since nothing could come). The guest goes on after the HLT.
inline void hlt(Machine& m, uint8_t, SegReg*) {
  advance_ip(m, 1);
  m.halted = 1;
}

// STI: IF = 1, but an interrupt is taken only after the next instruction, as on the 8086, so
// that STI followed by HLT or RET cannot be interrupted in between.
inline void sti(Machine& m, uint8_t, SegReg*) {
  advance_ip(m, 1);
  m.IF = 1;
  m.interrupt_shadow = 1;
}

// There is no coprocessor: the ModRM byte is decoded for its length only.
inline void esc(Machine& m, uint8_t, SegReg* segment_override) {
  advance_ip(m, decode_modrm(m, true, segment_override).length);
}

}  // namespace tty86
