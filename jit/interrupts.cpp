// INT and IRET as translated code runs them: through the machine's own interrupt entry and
// frame, with the flags moved between m.translated_flags and their bytes around it.
#include "jit/emitter.h"

namespace tty86::jit {

uint32_t translated_interrupt(Machine* m, uint32_t n) {
  const uint8_t* vector = m->mem + 4 * n;
  bool native = is_native_vector(load_word(vector + 2), load_word(vector));
  uint16_t old_sp = m->regs[SP];
  flags_from_translated(*m);
  raise_interrupt(*m, static_cast<uint8_t>(n));
  flags_to_translated(*m);
  // A native service may have written memory, halted to wait for a key, or failed the run; a
  // guest handler's frame may have landed on translated code.
  return native || pushed_into_code(*m, old_sp);
}

uint32_t translated_iret(Machine* m) {
  flags_from_translated(*m);
  pop_interrupt_frame(*m);
  flags_to_translated(*m);
  return m->IF & m->request_waiting;
}

}  // namespace tty86::jit
