// The processor: one call of execute_instruction() runs one guest instruction with its prefixes.
#pragma once

#include <array>
#include <cstdint>

#include "machine/machine.h"

namespace tty86 {

// Where an operand lives: in a register, in the descriptor (an immediate), or in memory.
enum class OperandKind : uint8_t { Register, Immediate, Memory };

// One operand of the current instruction; built fresh per instruction, never stored.
struct Operand {
  OperandKind kind;
  uint8_t is_word;
  // Register number, the immediate, or the 16-bit offset of a memory operand.
  uint32_t value;
  // The segment a memory operand's offset is added to; null for registers and immediates.
  SegReg* segment;
  // Where the operand lives on the host, resolved once when it is decoded: the register's
  // bytes in `regs`, or the segment's base plus the offset. Null for an immediate.
  uint8_t* at = nullptr;
};

// A handler that decodes a ModRM byte may be compiled for one form of that byte, chosen by the
// dispatch from the byte itself: `form` is then the byte's mod and rm fields, plus its reg
// field when form_reg_known is set. generic_form decodes whatever byte is there.
inline constexpr int generic_form = -1;
inline constexpr int form_reg_known = 0x100;

using Handler = void (*)(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);

// Indexed by the opcode byte: the one place that maps an opcode to its handler.
extern const std::array<Handler, 256> dispatch_table;

// repeat_prefix is 0, F2h or F3h; segment_override is null or one of m.seg.
inline void execute_instruction(Machine& m, uint8_t repeat_prefix = 0,
                                SegReg* segment_override = nullptr) {
  dispatch_table[m.seg[CS].base[m.ip]](m, repeat_prefix, segment_override);
}

// Whether the instruction with this opcode (after any prefixes) and this next byte (the ModRM
// byte of a group opcode) runs, rather than ending the run as not implemented.
bool instruction_provided(uint8_t opcode, uint8_t next);

// Runs up to `steps` (at least 1) whole steps, each an instruction followed by the test for a
// native vector, without returning to the caller between them; stops early when CS:IP reaches
// a native vector (0000:0000-001F, which the caller handles; CS:IP is not one at the call),
// after HLT, and after an instruction that set IF while an interrupt request waits. Returns
// the number of instructions run. Each step passes control straight on to the next one (see
// cpu/chain.h), so every opcode and ModRM form has a dispatch branch of its own for the host
// to predict.
uint32_t execute_chain(Machine& m, uint32_t steps);

}  // namespace tty86
