// The CGA's colour select register (3D9h), which programs for the CGA write directly: in the
// 320x200 modes the background colour (bits 0-3), the bright colours (bit 4) and the palette
// (bit 5: cyan, magenta, white; else green, red, brown); in 640x200 the foreground colour.
#include "devices/ports.h"

namespace tty86 {

void write_cga_colour_select(Machine& m, uint8_t value) { m.cga_colour_select = value; }

}  // namespace tty86
