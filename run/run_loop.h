// The run loop: one instruction per step, the test for a native vector (and the stop) after
// each, and the host clock polled every so many instructions and turned into timer (08h) and
// keyboard (09h) interrupt requests, which are taken while IF = 1.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"
#include "jit/jit.h"
#include "machine/machine.h"

namespace tty86 {

// Pacing of the timer ticks, in milliseconds of the host clock: 4096 ticks every 225000 ms.
struct TickPacing {
  int32_t tick_baseline = 0;  // clock value up to which ticks have been delivered
  int32_t tick_phase = 0;     // position 0-4095 in the cycle of 4096 tick periods
  int32_t poll_interval = 65536;
  int32_t idle_polls = 4;  // polls without a due tick left before poll_interval doubles
};

struct RunState {
  TickPacing pacing;
  int32_t poll_countdown = 65536;  // instructions (and string iterations) before the next poll
};

// Length of tick period `phase` (0-4095): 54 or 55 ms.
constexpr int32_t tick_period(int32_t phase) {
  return ((phase * 225000 + 225000) >> 12) - ((phase * 225000) >> 12);
}

// Starts the pacing at the current host clock.
RunState start_run(Machine& m);

// One clock poll: counts every tick now due into the machine's requests (m.ticks_due), which
// take_interrupt_requests() delivers. Four polls in a row without a due tick double
// poll_interval (up to 2^30); a poll that finds more than one tick due brings it down again
// (to no less than 65536), so that a tick is never much more than a period late. Returns
// the number of ticks that fell due.
int poll_clock(Machine& m, TickPacing& pacing);

// Takes the waiting timer and keyboard requests while IF = 1, one after another, each through
// its vector: a tick is INT 08h, after which the host keyboard is tested and a waiting key
// requests INT 09h. A request that enters a guest handler clears IF, so the next waits until
// the guest returns with IRET or sets IF: frames are never stacked one on another. Taking one
// ends a halt.
void take_interrupt_requests(Machine& m);

// The processor is halted with IF = 1 and no request waits: sleeps on the host until the next
// tick falls due or a key arrives, and counts what came as requests.
void wait_for_interrupt(Machine& m, TickPacing& pacing);

// What a run loop does at an instruction boundary before the next instruction may run. Every
// loop that runs the machine (tty86's, the debugger's) goes through it.
enum class Boundary {
  run,     // the next instruction may run: through run_chain()
  stop,    // CS:IP is 0000:0000, reached by a transfer of control: the run ends, status 0
  served,  // a native service ran, or interrupts were taken: look again
  waited,  // the halted processor slept on the host until a tick or a key: look again
};
// In this order: a halted processor takes its interrupt or waits (HLT with IF = 0 ends the
// run); CS:IP at 0000:00nn runs service nn (enter_native_vector); a waiting request is taken
// when IF = 1 and no STI, MOV SS or POP SS holds it off.
Boundary prepare_step(Machine& m, RunState& state);

// Whether a waiting request is taken at this boundary: IF = 1 and no STI, MOV SS or POP SS
// holds it off.
inline bool request_can_be_taken(const Machine& m) {
  return !m.interrupt_shadow && (m.IF & m.request_waiting);
}

// Whether prepare_step() has work before the next instruction: a loop that runs single steps
// in a burst ends the burst there.
inline bool boundary_has_work(const Machine& m) {
  return m.halted || at_native_vector(m) || request_can_be_taken(m);
}

// A chain that ended at a native vector: ends the run when it ran on there past offset FFFFh
// of segment 0 instead of transferring control.
void check_arrival(Machine& m);

// Runs up to `steps` instructions (at least 1) as one chain: only one when the last
// instruction holds interrupts off for the next. A chain that reached a native vector by
// running on past offset FFFFh of segment 0 ends the run with "0000:IIII ran off the end of
// segment 0". Returns the number of instructions run; the iterations of repeated string
// instructions among them wait in m.string_work for the clock poll's countdown.
// Inline, so that a loop of single steps (tty86-debug's) pays no call around each.
// `untouched`: nothing but the chains themselves has written memory since the last chain (no
// interrupt was entered, no native service ran, no debugger wrote), so translated code need not
// compare its bytes again.
inline uint32_t run_chain(Machine& m, uint32_t steps, bool untouched = false) {
  // After STI, MOV SS or POP SS the next instruction runs alone, before any interrupt.
  if (m.interrupt_shadow) steps = 1;
  m.interrupt_shadow = 0;
  uint32_t ran =
      m.translations != nullptr ? run_translated(m, steps, untouched) : execute_chain(m, steps);
  if (at_native_vector(m) && !m.halted) check_arrival(m);
  return ran;
}

// Runs until the guest reaches 0000:0000; returns the exit status 0. Failures end the run
// through the host.
int run_loop(Machine& m);

// Runs at most max_steps steps (a wait of the halted processor counts as one); true when the
// guest reached 0000:0000.
bool run_steps(Machine& m, RunState& state, uint64_t max_steps);

// Opens the image at `path` (or ends the run with the open failure), builds the one machine
// and loads its boot sector: the start of every program that runs an image.
Machine& boot_machine(Host& host, const char* path);

// The program: checks the command line, opens the image, builds the machine and runs it.
int run_program(int argc, char** argv, Host& host);

}  // namespace tty86
