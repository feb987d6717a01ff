#include "bios/service_table.h"
#include "bios/hooks.h"
#include "host/host.h"

namespace tty86 {

void bios_service(Machine& m, uint8_t number) {
  ServiceRoutine routine = number < 32 ? service_rows[number].routine : nullptr;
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
