// The call of translated code into the machine: a native service behind an INT or a divide
// error, with the flags moved between m.translated_flags and their bytes around it.
#include <cstddef>
#include <exception>

#include "bios/service_table.h"
#include "jit/emitter.h"

namespace tty86::jit {

namespace {

// The vector of interrupt n is native (0000:00nn): its service runs as raise_interrupt() runs
// it, on the flags in their bytes when the service looks at or sets any, or when a request
// waits, which the service may take first with the caller's FLAGS in a frame.
uint32_t enter_native_service(Machine* m, uint32_t n) {
  auto service = static_cast<uint8_t>(load_word(m->mem + 4 * n));
  // A vector still 0000:0000 names the interrupt itself, as raise_interrupt() does.
  if (service_rows[service].routine == nullptr) [[unlikely]]
    unimplemented_service(*m, service == 0 ? static_cast<uint8_t>(n) : service);
  bool flags = service_uses_flags(service) || __builtin_expect(m->request_waiting, 0);
  if (flags) flags_from_translated(*m);
  bios_service(*m, service);
  if (flags) flags_to_translated(*m);
  // A service may have halted to wait for a key, said it wrote beyond its reach, or written
  // memory that holds translated code.
  static_assert(offsetof(Machine, service_wrote_memory) == offsetof(Machine, halted) + 1);
  if (load_word(&m->halted) != 0) [[unlikely]] {
    m->service_wrote_memory = 0;
    return 1;
  }
  return reach_holds_code(*m, service_reach(service));
}

}  // namespace

// A failure of the service (an unprovided one ends the run) cannot pass through the frames of
// translated code: it is kept, and raised again by the run loop of translated code.
uint32_t translated_interrupt(Machine* m, uint32_t n) {
  try {
    return enter_native_service(m, n);
  } catch (...) {
    keep_failure(*m, std::current_exception());
    return 1;
  }
}

// raise_divide_error() ends the run where vector 0 still holds 0000:0000; any other native
// vector 0 runs its service as INT 0 runs it.
uint32_t translated_divide_error(Machine* m, uint32_t n) {
  try {
    if (load_word(m->mem) == 0 && load_word(m->mem + 2) == 0) raise_divide_error(*m);
    return enter_native_service(m, n);
  } catch (...) {
    keep_failure(*m, std::current_exception());
    return 1;
  }
}

}  // namespace tty86::jit
