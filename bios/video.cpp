#include "bios/bios.h"
#include "bios/screen.h"
#include "host/host.h"

namespace tty86 {

namespace {

// AH = 00h: the text modes 00h-03h and 07h; bit 7 of AL keeps the cells as they are.
void set_mode(Machine& m) {
  uint8_t mode = byte_reg(m, AL) & 0x7F;
  if (mode > 3 && mode != 7) {
    fail(*m.host, "%04x:%04x int 10,00 mode %02x not implemented\n", m.seg[CS].selector, m.ip,
         byte_reg(m, AL));
  }
  claim_screen(m);
  set_text_mode(m, mode, (byte_reg(m, AL) & 0x80) != 0);
}

// AH = 05h: pages 0-7; any other number changes nothing.
void select_page(Machine& m) {
  uint8_t page = byte_reg(m, AL);
  if (page >= screen_pages) return;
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
    case 0x13: claim_screen(m); return write_string_service(m);
    default: return;
  }
}

// Every function but the queries (03h, 08h, 0Fh) and teletype output (0Eh) means the guest
// uses the screen, which is shown from then on, the first time at once; a function not listed
// returns with nothing changed.
[[gnu::noinline]] void screen_function(Machine& m) {
  bool was_in_use = m.screen.in_use;
  text_function(m);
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
