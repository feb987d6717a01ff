// What an instruction that the interpreter runs writes in memory, checked against the code map
// as a translated store is: one that reaches bytes a translation was made from ends the run it
// is in and moves the epoch (every run then compares its bytes again before it runs); one that
// misses them changes nothing. Its shape comes from its row and its decoded form, found once
// where it is translated (a call of the interpreter from a run) or before each run of it (the
// run loop's own steps); the bytes themselves from the registers just before it runs.
#pragma once

#include <cstdint>

#include "cpu/decode.h"
#include "jit/emitter.h"
#include "machine/machine.h"

namespace tty86::jit {

enum class WriteKind : uint8_t {
  nothing,    // registers and flags at most
  pushes,     // the words it pushes just below SP
  operand,    // `width` bytes at its memory operand
  string,     // elements of `width` bytes at ES:DI, one, or one for each iteration
  interrupt,  // a frame below SP, and what a native service behind `vector` writes
  anything,   // an instruction not taken apart: more prefixes than the translator decodes
};

// Eight bytes, so that translated code passes one in a register.
struct WriteShape {
  WriteKind kind = WriteKind::nothing;
  uint8_t width = 0;
  uint8_t segment = 0;        // operand: its segment register
  uint8_t mod = 0, rm = 0;    // operand: its memory form (mod 0, rm 6: a direct address)
  uint8_t repeated = 0;       // string: under a repeat prefix
  uint16_t displacement = 0;  // operand: the displacement or direct address; interrupt: vector
};
static_assert(sizeof(WriteShape) == 8);

// The shape of a decoded instruction.
WriteShape write_shape(const Instruction& d);
// The shape of the instruction at CS:IP, taken apart only when its row says it may write
// memory beyond the stack.
WriteShape write_shape_at(const Machine& m);

// Whether bytes of the segment at linear `base` hold code: `length` of them from offset
// `start`, the offsets wrapping at the segment's end, and `extra` more after each end (a word
// at offset FFFFh also writes the byte after it, outside the segment).
bool segment_range_holds_code(const Machine& m, uint32_t base, uint16_t start, uint32_t length,
                              uint32_t extra);
// The native service that interrupt `vector` runs, where it has a routine; -1 for a guest
// handler, or a service without one (which ends the run).
int16_t native_service_behind(const Machine& m, uint16_t vector);
// Whether that service (-1: none) may have written translated code: memory of its reach holds
// some, or it wrote beyond its reach (which this looks at once).
bool service_wrote_code(Machine& m, int16_t service);

// What the bytes an instruction writes are found from, taken just before it runs.
struct WriteStart {
  uint32_t linear = 0;  // operand: its first byte; string: the base of ES
  uint16_t sp = 0, di = 0, cx = 0;
  int16_t service = -1;  // interrupt: the native service its vector names, or -1 for none
};

// Inline, so that a caller that knows the kind keeps only its own case.
inline WriteStart write_start(const Machine& m, const WriteShape& s) {
  WriteStart w;
  switch (s.kind) {
    case WriteKind::operand: {
      Instruction d;
      d.has_modrm = true;
      d.mod = s.mod;
      d.rm = s.rm;
      d.displacement = s.displacement;  // offsets wrap at 64 KiB: its sign does not matter
      uint16_t offset = effective_offset(d, m.regs);
      w.linear = static_cast<uint32_t>(m.seg[s.segment].base - m.mem) + offset;
      break;
    }
    case WriteKind::string:
      w.linear = static_cast<uint32_t>(m.seg[ES].base - m.mem);
      w.di = m.regs[DI];
      w.cx = m.regs[CX];
      break;
    case WriteKind::pushes: w.sp = m.regs[SP]; break;
    case WriteKind::interrupt: {
      w.sp = m.regs[SP];
      // Only a native vector (0000:00nn) may name a service.
      const uint8_t* v = m.mem + 4 * s.displacement;
      if (load_word(v + 2) == 0 && load_word(v) < 32) {
        w.service = native_service_behind(m, s.displacement);
      }
      break;
    }
    default: break;
  }
  return w;
}

// After the instruction: whether it wrote a byte that a translation was made from.
inline bool wrote_code(Machine& m, const WriteShape& s, const WriteStart& start) {
  switch (s.kind) {
    case WriteKind::nothing: return false;
    case WriteKind::pushes: return pushed_into_code(m, start.sp);
    case WriteKind::operand: return range_holds_code(m, start.linear, s.width);
    case WriteKind::string: {
      uint32_t count = s.repeated ? static_cast<uint16_t>(start.cx - m.regs[CX]) : 1;
      if (count == 0) return false;
      // Forward from DI as it was; backward down to DI as it is now, past its last element.
      uint16_t first = m.DF ? static_cast<uint16_t>(m.regs[DI] + s.width) : start.di;
      return segment_range_holds_code(m, start.linear, first, count * s.width, s.width - 1u);
    }
    case WriteKind::interrupt:
      // A frame pushed for a guest handler (or by a service that waits), and what the service
      // wrote.
      {
        bool service =
            (start.service >= 0 || m.service_wrote_memory) && service_wrote_code(m, start.service);
        return (m.regs[SP] != start.sp && pushed_into_code(m, start.sp)) || service;
      }
    case WriteKind::anything: return true;
  }
  return true;
}

}  // namespace tty86::jit
