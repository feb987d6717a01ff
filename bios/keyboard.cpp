#include "bios/bios.h"
#include "host/host.h"

namespace tty86 {

// Rows of eight host codes; letters, Ctrl+letter and Shift+letter share their key's code.
constinit const std::array<uint8_t, 128> scan_code_table = {
    0x00, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // 00h-07h
    0x0E, 0x0F, 0x1C, 0x25, 0x26, 0x1C, 0x31, 0x18,  // 08h-0Fh
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // 10h-17h
    0x2D, 0x15, 0x2C, 0x01, 0x2B, 0x1B, 0x07, 0x0C,  // 18h-1Fh
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  // 20h-27h
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // 28h-2Fh
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 30h-37h
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 38h-3Fh
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // 40h-47h
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // 48h-4Fh
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // 50h-57h
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // 58h-5Fh
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // 60h-67h
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // 68h-6Fh
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // 70h-77h
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29, 0x0E,  // 78h-7Fh
};

namespace {

// One code from the host console, waiting for it. When the input has ended no key can ever
// come, and the guest that waits for one cannot go on.
int wait_for_key(Machine& m, uint8_t number) {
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
  if (code & 0x80) return;
  uint8_t scan = scan_code_table[code];
  if (scan == 0) return;
  uint16_t head = load_word(m.mem + key_ring_head);
  uint16_t tail = load_word(m.mem + key_ring_tail);
  if (key_ring_next(tail) == head) return;  // full: one slot always stays free
  m.mem[0x400 + tail] = code;
  m.mem[0x400 + tail + 1] = scan;
  store_word(m.mem + key_ring_tail, key_ring_next(tail));
}

void keyboard_interrupt_service(Machine& m) { enqueue_key(m, wait_for_key(m, 0x09)); }

void keyboard_service(Machine& m) {
  uint16_t head = load_word(m.mem + key_ring_head);
  switch (byte_reg(m, AH)) {
    case 0x00:  // read a key; the machine stands still until one can be queued
      while (head == load_word(m.mem + key_ring_tail)) enqueue_key(m, wait_for_key(m, 0x16));
      m.regs[AX] = load_word(m.mem + 0x400 + head);
      store_word(m.mem + key_ring_head, key_ring_next(head));
      return;
    case 0x01:  // test for a key; never looks at the host console
      if (head == load_word(m.mem + key_ring_tail)) {
        m.ZF = 1;
        m.regs[AX] = 0x0000;
      } else {
        m.ZF = 0;
        m.regs[AX] = load_word(m.mem + 0x400 + head);
      }
      return;
    default: unimplemented_service(m, 0x16);
  }
}

}  // namespace tty86
