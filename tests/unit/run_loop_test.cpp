// The run loop's stop test and the pacing of timer and keyboard interrupts.
#include <gtest/gtest.h>

#include <numeric>

#include "run/run_loop.h"
#include "support/machine_fixture.h"

namespace tty86::testing {
namespace {

TEST(TickPeriods, CycleOf4096AddsUpTo225Seconds) {
  int32_t total = 0, short_periods = 0;
  for (int32_t d = 0; d < 4096; ++d) {
    int32_t p = tick_period(d);
    ASSERT_TRUE(p == 54 || p == 55) << d;
    total += p;
    short_periods += p == 54;
  }
  EXPECT_EQ(total, 225000);
  EXPECT_EQ(short_periods, 280);
  EXPECT_EQ(tick_period(0), 54);
  for (int32_t d = 1; d <= 13; ++d) EXPECT_EQ(tick_period(d), 55) << d;
  EXPECT_EQ(tick_period(14), 54);
}

// The pacing of the ticks: a poll counts the ticks due; they wait as requests until taken.
class Pacing : public MachineTest {
 protected:
  TickPacing pacing;
  uint16_t ticks_counted() const { return word_at(0x46C); }
};

TEST_F(Pacing, FirstTickIsDueAsSoonAsTheClockMoves) {
  EXPECT_EQ(poll_clock(m, pacing), 0);
  host.now = 1;
  EXPECT_EQ(poll_clock(m, pacing), 1);
  EXPECT_EQ(pacing.tick_baseline, 54);
  EXPECT_EQ(poll_clock(m, pacing), 0);
  host.now = 55;
  EXPECT_EQ(poll_clock(m, pacing), 1);
  EXPECT_EQ(pacing.tick_baseline, 109);
  EXPECT_EQ(m.ticks_due, 2u);
  EXPECT_EQ(m.request_waiting, 1);
  take_interrupt_requests(m);
  EXPECT_EQ(ticks_counted(), 2);
  EXPECT_EQ(m.ticks_due, 0u);
  EXPECT_EQ(m.request_waiting, 0);
}

TEST_F(Pacing, PauseOfTenSecondsCountsEveryMissedTick) {
  host.now = 10000;
  // Ticks are due at 0, 54, 109, ...: those below 10000 ms.
  EXPECT_EQ(poll_clock(m, pacing), 183);
  EXPECT_EQ(m.ticks_due, 183u);
  take_interrupt_requests(m);
  EXPECT_EQ(ticks_counted(), 183);
  EXPECT_EQ(host.key_tests, 183) << "one key test per tick taken";
}

TEST_F(Pacing, TicksGoOnWhenTheMillisecondCountWrapsAfter24Days) {
  pacing.tick_baseline = INT32_MAX - 10;
  // 200 ms later, past the wrap of the 32-bit count: due at -10, +44, +99 and +154.
  host.now = static_cast<int32_t>(static_cast<uint32_t>(INT32_MAX) + 190u);
  EXPECT_EQ(poll_clock(m, pacing), 4);
  EXPECT_EQ(pacing.tick_baseline, static_cast<int32_t>(static_cast<uint32_t>(INT32_MAX) + 209u));
  EXPECT_EQ(poll_clock(m, pacing), 0);
}

TEST_F(Pacing, ClockThatNeverMovesDoublesTheIntervalUpTo2To30) {
  for (int poll = 1; poll <= 56; ++poll) EXPECT_EQ(poll_clock(m, pacing), 0);
  EXPECT_EQ(pacing.poll_interval, 1 << 30);
  for (int poll = 0; poll < 40; ++poll) poll_clock(m, pacing);
  EXPECT_EQ(pacing.poll_interval, 1 << 30);
  EXPECT_EQ(m.ticks_due, 0u);
}

TEST_F(Pacing, IntervalDoublesAfterFourIdlePollsAndStaysForOneTickDue) {
  for (int i = 0; i < 3; ++i) poll_clock(m, pacing);
  EXPECT_EQ(pacing.poll_interval, 65536);
  poll_clock(m, pacing);
  EXPECT_EQ(pacing.poll_interval, 131072);
  host.now = 1;
  poll_clock(m, pacing);
  EXPECT_EQ(pacing.poll_interval, 131072);
  EXPECT_EQ(pacing.idle_polls, 4);
}

TEST_F(Pacing, IntervalComesDownWhenAPollFindsTicksOverdue) {
  for (int poll = 1; poll <= 56; ++poll) poll_clock(m, pacing);
  ASSERT_EQ(pacing.poll_interval, 1 << 30);
  host.now = 10000;  // 183 ticks due: the poll came 182 periods late
  poll_clock(m, pacing);
  EXPECT_EQ(pacing.poll_interval, 1 << 22) << "2^30 over 2^8, the bit width of 183";
  host.now = 10200;  // three more: late again
  poll_clock(m, pacing);
  EXPECT_EQ(pacing.poll_interval, 1 << 20);
  for (int i = 0; i < 3; ++i) {
    host.now += 2000;
    poll_clock(m, pacing);
  }
  EXPECT_EQ(pacing.poll_interval, 65536) << "never below the start value";
}

TEST_F(Pacing, RunStepsStopsAtZeroZeroBeforeTheNextInstruction) {
  RunState state = start_run(m);
  m.ip = 0;
  EXPECT_TRUE(run_steps(m, state, 10));
  EXPECT_EQ(state.poll_countdown, 65536);
}

TEST_F(Pacing, FirstPollComesAfter65536Steps) {
  code({0xEB, 0xFE});  // jmp $
  RunState state = start_run(m);
  host.now = 1000;
  run_steps(m, state, 65536);
  EXPECT_EQ(ticks_counted(), 0);
  run_steps(m, state, 1);
  EXPECT_EQ(ticks_counted(), 19);  // ticks due at 0, 54, ..., 988
  EXPECT_EQ(state.poll_countdown, 65536 - 1);
}

TEST_F(Pacing, LongRepeatedStringStepsBringThePollForward) {
  // rep stosw of 32768 words, then jmp back: each trip is two steps and 32768 iterations.
  code({0xB9, 0x00, 0x80, 0xF3, 0xAB, 0xEB, 0xF9});  // mov cx, 8000h; rep stosw; jmp $-5
  load_segment(m, ES, 0x2000);
  RunState state = start_run(m);
  host.now = 100;
  run_steps(m, state, 10);  // the ten steps hold 98304 iterations
  EXPECT_EQ(ticks_counted(), 0);
  run_steps(m, state, 1);  // counted as instructions, they brought the poll forward
  EXPECT_EQ(ticks_counted(), 2);
}

}  // namespace
}  // namespace tty86::testing
