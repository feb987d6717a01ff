// The run loop: one instruction per step, the stop test before each, and the host clock
// polled every so many instructions and turned into timer (08h) and keyboard (09h) interrupts.
#pragma once

#include <cstdint>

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
  int32_t poll_countdown = 65536;
};

// Length of tick period `phase` (0-4095): 54 or 55 ms.
constexpr int32_t tick_period(int32_t phase) {
  return ((phase * 225000 + 225000) >> 12) - ((phase * 225000) >> 12);
}

// Starts the pacing at the current host clock.
RunState start_run(Machine& m);

// One clock poll: delivers every tick now due (each followed by a keyboard interrupt when a
// key waits), or counts an idle poll. Returns the number of ticks delivered.
int poll_clock(Machine& m, TickPacing& pacing);

// One timer tick, followed by a keyboard interrupt when a key waits.
void deliver_tick(Machine& m);

// Runs until the guest reaches 0000:0000; returns the exit status 0. Failures end the run
// through the host.
int run_loop(Machine& m);

// Runs at most max_steps steps; true when the guest reached 0000:0000.
bool run_steps(Machine& m, RunState& state, uint64_t max_steps);

// Opens the image at `path` (or ends the run with the open failure), builds the one machine
// and loads its boot sector: the start of every program that runs an image.
Machine& boot_machine(Host& host, const char* path);

// The program: checks the command line, opens the image, builds the machine and runs it.
int run_program(int argc, char** argv, Host& host);

}  // namespace tty86
