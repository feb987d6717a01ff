// The VGA's colour table, the DAC: a colour number from the attribute controller or, in mode
// 13h, straight from video memory, picks one of 256 colours of 6-bit red, green and blue.
// Programs set it through ports: an index to 3C8h, then red, green and blue to 3C9h, the index
// moving on after each blue; read back the same way after an index to 3C7h.
#include <array>

#include "devices/ports.h"

namespace tty86 {

namespace {

// The VGA's start-up colours: the 16 colours of the CGA, 16 greys, and then three brightnesses
// (full, 28 and 16) of three saturations each, every one a circle of 24 hues from blue through
// red and green back to blue; the last eight are black.
constexpr std::array<std::array<uint8_t, 3>, 256> standard_colours = [] {
  std::array<std::array<uint8_t, 3>, 256> t{};
  for (unsigned c = 0; c < 16; ++c) {
    uint8_t bright = (c & 8) ? 0x15 : 0;
    auto level = [&](unsigned bit) {
      return static_cast<uint8_t>(((c & bit) ? 0x2A : 0) + bright);
    };
    t[c] = {level(4), level(2), level(1)};
    if (c == 6) t[c][1] = 0x15;  // brown, not dark yellow
  }
  constexpr uint8_t greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                 0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
  for (unsigned i = 0; i < 16; ++i) t[16 + i] = {greys[i], greys[i], greys[i]};
  // For each block the five levels from the low component to the high one.
  constexpr uint8_t levels[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 20, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 11, 13, 16},  {11, 12, 13, 15, 16},
  };
  unsigned n = 32;
  for (const auto& l : levels) {
    // Blue full, red rising; red full, blue falling; green rising; red falling; blue rising;
    // green falling: 6 sides of 4 steps.
    for (unsigned step = 0; step < 24; ++step, ++n) {
      unsigned side = step / 4, k = step % 4;
      uint8_t up = l[k], down = l[4 - k], lo = l[0], hi = l[4];
      switch (side) {
        case 0: t[n] = {up, lo, hi}; break;
        case 1: t[n] = {hi, lo, down}; break;
        case 2: t[n] = {hi, up, lo}; break;
        case 3: t[n] = {down, hi, lo}; break;
        case 4: t[n] = {lo, hi, up}; break;
        default: t[n] = {lo, down, hi}; break;
      }
    }
  }
  return t;
}();

}  // namespace

void reset_dac(Machine& m) {
  VgaDac& d = m.dac;
  for (unsigned c = 0; c < 256; ++c) {
    for (unsigned i = 0; i < 3; ++i) d.colours[c][i] = standard_colours[c][i];
  }
  d.write_index = d.read_index = d.component = d.reading = 0;
}

void write_dac_index(Machine& m, uint8_t value, bool for_reading) {
  VgaDac& d = m.dac;
  (for_reading ? d.read_index : d.write_index) = value;
  d.component = 0;
  d.reading = for_reading;
}

void write_dac_data(Machine& m, uint8_t value) {
  VgaDac& d = m.dac;
  d.colours[d.write_index][d.component] = value & 0x3F;
  if (++d.component == 3) {
    d.component = 0;
    ++d.write_index;
  }
}

uint8_t read_dac_data(Machine& m) {
  VgaDac& d = m.dac;
  uint8_t value = d.colours[d.read_index][d.component];
  if (++d.component == 3) {
    d.component = 0;
    ++d.read_index;
  }
  return value;
}

}  // namespace tty86
