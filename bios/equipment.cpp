#include "bios/bios.h"

namespace tty86 {

// No equipment bits: no diskette count, no video mode, no coprocessor.
void equipment_service(Machine& m) { m.regs[AX] = 0x0000; }

void memory_size_service(Machine& m) { m.regs[AX] = 640; }

}  // namespace tty86
