// The run loop's stop test and the pacing of timer and keyboard interrupts.
#include <gtest/gtest.h>

#include <numeric>

#include "machine/run_loop.h"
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

// Guest handlers in vectors 08h and 09h make each delivery visible as 6 bytes of stack.
class Pacing : public MachineTest {
 protected:
  static constexpr uint16_t timer_handler = 0x0500, keyboard_handler = 0x0600;
  TickPacing pacing;

  Pacing() {
    set_vector(0x08, 0x0000, timer_handler);
    set_vector(0x09, 0x0000, keyboard_handler);
    load_segment(m, SS, 0x3000);
    m.regs[SP] = 0xF000;
  }
  unsigned entries() const { return (0xF000 - m.regs[SP]) / 6; }
  // The ip pushed by entry i (0 = the first), which tells which handler was running.
  uint16_t pushed_ip(unsigned i) const { return word_at(0x30000 + 0xF000 - 6 * (i + 1)); }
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
  EXPECT_EQ(entries(), 2u);
}

TEST_F(Pacing, PauseOfTenSecondsDeliversTheMissedTicksInOneBurst) {
  host.now = 10000;
  int delivered = poll_clock(m, pacing);
  // Ticks are due at 0, 54, 109, ...: those below 10000 ms.
  EXPECT_EQ(delivered, 183);
  EXPECT_EQ(host.key_tests, 183) << "one key test per delivered tick";
  EXPECT_EQ(entries(), 183u);
  EXPECT_EQ(pacing.idle_polls, 4);
  EXPECT_EQ(pacing.poll_interval, 65536);
}

TEST_F(Pacing, KeyWaitingAtEveryTickGivesOneKeyboardInterruptPerTick) {
  host.key_always = true;
  host.now = 200;  // four ticks: due at 0, 54, 109, 164
  EXPECT_EQ(poll_clock(m, pacing), 4);
  ASSERT_EQ(entries(), 8u);
  // Each timer entry is followed by one keyboard entry, which interrupts the timer handler.
  for (unsigned i = 0; i < 8; i += 2) {
    EXPECT_EQ(pushed_ip(i + 1), timer_handler) << i;
  }
  // A guest keyboard handler is entered; the key test itself never takes the key.
  EXPECT_TRUE(host.key_waiting());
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
  EXPECT_EQ(entries(), 0u);
}

TEST_F(Pacing, IntervalDoublesAfterFourIdlePollsAndNeverShrinks) {
  for (int i = 0; i < 3; ++i) poll_clock(m, pacing);
  EXPECT_EQ(pacing.poll_interval, 65536);
  poll_clock(m, pacing);
  EXPECT_EQ(pacing.poll_interval, 131072);
  host.now = 1;
  poll_clock(m, pacing);
  EXPECT_EQ(pacing.poll_interval, 131072);
  EXPECT_EQ(pacing.idle_polls, 4);
}

TEST_F(Pacing, RunStepsStopsAtZeroZeroBeforeTheNextInstruction) {
  RunState state = start_run(m);
  m.ip = 0;
  EXPECT_TRUE(run_steps(m, state, 10));
  EXPECT_EQ(state.poll_countdown, 65536);
}

TEST_F(Pacing, FirstPollComesAtThe65536thStep) {
  code({0xEB, 0xFE});  // jmp $
  RunState state = start_run(m);
  host.now = 1000;
  run_steps(m, state, 65535);
  EXPECT_EQ(entries(), 0u);
  run_steps(m, state, 1);
  EXPECT_EQ(entries(), 19u);  // ticks due at 0, 54, ..., 988
  EXPECT_EQ(state.poll_countdown, 65536);
}

TEST_F(Pacing, GuestThatNeverEndsStillGetsTicksWithInterruptsDisabled) {
  code({0xFA, 0xEB, 0xFE});  // cli; jmp $
  RunState state = start_run(m);
  host.now = 110;
  run_steps(m, state, 200000);
  EXPECT_EQ(m.IF, 0);
  EXPECT_EQ(entries(), 3u);  // due at 0, 54 and 109
}

}  // namespace
}  // namespace tty86::testing
