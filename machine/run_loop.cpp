#include "machine/run_loop.h"

#include <algorithm>

#include "bios/screen.h"
#include "cpu/chain.h"
#include "cpu/cpu.h"
#include "host/host.h"

namespace tty86 {

namespace {

constexpr int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Whether clock value a is later than b. Compared through their difference, so that the
// comparison still holds when the 32-bit millisecond count wraps after 24.8 days: a plain
// signed comparison would then see every new clock value as earlier and stop the ticks.
constexpr bool later(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)) > 0;
}

}  // namespace

RunState start_run(Machine& m) {
  RunState state;
  state.pacing.tick_baseline = m.host->clock_ms();
  return state;
}

void deliver_tick(Machine& m) {
  raise_interrupt(m, 0x08);
  if (m.host->key_waiting()) raise_interrupt(m, 0x09);
}

int poll_clock(Machine& m, TickPacing& p) {
  int32_t now = m.host->clock_ms();
  refresh_screen(m, now);
  if (later(now, p.tick_baseline)) {
    int delivered = 0;
    while (later(now, p.tick_baseline)) {
      deliver_tick(m);
      p.tick_baseline = wrapping_add(p.tick_baseline, tick_period(p.tick_phase));
      p.tick_phase = (p.tick_phase + 1) & 4095;
      ++delivered;
    }
    p.idle_polls = 4;
    return delivered;
  }
  if (--p.idle_polls == 0) {
    // Doubling stops at 2^30: twice that no longer fits a signed 32-bit count.
    if (p.poll_interval <= (INT32_MAX >> 1)) p.poll_interval *= 2;
    p.idle_polls = 4;
  }
  return 0;
}

namespace {

// Longest run of chained steps: bounds the host stack where the compiler is not bound to turn
// the chain's calls into jumps (cpu/chain.h).
constexpr uint32_t chain_limit = tail_calls_guaranteed ? UINT32_MAX : 1024;

// Each step is the stop test, one decrement and one test, then the instruction. The steps
// between two polls run chained (execute_chain() does the stop test after each); the chain is
// never longer than the steps left before the countdown reaches 0, so every poll comes at the
// step it is due. The bounded form, for tests and fuzzing, adds a step budget.
template <bool Bounded>
bool run(Machine& m, RunState& state, uint64_t max_steps) {
  int32_t countdown = state.poll_countdown;
  uint64_t left = max_steps;
  while (!Bounded || left > 0) {
    if (at_stop(m)) break;
    if (--countdown == 0) {
      poll_clock(m, state.pacing);
      countdown = state.pacing.poll_interval;
    }
    uint32_t steps = std::min<uint32_t>(static_cast<uint32_t>(countdown), chain_limit);
    if (Bounded) steps = static_cast<uint32_t>(std::min<uint64_t>(steps, left));
    uint32_t ran = execute_chain(m, steps);
    countdown -= static_cast<int32_t>(ran - 1);
    if (Bounded) left -= ran;
  }
  state.poll_countdown = countdown;
  return at_stop(m);
}

}  // namespace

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
