// Guests that aim the machine at itself: vector values that would make a native service raise
// itself without end must still leave every tick a bounded step.
#include <gtest/gtest.h>

#include "bios/bios.h"
#include "run/run_loop.h"
#include "support/bios_fixture.h"

namespace tty86::testing {
namespace {

class TimerHookAimedAtTheTimer : public BiosTest {};

TEST_F(TimerHookAimedAtTheTimer, TickCountsOnceAndReturns) {
  // INT 1Ch through vector 0000:0008 reaches the timer service again, whose 1Ch would reach it
  // once more, and so on.
  set_vector(0x1C, 0x0000, 0x0008);
  GuestState before = state();
  call(0x08);
  GuestState want = before;
  want.mem[tick_count] = 1;
  expect_state(want);

  call(0x08);
  EXPECT_EQ(word_at(tick_count), 2) << "the next tick is served as usual";
}

TEST_F(TimerHookAimedAtTheTimer, TickFromTheRunLoopEndsTheStep) {
  set_vector(0x1C, 0x0000, 0x0008);
  put(0x7C00, {0xEB, 0xFE});  // JMP $
  host.now = 200;             // four ticks due: at 0, 54, 109 and 164 ms
  TickPacing pacing;
  EXPECT_EQ(poll_clock(m, pacing), 4);
  take_interrupt_requests(m);
  EXPECT_EQ(word_at(tick_count), 4);
  EXPECT_EQ(m.ticks_due, 0u);
}

}  // namespace
}  // namespace tty86::testing
