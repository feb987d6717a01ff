// What an instruction that the interpreter runs writes in memory, checked against the code map
// as a translated store is: one that reaches bytes a translation was made from ends the run it
// is in and moves the epoch (every run then compares its bytes again before it runs); one that
// misses them changes nothing. Its shape comes from its row and its decoded form, found once
// where it is translated (a call of the interpreter from a run) or before each run of it (the
// run loop's own steps); the bytes themselves from the registers just before it runs.
#pragma once

#include <cstdint>

#include "cpu/decode.h"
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

// What the bytes an instruction writes are found from, taken just before it runs.
struct WriteStart {
  uint32_t linear = 0;  // operand: its first byte; string: the base of ES
  uint16_t sp = 0, di = 0, cx = 0;
  int16_t service = -1;  // interrupt: the native service its vector names, or -1 for none
};
WriteStart write_start(const Machine& m, const WriteShape& s);

// After the instruction: whether it wrote a byte that a translation was made from.
bool wrote_code(Machine& m, const WriteShape& s, const WriteStart& start);

}  // namespace tty86::jit
