#include "bios/bios.h"
#include "host/host.h"

namespace tty86 {

// Only teletype output is provided; the byte goes out as it is, with no cursor kept, and every
// other request (set mode, cursor position, ...) returns with nothing changed.
void video_service(Machine& m) {
  if (byte_reg(m, AH) == 0x0E) m.host->write_byte(byte_reg(m, AL));
}

}  // namespace tty86
