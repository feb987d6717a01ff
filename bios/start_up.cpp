#include "bios/bios.h"
#include "bios/screen.h"

namespace tty86 {

void start_bios(Machine& m) {
  // Vector n of 00h-1Fh holds 0000:n, which raise_interrupt() serves natively.
  for (unsigned n = 0; n < 32; ++n) {
    store_word(m.mem + 4 * n, static_cast<uint16_t>(n));
    store_word(m.mem + 4 * n + 2, 0x0000);
  }

  init_equipment(m);
  insert_diskette(m, default_diskette);

  // Keyboard ring head and tail both at 001Eh: the ring is empty.
  store_word(m.mem + key_ring_head, 0x001E);
  store_word(m.mem + key_ring_tail, 0x001E);

  init_screen(m);
}

}  // namespace tty86
