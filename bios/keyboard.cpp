#include "bios/bios.h"
#include "bios/screen.h"
#include "host/host.h"

namespace tty86 {

namespace {

// One code from the host console, waiting for it. When the input has ended no key can ever
// come, and the guest that waits for one cannot go on.
int wait_for_key(Machine& m, uint8_t number) {
  // What the guest has drawn is on view while it waits.
  flush_screen(m);
  int c = m.host->read_key();
  if (c == end_of_input) {
    fail(*m.host, "%04x:%04x int %02x,%02x end of input\n", m.seg[CS].selector, m.ip, number,
         byte_reg(m, AH));
  }
  return c;
}

}  // namespace

void enqueue_key(Machine& m, int c) {
  uint8_t code = static_cast<uint8_t>(c);
  uint8_t scan = static_cast<uint8_t>(c >> 8);
  if (!(c & pc_key_flag)) {
    if (code & 0x80) return;
    scan = scan_code_table[code];
    if (scan == 0) return;
  }
  if (key_ring_full(m)) return;
  uint16_t tail = load_word(m.mem + key_ring_tail);
  m.mem[0x400 + tail] = code;
  m.mem[0x400 + tail + 1] = scan;
  store_word(m.mem + key_ring_tail, key_ring_next(tail));
}

// One slot always stays free, so that a full ring is told apart from an empty one.
bool key_ring_full(const Machine& m) {
  return key_ring_next(load_word(m.mem + key_ring_tail)) == load_word(m.mem + key_ring_head);
}

// A key is taken from the host only when the ring has room for it; otherwise it stays in the
// host's input until a later interrupt finds room, so no typed-ahead key is lost.
void keyboard_interrupt_service(Machine& m) {
  if (!key_ring_full(m)) enqueue_key(m, wait_for_key(m, 0x09));
}

void keyboard_service(Machine& m) {
  uint16_t head = load_word(m.mem + key_ring_head);
  switch (byte_reg(m, AH)) {
    case 0x00:  // read a key, waiting for one
    case 0x10:  // the same for the enhanced keyboard
      while (head == load_word(m.mem + key_ring_tail)) {
        if (!m.host->key_waiting() && !m.host->input_ended()) {
          // Nothing typed yet: wait with interrupts on, so that ticks go on meanwhile.
          wait_in_native_service(m, 0x16);
          return;
        }
        enqueue_key(m, wait_for_key(m, 0x16));
      }
      m.regs[AX] = load_word(m.mem + 0x400 + head);
      store_word(m.mem + key_ring_head, key_ring_next(head));
      return;
    case 0x01:  // test for a key; never looks at the host console
    case 0x11:
      if (head == load_word(m.mem + key_ring_tail)) {
        m.ZF = 1;
        m.regs[AX] = 0x0000;
      } else {
        m.ZF = 0;
        m.regs[AX] = load_word(m.mem + 0x400 + head);
      }
      return;
    case 0x02:  // shift flags: no shift, lock or Alt key is ever down
      byte_reg(m, AL) = 0x00;
      return;
    case 0x12:  // the same, with the enhanced keyboard's extended flags in AH
      m.regs[AX] = 0x0000;
      return;
    default: unimplemented_service(m, 0x16);
  }
}

}  // namespace tty86
