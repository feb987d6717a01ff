#include "bios/bios.h"
#include "bios/graphics.h"
#include "bios/screen.h"
#include "host/host.h"

namespace tty86 {

namespace {

// AH = 00h: the text modes 00h-03h and 07h, and the graphics modes 04h-06h and 13h; bit 7 of
// AL keeps video memory as it is.
void set_mode(Machine& m) {
  uint8_t mode = byte_reg(m, AL) & 0x7F;
  bool keep = (byte_reg(m, AL) & 0x80) != 0;
  const GraphicsMode* g = graphics_mode(mode);
  if (g == nullptr && mode > 3 && mode != 7) {
    fail(*m.host, "%04x:%04x int 10,00 mode %02x not implemented\n", m.seg[CS].selector, m.ip,
         byte_reg(m, AL));
  }
  claim_screen(m);
  if (g != nullptr) return set_graphics_mode(m, *g, keep);
  set_text_mode(m, mode, keep);
}

// AH = 05h: pages 0-7; any other number changes nothing.
void select_page(Machine& m) {
  uint8_t page = byte_reg(m, AL);
  if (page >= screen_pages || current_graphics_mode(m) != nullptr) return;
  m.mem[active_page] = page;
  store_word(m.mem + video_page_start,
             static_cast<uint16_t>(page * uint32_t{screen_geometry(m).page_size}));
}

void text_function(Machine& m) {
  switch (byte_reg(m, AH)) {
    case 0x00: return set_mode(m);
    case 0x01:  // cursor shape: CH start line (bit 5 hides it), CL end line
      claim_screen(m);
      return store_word(m.mem + cursor_shape, m.regs[CX]);
    case 0x02:  // set the cursor of page BH to row DH, column DL
      claim_screen(m);
      return set_cursor(m, byte_reg(m, BH), {byte_reg(m, DH), byte_reg(m, DL)});
    case 0x03: {  // read the cursor of page BH, and the shape
      Cursor c = cursor_of(m, byte_reg(m, BH));
      byte_reg(m, DH) = c.row;
      byte_reg(m, DL) = c.column;
      m.regs[CX] = load_word(m.mem + cursor_shape);
      return;
    }
    case 0x05: claim_screen(m); return select_page(m);
    case 0x06: claim_screen(m); return scroll_up_service(m);
    case 0x07: claim_screen(m); return scroll_down_service(m);
    case 0x08: return read_cell_service(m);
    case 0x09:
    case 0x0A: claim_screen(m); return write_cells_service(m, byte_reg(m, AH) == 0x09);
    case 0x0F:  // the mode, the columns and the page on view
      byte_reg(m, AL) = m.mem[video_mode];
      byte_reg(m, AH) = m.mem[video_columns];
      byte_reg(m, BH) = m.mem[active_page];
      return;
    case 0x0B: claim_screen(m); return cga_palette_service(m);
    case 0x0C: claim_screen(m); return write_pixel_service(m);
    case 0x0D: return read_pixel_service(m);
    case 0x10: claim_screen(m); return palette_service(m);
    case 0x11: return font_service(m);
    case 0x13: claim_screen(m); return write_string_service(m);
    default: return;
  }
}

// The functions that work on cells, in a graphics mode: on pixels.
void graphics_function(Machine& m) {
  switch (byte_reg(m, AH)) {
    case 0x06: return graphics_scroll_service(m, true);
    case 0x07: return graphics_scroll_service(m, false);
    case 0x08: return graphics_read_cell_service(m);
    case 0x09:
    case 0x0A: return graphics_write_cells_service(m);
    case 0x13: return graphics_write_string_service(m);
    default: return text_function(m);
  }
}

// Every function but the queries (03h, 08h, 0Dh, 0Fh, 11h) and teletype output (0Eh) means the
// guest uses the screen, which is shown from then on, the first time at once; a function not listed
// returns with nothing changed.
[[gnu::noinline]] void screen_function(Machine& m) {
  bool was_in_use = m.screen.in_use;
  if (current_graphics_mode(m) != nullptr) {
    graphics_function(m);
  } else {
    text_function(m);
  }
  if (!was_in_use && m.screen.in_use) flush_screen(m);
}

}  // namespace

// Teletype output, by far the most frequent, goes straight on: it never claims the screen.
void video_service(Machine& m) {
  if (byte_reg(m, AH) == 0x0E) {
    ++m.activity;
    return teletype_service(m);
  }
  screen_function(m);
}

}  // namespace tty86
