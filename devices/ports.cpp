#include "devices/ports.h"

namespace tty86 {

uint8_t read_port(Machine& m, uint16_t port) {
  switch (port) {
    case 0x40: return read_timer_count(m);
    case 0x3BA:
    case 0x3DA: return read_display_status(m);
    case 0x3C0: return read_attribute_index(m);
    case 0x3C1: return read_attribute_data(m);
    case 0x3C7: return m.dac.reading ? 3 : 0;
    case 0x3C8: return m.dac.write_index;
    case 0x3C9: return read_dac_data(m);
    case 0x3D9: return m.cga_colour_select;
    default: return m.ports[port];
  }
}

void write_port(Machine& m, uint16_t port, uint8_t value) {
  m.ports[port] = value;
  switch (port) {
    case 0x40: write_timer_count(m, value); return;
    case 0x43: write_timer_control(m, value); return;
    case 0x3C0: write_attribute_controller(m, value); return;
    case 0x3C7: write_dac_index(m, value, true); return;
    case 0x3C8: write_dac_index(m, value, false); return;
    case 0x3C9: write_dac_data(m, value); return;
    case 0x3D9: write_cga_colour_select(m, value); return;
    default: return;
  }
}

}  // namespace tty86
