#include <algorithm>
#include <cstring>

#include "bios/bios.h"
#include "bios/font.h"
#include "bios/graphics.h"
#include "bios/screen.h"
#include "devices/ports.h"
#include "host/host.h"

namespace tty86 {

namespace {

// The offset in video memory of the start of pixel row y: the CGA keeps the even rows in the
// first 8 KiB and the odd ones in the next.
uint32_t row_offset(const GraphicsMode& g, unsigned y) {
  unsigned row_bytes = g.width * g.bits / 8;
  if (g.bits == 8) return y * row_bytes;
  return (y & 1) * 0x2000 + (y >> 1) * row_bytes;
}

// The colour of a pixel that fills a whole byte.
uint8_t fill_byte(const GraphicsMode& g, uint8_t colour) {
  switch (g.bits) {
    case 1: return (colour & 1) ? 0xFF : 0x00;
    case 2: return static_cast<uint8_t>((colour & 3) * 0x55);
    default: return colour;
  }
}

// Lines 0-7 of character c as the BIOS draws it: through vector 1Fh for 80h-FFh in the CGA's
// modes, as on a PC, and otherwise through vector 43h, which a mode set aims at the 8x8 font.
// A guest that sets either vector draws with its own font.
void glyph_lines(const Machine& m, const GraphicsMode& g, uint8_t c, uint8_t lines[8]) {
  bool upper = g.bits < 8 && c >= 0x80;
  uint32_t vector = 4 * (upper ? 0x1F : 0x43);
  uint16_t offset = load_word(m.mem + vector), segment = load_word(m.mem + vector + 2);
  unsigned first = (upper ? c - 0x80u : c) * 8u;
  for (unsigned i = 0; i < 8; ++i) {
    lines[i] = m.mem[uint32_t{segment} * 16 + ((offset + first + i) & 0xFFFF)];
  }
}

// Character c in the cell at row, column: its dots in `colour` on colour 0, or, with bit 7 of
// the colour in a CGA mode, its dots exclusive-ored into what is there.
void draw_character(Machine& m, const GraphicsMode& g, unsigned row, unsigned column, uint8_t c,
                    uint8_t colour) {
  uint8_t lines[8];
  glyph_lines(m, g, c, lines);
  bool exclusive_or = g.bits < 8 && (colour & 0x80) != 0;
  uint8_t value = g.bits < 8 ? static_cast<uint8_t>(colour & ((1u << g.bits) - 1)) : colour;
  for (unsigned r = 0; r < 8; ++r) {
    for (unsigned d = 0; d < 8; ++d) {
      bool dot = (lines[r] >> (7 - d) & 1) != 0;
      if (exclusive_or && !dot) continue;
      write_pixel(m, g, column * 8 + d, row * 8 + r, dot ? value : 0, exclusive_or);
    }
  }
}

struct CellWindow {
  unsigned top, left, bottom, right;
};

// Moves the character rows of window w up (or down) by `lines`, pixel row by pixel row, and
// fills the rows left behind with `colour`; 0 lines, or more than the window holds, clear it.
void scroll_pixels(Machine& m, const GraphicsMode& g, CellWindow w, unsigned lines, bool up,
                   uint8_t colour) {
  unsigned height = w.bottom - w.top + 1;
  if (lines == 0 || lines > height) lines = height;
  unsigned cell_bytes = g.bits;  // 8 pixels of `bits` each
  unsigned from = w.left * cell_bytes, width = (w.right - w.left + 1) * cell_bytes;
  uint8_t* buffer = m.mem + g.buffer;
  auto copy_row = [&](unsigned to_row, unsigned from_row) {
    for (unsigned r = 0; r < 8; ++r) {
      std::memmove(buffer + row_offset(g, to_row * 8 + r) + from,
                   buffer + row_offset(g, from_row * 8 + r) + from, width);
    }
  };
  auto fill_row = [&](unsigned row) {
    for (unsigned r = 0; r < 8; ++r) {
      std::memset(buffer + row_offset(g, row * 8 + r) + from, fill_byte(g, colour), width);
    }
  };
  unsigned kept = height - lines;
  for (unsigned i = 0; i < kept; ++i) {
    unsigned to = up ? w.top + i : w.bottom - i;
    copy_row(to, up ? to + lines : to - lines);
  }
  for (unsigned i = 0; i < lines; ++i) fill_row(up ? w.bottom - i : w.top + i);
}

// One character the teletype way at cursor c, drawn in `colour`: BEL does nothing, BS moves
// back within the row, CR to its start, LF down a row; going down from the last row scrolls the
// screen up a row, filled with colour 0.
void put_graphics_teletype(Machine& m, const GraphicsMode& g, Cursor& c, uint8_t ch,
                           uint8_t colour) {
  teletype_step(
      c, g.columns, ch,
      [&](Cursor at, uint8_t byte) { draw_character(m, g, at.row, at.column, byte, colour); },
      [&](Cursor) {
        scroll_pixels(m, g, {0, 0, screen_rows - 1, g.columns - 1}, 1, true, 0);
      });
}

}  // namespace

void set_graphics_mode(Machine& m, const GraphicsMode& g, bool keep) {
  m.mem[video_mode] = g.number;
  store_word(m.mem + video_columns, static_cast<uint16_t>(g.columns));
  store_word(m.mem + video_page_size, g.page_size);
  store_word(m.mem + video_page_start, 0);
  std::memset(m.mem + cursor_positions, 0, 2 * screen_pages);
  store_word(m.mem + cursor_shape, 0x0607);
  m.mem[active_page] = 0;
  store_word(m.mem + crtc_port, 0x3D4);
  m.mem[crt_mode_register] = g.crt_mode;
  m.mem[crt_palette] = g.palette;
  m.mem[video_last_row] = screen_rows - 1;
  store_word(m.mem + character_height, 8);
  write_cga_colour_select(m, g.palette);
  reset_dac(m);
  reset_attribute_controller(m);
  point_font_vector(m, true);
  // The whole of the mode's window: 64 KiB at A0000h, 32 KiB at B8000h.
  if (!keep) std::memset(m.mem + g.buffer, 0, g.bits == 8 ? 0x10000 : 0x8000);
}

uint8_t read_pixel(const Machine& m, const GraphicsMode& g, unsigned x, unsigned y) {
  const uint8_t* row = m.mem + g.buffer + row_offset(g, y);
  if (g.bits == 8) return row[x];
  unsigned bit = x * g.bits;
  unsigned shift = 8 - g.bits - bit % 8;
  return static_cast<uint8_t>(row[bit / 8] >> shift & ((1u << g.bits) - 1));
}

void write_pixel(Machine& m, const GraphicsMode& g, unsigned x, unsigned y, uint8_t colour,
                 bool exclusive_or) {
  uint8_t* row = m.mem + g.buffer + row_offset(g, y);
  if (g.bits == 8) {
    row[x] = exclusive_or ? static_cast<uint8_t>(row[x] ^ colour) : colour;
    return;
  }
  unsigned bit = x * g.bits;
  unsigned shift = 8 - g.bits - bit % 8;
  unsigned mask = ((1u << g.bits) - 1) << shift;
  uint8_t& byte = row[bit / 8];
  unsigned value = (colour << shift) & mask;
  byte = static_cast<uint8_t>(exclusive_or ? byte ^ value : (byte & ~mask) | value);
}

// AH = 0Ch: colour AL at column CX, row DX; bit 7 of AL in a CGA mode exclusive-ors it in.
// A pixel outside the screen is not written.
void write_pixel_service(Machine& m) {
  const GraphicsMode* g = current_graphics_mode(m);
  unsigned x = m.regs[CX], y = m.regs[DX];
  if (g == nullptr || x >= g->width || y >= g->height) return;
  uint8_t colour = byte_reg(m, AL);
  bool exclusive_or = g->bits < 8 && (colour & 0x80) != 0;
  if (g->bits < 8) colour &= static_cast<uint8_t>((1u << g->bits) - 1);
  write_pixel(m, *g, x, y, colour, exclusive_or);
}

// AH = 0Dh: AL the colour at column CX, row DX (0 outside the screen).
void read_pixel_service(Machine& m) {
  const GraphicsMode* g = current_graphics_mode(m);
  unsigned x = m.regs[CX], y = m.regs[DX];
  if (g == nullptr) return;
  byte_reg(m, AL) = x < g->width && y < g->height ? read_pixel(m, *g, x, y) : 0;
}

// AH = 06h and 07h: as in text, with BH the colour of the blank rows.
void graphics_scroll_service(Machine& m, bool up) {
  const GraphicsMode& g = *current_graphics_mode(m);
  CellWindow w{byte_reg(m, CH), byte_reg(m, CL),
               std::min<unsigned>(byte_reg(m, DH), screen_rows - 1),
               std::min<unsigned>(byte_reg(m, DL), g.columns - 1)};
  if (w.top > w.bottom || w.left > w.right) return;
  scroll_pixels(m, g, w, byte_reg(m, AL), up, byte_reg(m, BH));
}

uint8_t character_in_cell(const Machine& m, const GraphicsMode& g, unsigned row, unsigned column) {
  uint8_t cell[8] = {};
  for (unsigned r = 0; r < 8; ++r) {
    for (unsigned d = 0; d < 8; ++d) {
      if (read_pixel(m, g, column * 8 + d, row * 8 + r) != 0) cell[r] |= 0x80 >> d;
    }
  }
  for (unsigned ch = 0; ch < 256; ++ch) {
    uint8_t lines[8];
    glyph_lines(m, g, static_cast<uint8_t>(ch), lines);
    if (std::memcmp(lines, cell, 8) == 0) return static_cast<uint8_t>(ch);
  }
  return 0;
}

// AH = 08h: the character the cell at the cursor shows.
void graphics_read_cell_service(Machine& m) {
  const GraphicsMode& g = *current_graphics_mode(m);
  Cursor c = on_screen(cursor_of(m, shown_page(m)), g.columns);
  byte_reg(m, AL) = character_in_cell(m, g, c.row, c.column);
}

// AH = 09h and 0Ah: AL drawn CX times from the cursor on in colour BL; the cursor stays, and the
// count stops at the end of the screen.
void graphics_write_cells_service(Machine& m) {
  const GraphicsMode& g = *current_graphics_mode(m);
  Cursor c = cursor_of(m, shown_page(m));
  unsigned first = c.row * g.columns + c.column, room = screen_rows * g.columns;
  if (first >= room) return;
  unsigned count = std::min<unsigned>(m.regs[CX], room - first);
  for (unsigned i = first; i < first + count; ++i) {
    draw_character(m, g, i / g.columns, i % g.columns, byte_reg(m, AL), byte_reg(m, BL));
  }
}

// AH = 0Eh in a graphics mode: AL drawn the teletype way in colour BL, and to the host's
// teletype output.
void graphics_teletype(Machine& m, uint8_t ch) {
  const GraphicsMode& g = *current_graphics_mode(m);
  unsigned page = shown_page(m);
  Cursor c = cursor_of(m, page);
  put_graphics_teletype(m, g, c, ch, byte_reg(m, BL));
  set_cursor(m, page, c);
  m.host->put_teletype(ch);
}

// AH = 13h in a graphics mode: as in text, each character drawn in its attribute as a colour.
void graphics_write_string_service(Machine& m) {
  uint8_t how = byte_reg(m, AL);
  if (how > 3) return;
  const GraphicsMode& g = *current_graphics_mode(m);
  unsigned page = shown_page(m);
  Cursor c{byte_reg(m, DH), byte_reg(m, DL)};
  uint16_t offset = m.regs[BP];
  for (unsigned i = 0; i < m.regs[CX]; ++i) {
    uint8_t ch = m.seg[ES].base[offset++];
    uint8_t colour = byte_reg(m, BL);
    if (how & 2) colour = m.seg[ES].base[offset++];
    put_graphics_teletype(m, g, c, ch, colour);
  }
  if (how & 1) set_cursor(m, page, c);
}

// AH = 0Bh: BH = 00h sets the background (in 640x200 the foreground) colour and the bright
// palette from bits 0-4 of BL, BH = 01h the palette from bit 0 of BL (1: cyan, magenta,
// white); both through the CGA's colour select register, whose value the data area keeps.
void cga_palette_service(Machine& m) {
  uint8_t value = m.mem[crt_palette];
  uint8_t bl = byte_reg(m, BL);
  switch (byte_reg(m, BH)) {
    case 0x00: value = static_cast<uint8_t>((value & 0xE0) | (bl & 0x1F)); break;
    case 0x01: value = static_cast<uint8_t>((value & 0xDF) | (bl & 1) << 5); break;
    default: return;
  }
  m.mem[crt_palette] = value;
  write_cga_colour_select(m, value);
}

uint8_t dac_colour_of(const Machine& m, unsigned colour16) {
  const AttributeController& a = m.attributes;
  uint8_t r = a.registers[colour16 & 15], select = a.registers[0x14];
  // Bits 5-4 from the colour select register when the mode register says so; bits 7-6 always.
  uint8_t low = (a.registers[0x10] & 0x80) ? static_cast<uint8_t>((r & 0x0F) | (select & 3) << 4)
                                           : static_cast<uint8_t>(r & 0x3F);
  return static_cast<uint8_t>(low | (select & 0x0C) << 4);
}

uint32_t rgb_of_dac(const Machine& m, unsigned dac_colour) {
  const uint8_t* c = m.dac.colours[dac_colour & 0xFF];
  uint32_t rgb = 0;
  for (unsigned i = 0; i < 3; ++i) rgb = rgb << 8 | static_cast<uint32_t>(c[i] << 2 | c[i] >> 4);
  return rgb;
}

GraphicsScreen graphics_frame(Machine& m, const GraphicsMode& g, bool pixels) {
  ScreenWatch& w = m.screen;
  if (g.bits == 8) {
    if (pixels) std::memcpy(w.pixels, m.mem + g.buffer, g.width * g.height);
    for (unsigned c = 0; c < 256; ++c) w.palette[c] = rgb_of_dac(m, c);
  } else {
    for (unsigned y = 0; pixels && y < g.height; ++y) {
      for (unsigned x = 0; x < g.width; ++x) w.pixels[y * g.width + x] = read_pixel(m, g, x, y);
    }
    // The CGA's colours of the pixel values, from its colour select register: in 320x200
    // colour 0 is the background and 1-3 one of the palettes (mode 05h: cyan, red, white),
    // bright with bit 4; in 640x200 colour 1 is the foreground on black.
    uint8_t select = m.cga_colour_select;
    unsigned colours[4] = {0, 0, 0, 0};
    if (g.bits == 1) {
      colours[1] = select & 0x0F;
    } else {
      static constexpr unsigned palettes[3][3] = {{2, 4, 6}, {3, 5, 7}, {3, 4, 7}};
      const unsigned* p = palettes[g.number == 0x05 ? 2 : (select >> 5) & 1];
      unsigned bright = (select & 0x10) ? 8 : 0;
      colours[0] = select & 0x0F;
      for (unsigned i = 0; i < 3; ++i) colours[i + 1] = p[i] + bright;
    }
    std::fill(std::begin(w.palette), std::end(w.palette), 0);
    for (unsigned i = 0; i < 4; ++i) w.palette[i] = rgb_of_dac(m, dac_colour_of(m, colours[i]));
  }
  return {w.pixels, g.width, g.height, w.palette};
}

}  // namespace tty86
