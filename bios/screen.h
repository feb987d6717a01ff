// The PC's text screen: a character byte and an attribute byte per cell in video memory, up to
// eight pages, and the BIOS data area fields that describe it. The INT 10h functions work on
// this model whatever standard output is; the run loop and the key waits show it on the host.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "bios/graphics.h"
#include "host/host.h"
#include "machine/machine.h"

namespace tty86 {

// BIOS data area fields of the screen.
inline constexpr uint32_t video_mode = 0x449;        // byte: the current mode
inline constexpr uint32_t video_columns = 0x44A;     // word: columns per row
inline constexpr uint32_t video_page_size = 0x44C;   // word: bytes between two pages
inline constexpr uint32_t video_page_start = 0x44E;  // word: the active page's offset in the buffer
inline constexpr uint32_t cursor_positions = 0x450;  // 8 words: column, then row, of each page
inline constexpr uint32_t cursor_shape = 0x460;      // word: end line, then start line
inline constexpr uint32_t active_page = 0x462;       // byte: the page on view
inline constexpr uint32_t crtc_port = 0x463;         // word: the display controller's index port
inline constexpr uint32_t crt_mode_register = 0x465;  // byte: the CGA's mode register value
inline constexpr uint32_t crt_palette = 0x466;        // byte: the CGA's colour select value
inline constexpr uint32_t video_last_row = 0x484;     // byte: rows - 1
inline constexpr uint32_t character_height = 0x485;   // word: lines per character

inline constexpr unsigned screen_rows = 25;
inline constexpr unsigned screen_pages = 8;
inline constexpr uint8_t blank_attribute = 0x07;  // light grey on black

// Where the current mode keeps its cells. Taken from the mode byte alone, so a guest that
// writes other data area fields cannot send the BIOS outside video memory.
struct ScreenGeometry {
  uint32_t buffer;     // linear start of page 0
  unsigned columns;    // 40 or 80
  uint16_t page_size;  // bytes from one page to the next
};

// The graphics modes (bios/graphics.h) have no columns here: the teletype's test for a
// character within the row then always sends theirs the long way.
constexpr ScreenGeometry geometry_of_mode(uint8_t mode) {
  bool narrow = mode <= 1;
  bool graphics = graphics_mode(mode) != nullptr;
  return {mode == 7 ? 0xB0000u : 0xB8000u,
          graphics ? 0u
          : narrow ? 40u
                   : 80u,
          static_cast<uint16_t>(narrow ? 0x800 : 0x1000)};
}

// geometry_of_mode() of every mode byte, looked up by each teletype character.
inline constexpr std::array<ScreenGeometry, 256> mode_geometry = [] {
  std::array<ScreenGeometry, 256> table{};
  for (unsigned mode = 0; mode < 256; ++mode) {
    table[mode] = geometry_of_mode(static_cast<uint8_t>(mode));
  }
  return table;
}();

inline ScreenGeometry screen_geometry(const Machine& m) { return mode_geometry[m.mem[video_mode]]; }

// The first cell of page `page` (0-7).
inline uint8_t* page_cells(Machine& m, const ScreenGeometry& g, unsigned page) {
  return m.mem + g.buffer + (page & 7) * uint32_t{g.page_size};
}

inline unsigned shown_page(const Machine& m) { return m.mem[active_page] & 7u; }

// The cursor of a page: row in the high byte, column in the low one.
struct Cursor {
  uint8_t row, column;
};
// Where a page's cursor may stand for writing: on the screen.
inline Cursor on_screen(Cursor c, unsigned columns) {
  return {static_cast<uint8_t>(std::min<unsigned>(c.row, screen_rows - 1)),
          static_cast<uint8_t>(std::min<unsigned>(c.column, columns - 1))};
}

// One byte the teletype way at cursor c, on a screen of `columns`, in text and graphics modes
// alike: BEL does nothing, BS moves back within the row, CR to its start, LF down a row; any
// other byte is drawn at the cursor by draw(c, byte) and the cursor moves on. Going down from
// the last row calls scroll_up(c), with the cursor on the last row.
template <class Draw, class ScrollUp>
void teletype_step(Cursor& c, unsigned columns, uint8_t ch, Draw draw, ScrollUp scroll_up) {
  c = on_screen(c, columns);
  switch (ch) {
    case 0x07: return;
    case 0x08:
      if (c.column > 0) --c.column;
      return;
    case 0x0D: c.column = 0; return;
    case 0x0A: break;
    default:
      draw(c, ch);
      if (++c.column < columns) return;
      c.column = 0;
  }
  if (c.row + 1u < screen_rows) {
    ++c.row;
    return;
  }
  scroll_up(c);
}

inline Cursor cursor_of(const Machine& m, unsigned page) {
  return {m.mem[cursor_positions + 2 * (page & 7) + 1], m.mem[cursor_positions + 2 * (page & 7)]};
}
inline void set_cursor(Machine& m, unsigned page, Cursor c) {
  m.mem[cursor_positions + 2 * (page & 7)] = c.column;
  m.mem[cursor_positions + 2 * (page & 7) + 1] = c.row;
}

// Sets a text mode (00h-03h, 07h) as a PC BIOS does: the data area fields, the cursors at the
// top left, page 0 on view, and unless `keep` every page blank (spaces, light grey on black).
void set_text_mode(Machine& m, uint8_t mode, bool keep);

// INT 10h functions that read and write cells, on the guest registers (bios/video_text.cpp).
void scroll_up_service(Machine& m);               // AH = 06h
void scroll_down_service(Machine& m);             // AH = 07h
void read_cell_service(Machine& m);               // AH = 08h
void write_cells_service(Machine& m, bool attr);  // AH = 09h (with attribute), 0Ah (without)
void teletype_service(Machine& m);                // AH = 0Eh
void write_string_service(Machine& m);            // AH = 13h

// The start-up state: mode 03h, 80 x 25 in colour, as the BIOS leaves it before booting.
void init_screen(Machine& m);

// Marks the screen as used by the guest: from now on it is shown on the host.
inline void claim_screen(Machine& m) { m.screen.in_use = true; }

// The active page as the host sees it: its cells, and the cursor when it is on the screen.
TextScreen screen_view(Machine& m);

// At a clock poll: once the guest uses the screen (an INT 10h function that changes it, or its
// own writes to the active page, found by comparing the page with what the BIOS itself left
// there), shows the screen on the host, at most one frame every screen_frame_ms.
void refresh_screen(Machine& m, int32_t now);

// Shows the screen at once if the guest uses it: before a wait for a key and at the end.
void flush_screen(Machine& m);

// The active page as plain text: one line per row, trailing blanks dropped, glyphs in UTF-8;
// in a graphics mode the characters its cells show.
std::string screen_text(Machine& m);

inline constexpr int32_t screen_frame_ms = 25;

}  // namespace tty86
