// INT 15h, the AT's system services: the timed wait that games pace their frames with, the
// extended memory size (none) and the keyboard intercept. Every other function is refused as a
// PC without it refuses it, so that programs that probe for one go on.
#include "bios/bios.h"
#include "host/host.h"

namespace tty86 {

namespace {

constexpr uint8_t status_not_supported = 0x86;

// AH = 86h: waits CX:DX microseconds. The guest waits at the service's entry with interrupts
// on, as in a HLT, until the host clock reaches the end of the wait; the service is entered
// again at each tick or key and ends once the time is up.
void timed_wait(Machine& m) {
  int64_t now = m.host->clock_us();
  TimedWait& w = m.timed_wait;
  if (!w.active) {
    w.active = 1;
    w.until_us = now + int64_t{m.regs[CX]} * 65536 + m.regs[DX];
  }
  if (now < w.until_us) return wait_in_native_service(m, 0x15);
  w.active = 0;
  m.CF = 0;
}

}  // namespace

void system_service(Machine& m) {
  switch (byte_reg(m, AH)) {
    case 0x86: return timed_wait(m);
    case 0x88:  // extended memory above 1 MiB: none
      m.regs[AX] = 0x0000;
      m.CF = 0;
      return;
    case 0x4F:  // keyboard intercept: the scan code in AL is kept as it is
      m.CF = 1;
      return;
    default:
      byte_reg(m, AH) = status_not_supported;
      m.CF = 1;
      return;
  }
}

}  // namespace tty86
