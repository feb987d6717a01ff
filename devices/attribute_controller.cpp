// The VGA's attribute controller: the 16 palette registers that turn a text attribute's colour
// into a colour number of the DAC, the border colour and the mode bits. Port 3C0h takes an index
// and then the data for it, in turn; a read of the display status (3DAh) makes the next write an
// index again, which is how programs start a sequence. 3C1h reads the register at the index.
#include "devices/ports.h"

namespace tty86 {

void reset_attribute_controller(Machine& m) {
  AttributeController& a = m.attributes;
  for (unsigned i = 0; i < 16; ++i) a.registers[i] = static_cast<uint8_t>(i);
  a.registers[0x10] = 0x0C;  // colour text with line characters, blink on
  a.registers[0x11] = 0;
  a.registers[0x12] = 0x0F;
  a.registers[0x13] = 0;
  a.registers[0x14] = 0;
  a.index = 0x20;
  a.data_next = 0;
}

void write_attribute_controller(Machine& m, uint8_t value) {
  AttributeController& a = m.attributes;
  if (!a.data_next) {
    a.index = value & 0x3F;
  } else if ((a.index & 0x1F) < sizeof a.registers) {
    a.registers[a.index & 0x1F] = value;
  }
  a.data_next ^= 1;
}

uint8_t read_attribute_index(Machine& m) { return m.attributes.index; }

uint8_t read_attribute_data(Machine& m) {
  const AttributeController& a = m.attributes;
  return (a.index & 0x1F) < sizeof a.registers ? a.registers[a.index & 0x1F] : 0;
}

}  // namespace tty86
