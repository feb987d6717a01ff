// The processor: one call of execute_instruction() runs one guest instruction with its prefixes.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace tty86 {

// Operand kinds: a register, an immediate held in the descriptor, memory at an offset written
// in the instruction (or the position of an immediate in CS), and 3 + rm for memory addressed
// through r/m form rm.
inline constexpr int32_t kind_register = 0;
inline constexpr int32_t kind_immediate = 1;
inline constexpr int32_t kind_direct = 2;
inline constexpr int32_t kind_rm = 3;

// One operand of the current instruction; built fresh per instruction, never stored.
struct Operand {
  int32_t kind;
  uint8_t is_word;
  // Register number, the immediate, or the 16-bit offset of a memory operand.
  uint32_t value;
  // The segment a memory operand's offset is added to; null for registers and immediates.
  SegReg* segment;
};

// repeat_prefix is 0, F2h or F3h; segment_override is null or one of m.seg.
void execute_instruction(Machine& m, uint8_t repeat_prefix = 0, SegReg* segment_override = nullptr);

}  // namespace tty86
