// The display adapter's status port, which programs poll to draw between frames: the vertical
// retrace of a 60 Hz display lasts about 1.2 ms of every 16.7 ms, timed by the host's clock.
#include "devices/ports.h"
#include "host/host.h"

namespace tty86 {

namespace {

constexpr int64_t frame_us = 1000000 / 60;
constexpr int64_t retrace_us = 1200;

}  // namespace

uint8_t read_display_status(Machine& m) {
  bool retrace = m.host->clock_us() % frame_us >= frame_us - retrace_us;
  // Outside the retrace, bit 0 (display disabled: the horizontal retrace) changes with every
  // read, so that loops waiting for either edge of it end.
  m.display_toggle ^= 1;
  m.attributes.data_next = 0;
  return retrace ? 0x09 : m.display_toggle;
}

}  // namespace tty86
