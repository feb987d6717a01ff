// Channel 0 of the 8253: it counts down from 65,536 at 1,193,182 Hz, and each time it reaches 0
// the PC's timer interrupt falls due (the run loop paces those ticks from the same host clock).
// Programs read the count for short delays and random seeds, low byte then high byte.
#include "devices/ports.h"
#include "host/host.h"

namespace tty86 {

namespace {

// Input clocks of the chip since the host's clock started, modulo 65536.
uint16_t elapsed_clocks(Machine& m) {
  uint64_t us = static_cast<uint64_t>(m.host->clock_us());
  // Whole seconds and the rest apart, so that the product never overflows.
  uint64_t clocks = us / 1000000 * timer_chip_hz + us % 1000000 * timer_chip_hz / 1000000;
  return static_cast<uint16_t>(clocks);
}

}  // namespace

uint8_t read_timer_count(Machine& m) {
  TimerChip& t = m.timer_chip;
  // A count latched by the control word is held until both its bytes have been read.
  uint16_t count = t.latched ? t.latch : static_cast<uint16_t>(0x10000 - elapsed_clocks(m));
  uint8_t byte = t.high_next ? static_cast<uint8_t>(count >> 8) : static_cast<uint8_t>(count);
  if (t.high_next) t.latched = 0;
  t.high_next ^= 1;
  return byte;
}

// The reload value is taken as written but not used: the ticks keep the PC's rate.
void write_timer_count(Machine&, uint8_t) {}

void write_timer_control(Machine& m, uint8_t value) {
  // Bits 7-6 select the channel; only channel 0 is modelled.
  if ((value & 0xC0) != 0) return;
  TimerChip& t = m.timer_chip;
  t.high_next = 0;
  // Access bits 00: latch the count as it stands. Any other value sets a mode, which ends a
  // latch that was not read.
  if ((value & 0x30) == 0) {
    t.latch = static_cast<uint16_t>(0x10000 - elapsed_clocks(m));
    t.latched = 1;
  } else {
    t.latched = 0;
  }
}

}  // namespace tty86
