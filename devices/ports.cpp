#include "devices/ports.h"

namespace tty86 {

uint8_t read_port(Machine& m, uint16_t port) {
  switch (port) {
    case 0x40: return read_timer_count(m);
    case 0x3BA:
    case 0x3DA: return read_display_status(m);
    default: return m.ports[port];
  }
}

void write_port(Machine& m, uint16_t port, uint8_t value) {
  m.ports[port] = value;
  switch (port) {
    case 0x40: write_timer_count(m, value); return;
    case 0x43: write_timer_control(m, value); return;
    default: return;
  }
}

}  // namespace tty86
