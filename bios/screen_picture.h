// The screen as a picture, as a VGA shows it: a graphics mode at its own resolution, pixel for
// pixel; a text mode as 720x400 dots, 9x16 a cell (18x16 in 40 columns), drawn from the 8x16
// font in the attributes' colours, with the 9th column of the line characters C0h-DFh carried
// on and the cursor left out.
#pragma once

#include "host/png_file.h"
#include "machine/machine.h"

namespace tty86 {

Picture screen_picture(Machine& m);

}  // namespace tty86
