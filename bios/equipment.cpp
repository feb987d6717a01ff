#include "bios/bios.h"

namespace tty86 {

void init_equipment(Machine& m) {
  // Bit 0: diskette drives present, bits 4-5 = 10b: colour 80x25, bits 6-7 = 0: one drive.
  store_word(m.mem + equipment_word, 0x0021);
  store_word(m.mem + memory_size_word, 640);
}

// Both answer from the data area, as a PC does: a guest that changes the words changes the
// answers.
void equipment_service(Machine& m) { m.regs[AX] = load_word(m.mem + equipment_word); }

void memory_size_service(Machine& m) { m.regs[AX] = load_word(m.mem + memory_size_word); }

}  // namespace tty86
