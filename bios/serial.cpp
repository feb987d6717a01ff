#include "bios/bios.h"

namespace tty86 {

// INT 14h, serial ports: the machine has none (the equipment word says so), and every function
// answers as a PC's BIOS does for a port that is not there: time-out in AH, nothing in AL.
void serial_service(Machine& m) {
  byte_reg(m, AH) = 0x80;
  byte_reg(m, AL) = 0x00;
}

}  // namespace tty86
