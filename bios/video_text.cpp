#include <algorithm>
#include <cstring>

#include "bios/bios.h"
#include "bios/graphics.h"
#include "bios/screen.h"
#include "host/host.h"

namespace tty86 {

namespace {

// A rectangle of cells, inclusive.
struct Window {
  unsigned top, left, bottom, right;
};

// Blanks `count` cells from `cell` on: spaces in `attribute`, four cells to a store.
void blank_cells(uint8_t* cell, unsigned count, uint8_t attribute) {
  const uint8_t four[8] = {' ', attribute, ' ', attribute, ' ', attribute, ' ', attribute};
  unsigned i = 0;
  for (; i + 4 <= count; i += 4) std::memcpy(cell + 2 * i, four, 8);
  for (; i < count; ++i) std::memcpy(cell + 2 * i, four, 2);
}

// Moves the rows of window w up (or down) by `lines` and blanks the rows left behind with
// spaces in `attribute`; `lines` of 0, or more than the window's height, blanks it whole.
void scroll(uint8_t* cells, unsigned columns, Window w, unsigned lines, bool up,
            uint8_t attribute) {
  unsigned height = w.bottom - w.top + 1, width = (w.right - w.left + 1) * 2;
  if (lines == 0 || lines > height) lines = height;
  auto row = [&](unsigned r) { return cells + (r * columns + w.left) * 2; };
  unsigned kept = height - lines;
  if (width == columns * 2) {
    // Whole rows lie one after the other: they move as one block.
    if (kept > 0)
      std::memmove(row(up ? w.top : w.top + lines), row(up ? w.top + lines : w.top), kept * width);
  } else {
    for (unsigned i = 0; i < kept; ++i) {
      unsigned to = up ? w.top + i : w.bottom - i;
      std::memcpy(row(to), row(up ? to + lines : to - lines), width);
    }
  }
  for (unsigned i = 0; i < lines; ++i)
    blank_cells(row(up ? w.bottom - i : w.top + i), width / 2, attribute);
}

// AH = 06h and 07h on the page on view: AL lines, BH the attribute of the blank rows, CH, CL
// the top left and DH, DL the bottom right corner, cut to the screen.
void scroll_service(Machine& m, bool up) {
  ScreenGeometry g = screen_geometry(m);
  Window w{byte_reg(m, CH), byte_reg(m, CL), std::min<unsigned>(byte_reg(m, DH), screen_rows - 1),
           std::min<unsigned>(byte_reg(m, DL), g.columns - 1)};
  if (w.top > w.bottom || w.left > w.right) return;
  scroll(page_cells(m, g, shown_page(m)), g.columns, w, byte_reg(m, AL), up, byte_reg(m, BH));
}

// The cell at cursor c of a page, where the page has room for it.
uint8_t* cell_at(uint8_t* cells, unsigned columns, Cursor c) {
  return cells + (c.row * columns + c.column) * 2;
}

// One character the teletype way at cursor c: BEL does nothing, BS moves back within the row,
// CR to its start, LF down a row; any other byte is written, with `attribute` when it is 0-255
// and into the cell's own attribute otherwise, and the cursor moves on. Going down from the
// last row scrolls the page up a row, blank in the attribute of the cell under the cursor.
// `mirror`, when not null, takes the same changes as `cells`.
void put_teletype(uint8_t* cells, uint8_t* mirror, unsigned columns, Cursor& c, uint8_t ch,
                  int attribute) {
  auto draw = [&](Cursor at, uint8_t byte) {
    size_t cell = (at.row * columns + at.column) * 2;
    for (uint8_t* page : {cells, mirror}) {
      if (page == nullptr) continue;
      page[cell] = byte;
      if (attribute >= 0) page[cell + 1] = static_cast<uint8_t>(attribute);
    }
  };
  auto scroll_up = [&](Cursor at) {
    uint8_t fill = cell_at(cells, columns, at)[1];
    Window whole{0, 0, screen_rows - 1, columns - 1};
    for (uint8_t* page : {cells, mirror}) {
      if (page != nullptr) scroll(page, columns, whole, 1, true, fill);
    }
  };
  teletype_step(c, columns, ch, draw, scroll_up);
}

// The teletype service for any byte at any cursor. Out of line, so that the common case in
// teletype_service() needs few registers and reaches this by a tail call.
// Graphics modes have no columns in the mode table, so their characters come here too.
[[gnu::noinline]] void teletype_at_cursor(Machine& m, uint8_t ch) {
  if (current_graphics_mode(m) != nullptr) return graphics_teletype(m, ch);
  ScreenGeometry g = screen_geometry(m);
  unsigned page = shown_page(m);
  Cursor c = cursor_of(m, page);
  put_teletype(page_cells(m, g, page), m.screen.in_use ? nullptr : m.screen.bios_copy, g.columns, c,
               ch, -1);
  set_cursor(m, page, c);
  m.host->put_teletype(ch);
}

}  // namespace

void scroll_up_service(Machine& m) { scroll_service(m, true); }
void scroll_down_service(Machine& m) { scroll_service(m, false); }

// AH = 08h: AL the character and AH the attribute at the cursor of page BH.
void read_cell_service(Machine& m) {
  ScreenGeometry g = screen_geometry(m);
  unsigned page = byte_reg(m, BH);
  const uint8_t* cell = cell_at(page_cells(m, g, page), g.columns, cursor_of(m, page));
  m.regs[AX] = load_word(cell);
}

// AH = 09h and 0Ah: AL written CX times from the cursor of page BH on, with attribute BL or
// into the cells' own; the cursor stays. The count stops at the end of the page.
void write_cells_service(Machine& m, bool with_attribute) {
  ScreenGeometry g = screen_geometry(m);
  unsigned page = byte_reg(m, BH);
  Cursor c = cursor_of(m, page);
  unsigned first = c.row * g.columns + c.column, room = g.page_size / 2u;
  if (first >= room) return;
  uint8_t* cell = page_cells(m, g, page) + first * 2;
  unsigned count = std::min<unsigned>(m.regs[CX], room - first);
  for (unsigned i = 0; i < count; ++i, cell += 2) {
    cell[0] = byte_reg(m, AL);
    if (with_attribute) cell[1] = byte_reg(m, BL);
  }
}

// AH = 0Eh: AL to the host's teletype output, and into the page on view, whatever BH says.
// Until the guest uses the screen, the BIOS's copy of that page takes the same change.
void teletype_service(Machine& m) {
  uint8_t ch = byte_reg(m, AL);
  ScreenGeometry g = screen_geometry(m);
  unsigned page = shown_page(m);
  Cursor c = cursor_of(m, page);
  if (teletype_control(ch) || c.row >= screen_rows || c.column + 1u >= g.columns) {
    return teletype_at_cursor(m, ch);
  }
  // Most characters are drawn within the row: one cell and the column change.
  size_t at = (c.row * g.columns + c.column) * 2;
  page_cells(m, g, page)[at] = ch;
  if (!m.screen.in_use) m.screen.bios_copy[at] = ch;
  m.mem[cursor_positions + 2 * page] = static_cast<uint8_t>(c.column + 1);
  m.host->put_teletype(ch);
}

// AH = 13h: CX characters from ES:BP written the teletype way from row DH, column DL of page
// BH on. AL bit 1 clear: the string is characters, in attribute BL; set: character and
// attribute pairs. AL bit 0 set leaves the cursor after the string, clear where it was.
// AL above 3 changes nothing.
void write_string_service(Machine& m) {
  uint8_t how = byte_reg(m, AL);
  if (how > 3) return;
  ScreenGeometry g = screen_geometry(m);
  unsigned page = byte_reg(m, BH);
  uint8_t* cells = page_cells(m, g, page);
  Cursor c{byte_reg(m, DH), byte_reg(m, DL)};
  uint16_t offset = m.regs[BP];
  for (unsigned i = 0; i < m.regs[CX]; ++i) {
    uint8_t ch = m.seg[ES].base[offset++];
    int attribute = byte_reg(m, BL);
    if (how & 2) attribute = m.seg[ES].base[offset++];
    put_teletype(cells, nullptr, g.columns, c, ch, attribute);
  }
  if (how & 1) set_cursor(m, page, c);
}

}  // namespace tty86
