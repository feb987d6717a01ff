#include "bios/bios.h"

namespace tty86 {

// INT 17h, printers: the machine has none, and every function answers with the status of a
// printer port that is not there: time-out.
void printer_service(Machine& m) { byte_reg(m, AH) = 0x01; }

}  // namespace tty86
