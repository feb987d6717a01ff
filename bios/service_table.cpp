#include "bios/bios.h"
#include "bios/hooks.h"
#include "host/host.h"

namespace tty86 {

constinit const std::array<ServiceRoutine, 32> service_table = [] {
  std::array<ServiceRoutine, 32> table{};
  table[0x08] = timer_tick_service;
  table[0x09] = keyboard_interrupt_service;
  table[0x10] = video_service;
  table[0x11] = equipment_service;
  table[0x12] = memory_size_service;
  table[0x13] = disk_service;
  table[0x14] = serial_service;
  table[0x15] = system_service;
  table[0x16] = keyboard_service;
  table[0x17] = printer_service;
  table[0x1A] = clock_service;
  table[0x1C] = user_tick_service;
  return table;
}();

void bios_service(Machine& m, uint8_t number) {
  ServiceRoutine routine = number < 32 ? service_table[number] : nullptr;
  if (routine == nullptr) unimplemented_service(m, number);
  // Most calls find no request waiting: the one byte is all they test.
  if (m.request_waiting && let_requests_in(m, number)) [[unlikely]]
    return;
  if constexpr (hooks::enabled) hooks::service_starting(m, number);
  routine(m);
  if constexpr (hooks::enabled) hooks::service_finished(m, number);
}

[[noreturn]] void unimplemented_service(Machine& m, uint8_t number) {
  fail(*m.host, "%04x:%04x int %02x,%02x not implemented\n", m.seg[CS].selector, m.ip, number,
       byte_reg(m, AH));
}

}  // namespace tty86
