#include <cstring>
#include <utility>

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
// host's input until a later interrupt finds room, so no typed-ahead key is lost. When more
// keys wait and the ring has room, the next keyboard interrupt is requested at once, as a
// keyboard controller passes keys on much faster than anyone types them.
void keyboard_interrupt_service(Machine& m) {
  if (key_ring_full(m)) return;
  enqueue_key(m, wait_for_key(m, 0x09));
  request_typed_key(m);
}

void request_typed_key(Machine& m) {
  if (m.key_due || key_ring_full(m) || !m.host->key_waiting()) return;
  m.key_due = m.request_waiting = 1;
}

namespace {

// Polls of an empty ring in a row, with nothing done between them, after which the guest is
// taken to be waiting for a key and nothing else.
constexpr uint32_t idle_polls = 16;
// Polls further apart than this are a guest that works between them.
constexpr int64_t idle_poll_gap_us = 1000;
// The shortest time between two writes of the output by the polls.
constexpr int64_t output_gap_us = 1000;

// A hash of the video memory the current mode shows, to see whether the guest drew between
// two polls. Four lanes, so that the multiplies overlap.
uint64_t screen_hash(const Machine& m) {
  uint8_t mode = m.mem[video_mode];
  uint32_t start = mode == 0x13 ? 0xA0000 : mode == 0x07 ? 0xB0000 : 0xB8000;
  uint32_t length = mode == 0x13 ? 64000 : mode == 0x07 ? 4096 : 32768;
  uint64_t lane[4] = {1, 2, 3, 4};
  for (uint32_t i = 0; i < length; i += 32) {
    for (unsigned k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, m.mem + start + i + 8 * k, 8);
      lane[k] = (lane[k] ^ w) * 0x100000001B3;
    }
  }
  return lane[0] ^ (lane[1] << 1) ^ (lane[2] << 2) ^ (lane[3] << 3);
}

// AH = 01h or 11h has found the ring empty. Whether the guest has done anything since its last
// poll: shown output, moved the disk, drawn, changed a register, polled from elsewhere, or taken
// long enough to have worked. A guest that has done nothing for idle_polls polls in a row waits
// for a key and nothing else.
bool guest_idles(Machine& m) {
  KeyPolls& p = m.key_polls;
  int64_t now = m.host->clock_us();
  bool same = p.activity == m.activity && now - p.at_us < idle_poll_gap_us && p.ip == m.ip &&
              std::memcmp(p.regs, m.regs, sizeof p.regs) == 0;
  for (unsigned s = 0; same && s < 4; ++s) same = p.seg[s] == m.seg[s].selector;
  uint64_t screen = same || p.quiet == 0 ? screen_hash(m) : 0;
  same = same && screen == p.screen;
  p.quiet = same ? p.quiet + 1 : 0;
  p.activity = m.activity;
  p.at_us = now;
  p.ip = m.ip;
  p.screen = screen;
  std::memcpy(p.regs, m.regs, sizeof p.regs);
  for (unsigned s = 0; s < 4; ++s) p.seg[s] = m.seg[s].selector;
  return p.quiet >= idle_polls;
}

// The guest finds no key again with no teletype output since it last found none: it has
// written what it had to write and waits for a key, idle or busy. What it wrote goes out now,
// and what it drew is shown (at most one frame per screen_frame_ms), rather than at the next
// clock poll, which may be a tick away.
void show_output(Machine& m) {
  // At most once a millisecond, so that a guest that polls twice after each byte it writes
  // still writes in batches; a poll a moment later writes out the rest.
  int64_t now = m.host->clock_us();
  if (now < m.key_polls.show_from_us) return;
  m.key_polls.show_from_us = now + output_gap_us;
  m.host->flush_output();
  refresh_screen(m, m.host->clock_ms());
}

// AH = 01h or 11h: whether a key is there, without taking it.
void test_for_key(Machine& m, uint16_t head) {
  if (head != load_word(m.mem + key_ring_tail)) {
    m.key_polls.quiet = 0;
    m.ZF = 0;
    m.regs[AX] = load_word(m.mem + 0x400 + head);
    return;
  }
  // A poll that slept until a tick or a key now returns to the guest; the time it slept is not
  // time the guest worked. The sleep wrote out what was written before it.
  bool slept = std::exchange(m.key_polls.slept, 0) != 0;
  if (slept) m.key_polls.at_us = m.host->clock_us();
  if (!slept && m.key_polls.activity == m.activity) show_output(m);
  if (!slept && guest_idles(m)) {
    if (m.host->input_ended()) {
      fail(*m.host, "%04x:%04x int 16,%02x end of input\n", m.seg[CS].selector, m.ip,
           byte_reg(m, AH));
    }
    // Waiting for a key and nothing else: the host sleeps until the next tick or key, as in a
    // HLT, and the poll then answers.
    m.key_polls.slept = 1;
    return wait_in_native_service(m, 0x16);
  }
  m.ZF = 1;
  m.regs[AX] = 0x0000;
}

// AH = 05h: CX goes into the ring as a key typed (CL the character, CH the scan code).
void store_key(Machine& m) {
  bool full = key_ring_full(m);
  enqueue_key(m, pc_key(byte_reg(m, CH), byte_reg(m, CL)));
  byte_reg(m, AL) = full ? 0x01 : 0x00;
}

// AH = 09h: the functions provided, one bit each: the typematic settings of 03h (AL = 00h,
// 04h, 05h and 06h), the keyboard ID of 0Ah, and the enhanced functions 10h-12h.
constexpr uint8_t functions_provided = 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20;

}  // namespace

void keyboard_service(Machine& m) {
  switch (uint8_t function = byte_reg(m, AH)) {
    case 0x00:  // read a key, waiting for one
    case 0x10:  // the same for the enhanced keyboard
    case 0x01:  // test for a key
    case 0x11: {
      // A key typed and not yet in the ring comes in first, through the keyboard interrupt:
      // once per call, so that a guest handler of it that leaves the key in the input is
      // entered once, not again and again.
      if (!std::exchange(m.key_polls.requested, 0)) {
        request_typed_key(m);
        if (let_requests_in(m, 0x16)) {
          m.key_polls.requested = 1;
          return;
        }
      }
      uint16_t head = load_word(m.mem + key_ring_head);
      if (function == 0x01 || function == 0x11) return test_for_key(m, head);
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
    }
    case 0x02:  // shift flags: no shift, lock or Alt key is ever down
      byte_reg(m, AL) = 0x00;
      return;
    case 0x12:  // the same, with the enhanced keyboard's extended flags in AH
      m.regs[AX] = 0x0000;
      return;
    case 0x03:  // the typematic rate and delay: keys repeat as the host's do, whatever is set
      if (byte_reg(m, AL) == 0x06) {
        byte_reg(m, BL) = 0x00;  // 30 characters a second
        byte_reg(m, BH) = 0x01;  // after 500 ms
      }
      return;
    case 0x05: return store_key(m);
    case 0x09: byte_reg(m, AL) = functions_provided; return;
    case 0x0A: m.regs[BX] = 0x0000; return;  // no keyboard ID, as on a PC/XT keyboard
    default: unimplemented_service(m, 0x16);
  }
}

}  // namespace tty86
