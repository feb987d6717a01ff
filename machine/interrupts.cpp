#include "bios/bios.h"
#include "host/host.h"
#include "machine/machine.h"

namespace tty86 {

void raise_interrupt(Machine& m, uint8_t n) {
  uint16_t offset = load_word(m.mem + 4 * n);
  uint16_t segment = load_word(m.mem + 4 * n + 2);
  if (segment == 0 && offset < 32) {
    // The service number is the vector's offset, not n.
    bios_service(m, static_cast<uint8_t>(offset));
    return;
  }
  push_word(m, pack_flags(m));
  m.TF = 0;
  m.IF = 0;
  push_word(m, m.seg[CS].selector);
  push_word(m, m.ip);
  load_segment(m, CS, segment);
  m.ip = offset;
}

void bios_service(Machine& m, uint8_t number) {
  ServiceRoutine routine = number < 32 ? service_table[number] : nullptr;
  if (routine == nullptr) unimplemented_service(m, number);
  routine(m);
}

[[noreturn]] void unimplemented_service(Machine& m, uint8_t number) {
  fail(*m.host, "%04x:%04x int %02x,%02x not implemented\n", m.seg[CS].selector, m.ip, number,
       byte_reg(m, AH));
}

}  // namespace tty86
