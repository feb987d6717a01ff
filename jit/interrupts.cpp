// INT and IRET as translated code runs them: through the machine's own interrupt entry and
// frame, with the flags moved between m.translated_flags and their bytes around it.
#include <exception>

#include "jit/emitter.h"

namespace tty86::jit {

namespace {

uint32_t enter_interrupt(Machine* m, uint32_t n) {
  const uint8_t* vector = m->mem + 4 * n;
  uint16_t offset = load_word(vector), segment = load_word(vector + 2);
  bool native = is_native_vector(segment, offset);
  uint16_t old_sp = m->regs[SP];
  flags_from_translated(*m);
  raise_interrupt(*m, static_cast<uint8_t>(n));
  flags_to_translated(*m);
  // A native service may have written memory that holds translated code, or halted to wait
  // for a key; a guest handler's frame may have landed on translated code.
  if (native) return m->halted || reach_holds_code(*m, service_reach(static_cast<uint8_t>(offset)));
  return pushed_into_code(*m, old_sp);
}

}  // namespace

// A failure of the service (an unprovided one ends the run) cannot pass through the frames of
// translated code: it is kept, and raised again by the run loop of translated code.
uint32_t translated_interrupt(Machine* m, uint32_t n) {
  try {
    return enter_interrupt(m, n);
  } catch (...) {
    keep_failure(*m, std::current_exception());
    return 1;
  }
}

uint32_t translated_iret(Machine* m) {
  flags_from_translated(*m);
  pop_interrupt_frame(*m);
  flags_to_translated(*m);
  return m->IF & m->request_waiting;
}

}  // namespace tty86::jit
