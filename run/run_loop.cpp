#include "run/run_loop.h"

#include <algorithm>

#include "bios/screen.h"
#include "cpu/chain.h"
#include "cpu/cpu.h"
#include "cpu/decode.h"
#include "cpu/opcode_map.h"
#include "host/host.h"

namespace tty86 {

RunState start_run(Machine& m) {
  RunState state;
  state.pacing.tick_baseline = m.host->clock_ms();
  return state;
}

namespace {

// Longest run of chained steps. The iterations of repeated string instructions are charged to
// the poll countdown only between chains, so a chain of long string steps must end in time
// for a tick to be no more than about a period late; it also bounds the host stack where the
// compiler is not bound to turn the chain's calls into jumps (cpu/chain.h).
constexpr uint32_t chain_limit = 1024;

// Whether the instruction at `code` (prefixes first), which started at offset `at` and left
// ip = `arrived`, transferred control there rather than running on past its own end.
bool transferred_control(const uint8_t* code, uint16_t at, uint16_t arrived) {
  Instruction d;
  if (!decode_instruction(code, d, 15)) return false;
  switch (transfers_control(d.opcode, code[d.opcode_at + 1])) {
    case Transfers::never: return false;
    case Transfers::always: return true;
    // A conditional jump not taken goes on to the next instruction.
    case Transfers::when_taken: return static_cast<uint16_t>(at + d.length) != arrived;
  }
  return false;
}

}  // namespace

// A chain that reached a native vector by running on sequentially past offset FFFFh of
// segment 0 (a zero-filled or wrongly loaded boot sector runs so) has not transferred control
// there: that ends the run as a failure, not at the stop. The instruction is read in segment
// 0, where such a run was; a far transfer from another segment that started in its last 16
// bytes is taken as one for what those bytes of segment 0 hold.
void check_arrival(Machine& m) {
  uint16_t from = m.arrived_from;
  if (from < 0xFFF0 || transferred_control(m.mem + from, from, m.ip)) return;
  fail(*m.host, "%04x:%04x ran off the end of segment 0\n", 0, from);
}

namespace {

// Each step is one instruction, then the test for a native vector, which is also the stop
// test; the steps between two polls run chained, each chain no longer than the steps left
// before the next poll. Between two chains the run loop takes what the chain left for it
// (prepare_step()) and polls the clock when the countdown has run out. The bounded form, for
// tests and fuzzing, adds a step budget, in which a wait of the halted processor counts as one.
template <bool Bounded>
bool run(Machine& m, RunState& state, uint64_t max_steps) {
  int32_t countdown = state.poll_countdown;
  uint64_t left = max_steps;
  // Whether memory is as the last chain left it: a boundary that served a request or a native
  // vector, or waited, may have written it (a poll of the clock writes none).
  bool untouched = false;
  for (;;) {
    if (Bounded && left == 0 && m.halted && !m.request_waiting) break;
    Boundary b = prepare_step(m, state);
    if (b == Boundary::stop) break;
    if (b == Boundary::waited && Bounded) --left;
    if (b != Boundary::run) {
      untouched = false;
      continue;
    }
    if (Bounded && left == 0) break;
    if (countdown <= 0) {
      poll_clock(m, state.pacing);
      countdown = state.pacing.poll_interval;
      continue;
    }
    // Translated code bounds neither: its runs return to their loop, which ends a chain once
    // the string iterations add up (run_translated()).
    uint32_t limit = m.translations != nullptr ? UINT32_MAX : chain_limit;
    uint32_t steps = std::min<uint32_t>(static_cast<uint32_t>(countdown), limit);
    if (Bounded) steps = static_cast<uint32_t>(std::min<uint64_t>(steps, left));
    uint32_t ran = run_chain(m, steps, untouched);
    untouched = true;
    countdown -= static_cast<int32_t>(ran + std::min<uint32_t>(m.string_work, INT32_MAX >> 1));
    m.string_work = 0;
    if (Bounded) left -= ran;
  }
  state.poll_countdown = countdown;
  return at_stop(m);
}

}  // namespace

Boundary prepare_step(Machine& m, RunState& state) {
  if (m.halted) {
    // The instruction that halted has run, so no shadow is left.
    m.interrupt_shadow = 0;
    if (!m.IF) {
      fail(*m.host, "%04x:%04x halted with interrupts disabled\n", m.seg[CS].selector,
           static_cast<uint16_t>(m.ip - 1));
    }
    if (m.request_waiting) {
      take_interrupt_requests(m);
      return Boundary::served;
    }
    wait_for_interrupt(m, state.pacing);
    return Boundary::waited;
  }
  if (at_native_vector(m)) {
    if (at_stop(m)) return Boundary::stop;
    enter_native_vector(m);
    return Boundary::served;
  }
  if (request_can_be_taken(m)) {
    take_interrupt_requests(m);
    return Boundary::served;
  }
  return Boundary::run;
}

bool run_steps(Machine& m, RunState& state, uint64_t max_steps) {
  return run<true>(m, state, max_steps);
}

int run_loop(Machine& m) {
  RunState state = start_run(m);
  run<false>(m, state, 0);
  flush_screen(m);
  return 0;
}

}  // namespace tty86
