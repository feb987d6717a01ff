// Chained steps: the run loop's steps between two polls, each an instruction followed by the
// native-vector test, passing straight on to the next one without returning to the run loop.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "cpu/cpu.h"
#include "machine/machine.h"

namespace tty86 {

// ip and the steps left travel in host registers from one step to the next, so neither is
// stored and reloaded on the way; each step returns the steps left when the chain ends.
using ChainStep = uint32_t (*)(Machine& m, uint32_t ip, uint32_t left);

// Indexed by the first two instruction bytes, the opcode in the low byte: the step for the
// opcode, compiled for the form of the ModRM byte where the opcode has one. Built from the
// rows below when the program starts.
extern const std::array<ChainStep, 65536> chained_steps;

// An opcode with copies of its handler for each ModRM form: its chained steps and the copies
// themselves (for an instruction after prefixes), indexed by form_index() (cpu/forms.h); null
// where the opcode has no such form.
inline constexpr unsigned form_count = 256;
struct FormCopy {
  ChainStep step = nullptr;
  Handler handler = nullptr;
};
struct FormRow {
  uint8_t opcode;
  std::array<FormCopy, form_count> forms;
};

// The row of an opcode with forms, null for the others. Built when the program starts.
extern const std::array<const FormRow*, 256> form_row_of;

// Indexed like chained_steps: the handler of the instruction after a segment override, the
// copy for its ModRM form where it has one; for another prefix byte, the loop of prefix()
// from the override on. Built when the program starts.
extern const std::array<Handler, 65536> after_override;

template <unsigned s>
void segment_override(Machine& m, uint8_t repeat_prefix, SegReg*) {
  m.ip = static_cast<uint16_t>(m.ip + 1);
  after_override[load_word(m.seg[CS].base + m.ip)](m, repeat_prefix, &m.seg[s]);
}

// The rows of the opcodes with forms, compiled in parts, one in each cpu/form_copies_*.cpp.
inline constexpr unsigned form_part_count = 6;
extern const std::span<const FormRow> form_part_0, form_part_1, form_part_2, form_part_3,
    form_part_4, form_part_5;

// Whether the compiler is bound to make each step's call of the next one a jump. Only then is a
// chain of any length safe for the host stack; otherwise the run loop bounds it (chain_limit).
#if defined(__has_cpp_attribute) && __has_cpp_attribute(clang::musttail)
#define TTY86_TAIL_CALL [[clang::musttail]]
inline constexpr bool tail_calls_guaranteed = true;
#else
#define TTY86_TAIL_CALL
inline constexpr bool tail_calls_guaranteed = false;
#endif

// How a chained step may end the chain besides running out of steps and reaching a native
// vector: HLT always ends it (the run loop halts the processor), and the instructions that can
// set IF (STI, POPF, IRET) end it when an interrupt request waits and IF is now 1, so that the
// run loop takes the request at this boundary. Each opcode's is step_end() of the opcode map.
enum class StepEnd { plain, halt, may_enable_interrupts };

// One step: handler h, then the stop test and the next instruction as a tail call. Every
// opcode, and every ModRM form, thus has a dispatch branch of its own for the host to predict.
// A chain ends where CS:IP reaches a native vector (0000:0000-001F): no guest instruction runs
// there, the run loop takes over.
template <Handler h, StepEnd end = StepEnd::plain>
[[gnu::always_inline]] inline uint32_t chained_step(Machine& m, uint32_t ip, uint32_t left) {
  m.ip = static_cast<uint16_t>(ip);
  h(m, 0, nullptr);
  uint32_t next = m.ip;
  // A chain's last step also leaves the address of its instruction, which the run loop reads
  // when the chain ended at a native vector. The test is is_native_vector() written out with
  // the offset, in a host register, alone first: through the function the compiler loads the
  // selector on every step.
  if (--left == 0 || (next < 32 && m.seg[CS].selector == 0)) [[unlikely]] {
    m.arrived_from = static_cast<uint16_t>(ip);
    return left;
  }
  if constexpr (end == StepEnd::halt) return left;
  if constexpr (end == StepEnd::may_enable_interrupts) {
    if (m.IF & m.request_waiting) return left;
  }
  TTY86_TAIL_CALL return chained_steps[load_word(m.seg[CS].base + next)](m, next, left);
}

}  // namespace tty86
