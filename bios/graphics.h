// The PC's graphics modes: the CGA's 320x200 in four colours (04h, 05h) and 640x200 in two (06h),
// two pixel rows interleaved in B800:0000 (even rows from 0, odd rows from 2000h), and the VGA's
// 320x200 in 256 colours (13h), one byte a pixel from A000:0000. The BIOS draws characters into
// them from its 8x8 font, and the host is shown each frame as colour numbers and a palette.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "machine/machine.h"

namespace tty86 {

struct GraphicsMode {
  uint8_t number;
  unsigned width, height;
  unsigned bits;       // per pixel: 1, 2 or 8
  uint32_t buffer;     // linear start of video memory
  unsigned columns;    // characters of 8x8 dots per row
  uint16_t page_size;  // what the data area reports at 044Ch
  uint8_t crt_mode;    // the CGA's mode register value, at 0465h
  uint8_t palette;     // the CGA's colour select value, at 0466h and port 3D9h
};

inline constexpr GraphicsMode graphics_modes[] = {
    {0x04, 320, 200, 2, 0xB8000, 40, 0x4000, 0x2A, 0x30},
    {0x05, 320, 200, 2, 0xB8000, 40, 0x4000, 0x2E, 0x30},
    {0x06, 640, 200, 1, 0xB8000, 80, 0x4000, 0x1E, 0x3F},
    {0x13, 320, 200, 8, 0xA0000, 40, 0xFA00, 0x29, 0x30},
};

// The mode's record, or null when `mode` (the data area's mode byte) is no graphics mode.
constexpr const GraphicsMode* graphics_mode(uint8_t mode) {
  for (const GraphicsMode& g : graphics_modes) {
    if (g.number == mode) return &g;
  }
  return nullptr;
}
inline const GraphicsMode* current_graphics_mode(const Machine& m) {
  return graphics_mode(m.mem[0x449]);  // the mode byte
}

// The planar EGA and VGA modes, which the BIOS does not set.
constexpr bool planar_mode(uint8_t mode) {
  return mode == 0x0D || mode == 0x0E || mode == 0x10 || mode == 0x12;
}

// Sets a graphics mode as a PC BIOS does: the data area fields, the cursor at the top left, the
// standard colours, vector 43h at the mode's font, and unless `keep` video memory cleared.
void set_graphics_mode(Machine& m, const GraphicsMode& g, bool keep);

// The colour number of pixel x, y (inside the mode's screen), and a write of one; `exclusive_or`
// combines it with the pixel's colour.
uint8_t read_pixel(const Machine& m, const GraphicsMode& g, unsigned x, unsigned y);
void write_pixel(Machine& m, const GraphicsMode& g, unsigned x, unsigned y, uint8_t colour,
                 bool exclusive_or);

// The character whose dots the cell at row, column shows (any colour on colour 0), as a PC's
// BIOS finds it by comparing the cell with its font; 00h when none matches.
uint8_t character_in_cell(const Machine& m, const GraphicsMode& g, unsigned row, unsigned column);

// INT 10h functions in a graphics mode, on the guest registers (bios/video_graphics.cpp).
void write_pixel_service(Machine& m);               // AH = 0Ch
void read_pixel_service(Machine& m);                // AH = 0Dh
void graphics_scroll_service(Machine& m, bool up);  // AH = 06h, 07h
void graphics_read_cell_service(Machine& m);        // AH = 08h
void graphics_write_cells_service(Machine& m);      // AH = 09h, 0Ah
void graphics_teletype(Machine& m, uint8_t ch);     // AH = 0Eh
void graphics_write_string_service(Machine& m);     // AH = 13h
void cga_palette_service(Machine& m);               // AH = 0Bh (any mode)
void palette_service(Machine& m);                   // AH = 10h (bios/video_palette.cpp)
void font_service(Machine& m);                      // AH = 11h (bios/video_font.cpp)

// The fonts in memory as a PC has them (bios/video_font.cpp): the 8x8 characters 00h-7Fh at
// F000:FA6E, where the CGA's ROM keeps them; the VGA's tables of 8x8, 8x14 and 16 lines in its
// ROM's segment C000h, with vector 1Fh at the upper half of the 8x8 one (characters 80h-FFh).
inline constexpr uint32_t rom_font_8x8 = 0xFFA6E;
inline constexpr uint16_t vga_rom_segment = 0xC000;
inline constexpr uint16_t vga_font_8x8 = 0x1000, vga_font_8x14 = 0x1800, vga_font_8x16 = 0x2600;
inline constexpr uint16_t vga_no_alternates = 0x3600;  // an empty table of 9-dot replacements
void install_fonts(Machine& m);
// Vector 43h at the font of the mode: the 8x8 one in the graphics modes, 16 lines in text.
void point_font_vector(Machine& m, bool graphics);

// The 16 colours of text attributes and of the CGA as DAC colour numbers, through the attribute
// controller's palette registers; and a DAC colour as 0xRRGGBB.
uint8_t dac_colour_of(const Machine& m, unsigned colour16);
uint32_t rgb_of_dac(const Machine& m, unsigned dac_colour);

// The frame of graphics mode g as the host is shown it: every pixel's colour number (made from
// video memory when `pixels`, else as they were last made) and the palette, in m.screen.pixels
// and m.screen.palette.
GraphicsScreen graphics_frame(Machine& m, const GraphicsMode& g, bool pixels = true);

}  // namespace tty86
