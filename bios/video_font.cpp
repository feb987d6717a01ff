#include <cstring>

#include "bios/bios.h"
#include "bios/font.h"
#include "bios/graphics.h"
#include "bios/screen.h"

namespace tty86 {

namespace {

uint8_t* vga_rom(Machine& m, uint16_t offset) {
  return m.mem + uint32_t{vga_rom_segment} * 16 + offset;
}

template <size_t lines>
void copy_font(uint8_t* to, const std::array<std::array<uint8_t, lines>, 256>& font) {
  for (unsigned c = 0; c < 256; ++c) std::memcpy(to + c * lines, font[c].data(), lines);
}

void set_vector(Machine& m, unsigned n, uint16_t segment, uint16_t offset) {
  store_word(m.mem + 4 * n, offset);
  store_word(m.mem + 4 * n + 2, segment);
}

}  // namespace

void install_fonts(Machine& m) {
  copy_font(vga_rom(m, vga_font_8x8), font_8x8);
  copy_font(vga_rom(m, vga_font_8x14), font_8x14);
  copy_font(vga_rom(m, vga_font_8x16), font_8x16);
  *vga_rom(m, vga_no_alternates) = 0;
  std::memcpy(m.mem + rom_font_8x8, vga_rom(m, vga_font_8x8), 128 * 8);
  set_vector(m, 0x1F, vga_rom_segment, vga_font_8x8 + 128 * 8);
}

void point_font_vector(Machine& m, bool graphics) {
  if (graphics && m.mem[video_mode] != 0x13) {
    // The CGA's modes: characters 00h-7Fh from the table of the PC's ROM.
    set_vector(m, 0x43, static_cast<uint16_t>(rom_font_8x8 >> 4),
               static_cast<uint16_t>(rom_font_8x8 & 0xF));
    return;
  }
  set_vector(m, 0x43, vga_rom_segment, graphics ? vga_font_8x8 : vga_font_8x16);
}

// AH = 11h AL = 30h: the font information: ES:BP the table BH names (00h vector 1Fh, 01h vector
// 43h, 02h 8x14, 03h 8x8, 04h its upper half, 05h and 07h the 9-dot replacements, 06h 8x16),
// CX the lines per character of the screen's font and DL its rows - 1. Any other AL changes
// nothing.
void font_service(Machine& m) {
  if (byte_reg(m, AL) != 0x30) return;
  uint16_t segment = vga_rom_segment, offset;
  switch (byte_reg(m, BH)) {
    case 0x00:
    case 0x01: {
      uint32_t vector = 4 * (byte_reg(m, BH) == 0 ? 0x1F : 0x43);
      offset = load_word(m.mem + vector);
      segment = load_word(m.mem + vector + 2);
      break;
    }
    case 0x02: offset = vga_font_8x14; break;
    case 0x03: offset = vga_font_8x8; break;
    case 0x04: offset = vga_font_8x8 + 128 * 8; break;
    case 0x06: offset = vga_font_8x16; break;
    case 0x05:
    case 0x07: offset = vga_no_alternates; break;
    default: return;
  }
  load_segment(m, ES, segment);
  m.regs[BP] = offset;
  m.regs[CX] = load_word(m.mem + character_height);
  byte_reg(m, DL) = m.mem[video_last_row];
}

}  // namespace tty86
