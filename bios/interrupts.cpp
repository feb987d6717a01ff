#include "bios/bios.h"
#include "bios/hooks.h"
#include "bios/service_table.h"
#include "host/host.h"
#include "machine/machine.h"

namespace tty86 {

void raise_interrupt(Machine& m, uint8_t n) {
  if constexpr (hooks::enabled) hooks::interrupt_raised(m, n);
  uint16_t offset = load_word(m.mem + 4 * n);
  uint16_t segment = load_word(m.mem + 4 * n + 2);
  if (is_native_vector(segment, offset)) {
    // The service number is the vector's offset, not n. One without a routine ends the run
    // here, where n is known: a vector still 0000:0000 (20h-FFh from the start) names no
    // service, and the line names the interrupt itself. (bios_service() tests the same entry;
    // where it is inlined the two tests are one.)
    if (service_rows[offset].routine == nullptr) [[unlikely]]
      unimplemented_service(m, offset == 0 ? n : static_cast<uint8_t>(offset));
    bios_service(m, static_cast<uint8_t>(offset));
    return;
  }
  // The frame of push_interrupt_frame(), written out so that TF and IF are cleared between its
  // pushes: cleared after them, the interrupts benchmark runs 0.4% more host instructions.
  push_word(m, pack_flags(m));
  m.TF = 0;
  m.IF = 0;
  push_word(m, m.seg[CS].selector);
  push_word(m, m.ip);
  load_segment(m, CS, segment);
  m.ip = offset;
  if constexpr (hooks::enabled) hooks::handler_entered(m, n);
}

void raise_divide_error(Machine& m) {
  if (load_word(m.mem) == 0 && load_word(m.mem + 2) == 0) {
    fail(*m.host, "%04x:%04x divide error\n", m.seg[CS].selector, m.ip);
  }
  raise_interrupt(m, 0);
}

void enter_native_vector(Machine& m) {
  uint8_t service = static_cast<uint8_t>(m.ip);
  pop_interrupt_frame(m);
  bios_service(m, service);
}

namespace {

// Whether the guest handler of the last request is still under way: its frame is still on
// the stack it was pushed on. A handler that has moved to a stack of its own counts as done.
bool request_handler_running(Machine& m) {
  RequestFrame& f = m.request_frame;
  if (f.live && m.seg[SS].selector == f.ss && m.regs[SP] <= f.sp) return true;
  f.live = 0;
  return false;
}

}  // namespace

// Kept out of line: the services' common path is only the test of request_waiting before it.
[[gnu::noinline, gnu::cold]] bool let_requests_in(Machine& m, uint8_t service) {
  // The services that the requests themselves run (the tick, the keyboard interrupt, the user
  // tick) take none inside.
  if (!m.request_waiting || service == 0x08 || service == 0x09 || service == 0x1C) return false;
  if (request_handler_running(m)) return false;
  wait_in_native_service(m, service);
  return true;
}

void wait_in_native_service(Machine& m, uint8_t service) {
  push_interrupt_frame(m);
  load_segment(m, CS, 0);
  m.ip = service;
  m.IF = 1;
  m.halted = 1;
}

}  // namespace tty86
