// The timer and keyboard interrupt requests: the pacing of the ticks from the host clock, the
// requests that wait while IF = 0, and the halted processor's sleep on the host. The clock
// and the key input are read through the Host only, so a host with a virtual clock drops in.
#include <algorithm>
#include <bit>

#include "bios/bios.h"
#include "bios/screen.h"
#include "host/host.h"
#include "run/run_loop.h"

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

constexpr int32_t shortest_poll_interval = 65536;

// Counts every tick due by the clock now into the machine's requests; a screen the guest uses
// is shown on the host as it stands, at most one frame per screen_frame_ms.
int count_due_ticks(Machine& m, TickPacing& p) {
  int32_t now = m.host->clock_ms();
  refresh_screen(m, now);
  int due = 0;
  while (later(now, p.tick_baseline)) {
    p.tick_baseline = wrapping_add(p.tick_baseline, tick_period(p.tick_phase));
    p.tick_phase = (p.tick_phase + 1) & 4095;
    ++due;
  }
  m.ticks_due += static_cast<uint32_t>(due);
  update_request_waiting(m);
  return due;
}

}  // namespace

int poll_clock(Machine& m, TickPacing& p) {
  int due = count_due_ticks(m, p);
  if (due == 0) {
    if (--p.idle_polls == 0) {
      // Doubling stops at 2^30: twice that no longer fits a signed 32-bit count.
      if (p.poll_interval <= (INT32_MAX >> 1)) p.poll_interval *= 2;
      p.idle_polls = 4;
    }
    return 0;
  }
  p.idle_polls = 4;
  if (due > 1) {
    // The poll came more than a period late: the steps since the last one took longer than
    // the interval was grown for. It comes down to a fraction of what would have been on time.
    p.poll_interval = std::max(shortest_poll_interval,
                               p.poll_interval >> std::bit_width(static_cast<unsigned>(due)));
  }
  return due;
}

namespace {

// Raises the interrupt of a request; when that enters a guest handler, notes where its frame
// lies.
void take_request(Machine& m, uint8_t n) {
  bool native = is_native_vector(load_word(m.mem + 4 * n + 2), load_word(m.mem + 4 * n));
  raise_interrupt(m, n);
  if (!native) m.request_frame = RequestFrame{m.seg[SS].selector, m.regs[SP], 1};
}

}  // namespace

void take_interrupt_requests(Machine& m) {
  while (m.IF && m.request_waiting) {
    m.halted = 0;
    if (m.key_due) {
      m.key_due = 0;
      update_request_waiting(m);
      take_request(m, 0x09);
      continue;
    }
    --m.ticks_due;
    update_request_waiting(m);
    take_request(m, 0x08);
    // The keyboard is tested once per tick taken; a waiting key is a request of its own.
    if (m.host->key_waiting()) m.key_due = m.request_waiting = 1;
  }
}

void wait_for_interrupt(Machine& m, TickPacing& p) {
  // The next tick falls due as soon as the clock has passed the baseline. A key wakes the
  // processor only when the keyboard ring has room for it: otherwise it stays in the input.
  // A timed wait of INT 15h ends at its own time, if that comes first.
  int32_t deadline = wrapping_add(p.tick_baseline, 1);
  TimedWait& w = m.timed_wait;
  if (w.active) {
    int64_t left_us = w.until_us - m.host->clock_us();
    int32_t end = wrapping_add(m.host->clock_ms(), static_cast<int32_t>(std::clamp<int64_t>(
                                                       (left_us + 999) / 1000, 0, tick_period(0))));
    if (later(deadline, end)) deadline = end;
  }
  refresh_screen(m, m.host->clock_ms());
  if (m.host->wait_until(deadline, !key_ring_full(m))) m.key_due = m.request_waiting = 1;
  count_due_ticks(m, p);
  // The wait's time is up: the service runs again from its entry and ends it.
  if (w.active && m.host->clock_us() >= w.until_us) m.halted = 0;
}

}  // namespace tty86
