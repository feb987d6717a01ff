#include "bios/screen_picture.h"

#include "bios/font.h"
#include "bios/graphics.h"
#include "bios/screen.h"

namespace tty86 {

namespace {

void put_rgb(uint8_t* at, uint32_t rgb) {
  at[0] = static_cast<uint8_t>(rgb >> 16);
  at[1] = static_cast<uint8_t>(rgb >> 8);
  at[2] = static_cast<uint8_t>(rgb);
}

Picture graphics_picture(Machine& m, const GraphicsMode& g) {
  GraphicsScreen frame = graphics_frame(m, g);
  Picture p{frame.width, frame.height,
            std::vector<uint8_t>(size_t{frame.width} * frame.height * 3)};
  for (size_t i = 0; i < size_t{frame.width} * frame.height; ++i) {
    put_rgb(&p.rgb[3 * i], frame.palette[frame.pixels[i]]);
  }
  return p;
}

Picture text_picture(Machine& m) {
  TextScreen s = screen_view(m);
  constexpr unsigned width = 720, height = 400, cell_height = 16;
  Picture p{width, height, std::vector<uint8_t>(width * height * 3)};
  unsigned cell_width = width / s.columns, stretch = cell_width / 9;
  uint8_t mode_control = m.attributes.registers[0x10];
  bool blink = (mode_control & 0x08) != 0, line_characters = (mode_control & 0x04) != 0;
  for (unsigned row = 0; row < s.rows; ++row) {
    for (unsigned column = 0; column < s.columns; ++column) {
      const uint8_t* cell = s.cells + (row * s.columns + column) * 2;
      uint8_t ch = cell[0], attribute = cell[1];
      uint32_t fg = rgb_of_dac(m, dac_colour_of(m, attribute & 0x0F));
      uint32_t bg = rgb_of_dac(m, dac_colour_of(m, (attribute >> 4) & (blink ? 7 : 15)));
      bool ninth = line_characters && ch >= 0xC0 && ch <= 0xDF;
      for (unsigned y = 0; y < cell_height; ++y) {
        uint8_t lines = font_8x16[ch][y];
        for (unsigned x = 0; x < 9; ++x) {
          bool dot = x < 8 ? (lines >> (7 - x) & 1) != 0 : ninth && (lines & 1) != 0;
          for (unsigned k = 0; k < stretch; ++k) {
            size_t at =
                (size_t{row} * cell_height + y) * width + column * cell_width + x * stretch + k;
            put_rgb(&p.rgb[3 * at], dot ? fg : bg);
          }
        }
      }
    }
  }
  return p;
}

}  // namespace

Picture screen_picture(Machine& m) {
  const GraphicsMode* g = current_graphics_mode(m);
  return g != nullptr ? graphics_picture(m, *g) : text_picture(m);
}

}  // namespace tty86
