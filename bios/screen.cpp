#include "bios/screen.h"

#include <cstring>

#include "bios/graphics.h"
#include "devices/ports.h"
#include "host/terminal_screen.h"

namespace tty86 {

void set_text_mode(Machine& m, uint8_t mode, bool keep) {
  m.mem[video_mode] = mode;
  ScreenGeometry g = screen_geometry(m);
  store_word(m.mem + video_columns, static_cast<uint16_t>(g.columns));
  store_word(m.mem + video_page_size, g.page_size);
  store_word(m.mem + video_page_start, 0);
  std::memset(m.mem + cursor_positions, 0, 2 * screen_pages);
  // The cursor is the last two scan lines of the character: 6-7 of 8, or 11-12 of 14.
  store_word(m.mem + cursor_shape, mode == 7 ? 0x0B0C : 0x0607);
  m.mem[active_page] = 0;
  store_word(m.mem + crtc_port, mode == 7 ? 0x3B4 : 0x3D4);
  // The CGA's mode register: 40 or 80 columns, colour or not, video on, blink.
  static constexpr uint8_t crt_modes[8] = {0x2C, 0x28, 0x2D, 0x29, 0, 0, 0, 0x29};
  m.mem[crt_mode_register] = crt_modes[mode & 7];
  m.mem[crt_palette] = 0x30;
  m.mem[video_last_row] = screen_rows - 1;
  store_word(m.mem + character_height, 16);
  write_cga_colour_select(m, 0x30);
  reset_dac(m);
  reset_attribute_controller(m);
  point_font_vector(m, false);
  if (keep) return;
  uint8_t* cell = page_cells(m, g, 0);
  for (uint32_t i = 0; i < screen_pages * uint32_t{g.page_size}; i += 2) {
    cell[i] = ' ';
    cell[i + 1] = blank_attribute;
  }
}

void init_screen(Machine& m) {
  install_fonts(m);
  set_text_mode(m, 0x03, false);
  m.screen.graphics_shown = false;
  m.screen.in_use = false;
  m.screen.shown = false;
  m.screen.last_frame = 0;
  std::memcpy(m.screen.bios_copy, page_cells(m, screen_geometry(m), 0), sizeof m.screen.bios_copy);
}

TextScreen screen_view(Machine& m) {
  ScreenGeometry g = screen_geometry(m);
  unsigned page = shown_page(m);
  Cursor c = cursor_of(m, page);
  // Bit 5 of the start line turns the cursor off.
  bool on = (m.mem[cursor_shape + 1] & 0x20) == 0;
  return {page_cells(m, g, page),
          g.columns,
          screen_rows,
          c.row,
          c.column,
          on && c.row < screen_rows && c.column < g.columns};
}

namespace {

// Whether the guest uses the screen; the first time its own writes to the active page are
// seen, it does from then on.
bool screen_in_use(Machine& m) {
  ScreenWatch& w = m.screen;
  if (!w.in_use) {
    ScreenGeometry g = screen_geometry(m);
    w.in_use =
        std::memcmp(page_cells(m, g, shown_page(m)), w.bios_copy, g.columns * screen_rows * 2) != 0;
  }
  return w.in_use;
}

}  // namespace

// The frame to the host: the text screen, or a graphics mode's pixels, which are made again
// only when video memory or the colours changed since the last frame.
void show(Machine& m) {
  ScreenWatch& w = m.screen;
  w.shown = true;
  const GraphicsMode* g = current_graphics_mode(m);
  if (g == nullptr) {
    w.graphics_shown = false;
    return m.host->show_screen(screen_view(m));
  }
  size_t bytes = g->bits == 8 ? size_t{g->width} * g->height : 0x4000;
  bool changed = !w.graphics_shown || w.graphics_mode_shown != g->number ||
                 std::memcmp(w.video_copy, m.mem + g->buffer, bytes) != 0;
  if (changed) std::memcpy(w.video_copy, m.mem + g->buffer, bytes);
  w.graphics_shown = true;
  w.graphics_mode_shown = g->number;
  m.host->show_graphics(graphics_frame(m, *g, changed));
}

void refresh_screen(Machine& m, int32_t now) {
  if (!screen_in_use(m)) return;
  ScreenWatch& w = m.screen;
  // Compared through the difference, which stays right when the clock wraps.
  int32_t since =
      static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(w.last_frame));
  if (w.shown && since >= 0 && since < screen_frame_ms) return;
  w.last_frame = now;
  show(m);
}

void flush_screen(Machine& m) {
  if (!screen_in_use(m)) return;
  show(m);
}

std::string screen_text(Machine& m) {
  TextScreen s = screen_view(m);
  // In a graphics mode: the characters its cells show, as AH = 08h reads them.
  uint8_t recognised[80 * screen_rows * 2];
  if (const GraphicsMode* g = current_graphics_mode(m)) {
    for (unsigned i = 0; i < g->columns * screen_rows; ++i) {
      recognised[2 * i] = character_in_cell(m, *g, i / g->columns, i % g->columns);
      recognised[2 * i + 1] = blank_attribute;
    }
    s = {recognised, g->columns, screen_rows, 0, 0, false};
  }
  std::string text(text_lines_size(s.columns, s.rows, "\n"), '\0');
  text.resize(text_lines(s.cells, s.columns, s.rows, "\n", text.data()));
  return text;
}

}  // namespace tty86
