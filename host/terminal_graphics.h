// A graphics mode's frame drawn on a terminal's alternate screen, in one of two ways:
// - blocks: each character cell shows two pixels with the upper half block U+2580, the upper in
//   its foreground colour and the lower in its background, in 24-bit colour or the nearest of
//   the 256-colour palette's cube and greys. The frame is scaled to fit the terminal, keeping its
//   aspect ratio (640x200's pixels count twice in height): up by whole steps where it fits
//   whole, else down with each cell the average of the pixels it covers; centred. Only the
//   cells that changed since the last frame are sent.
// - sixel: the frame at its own resolution as one sixel image at the top left, sent again when
//   it changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace tty86 {

class TerminalGraphics {
 public:
  enum class Method { blocks, sixel };

  void set_method(Method method, bool truecolor) {
    method_ = method;
    truecolor_ = truecolor;
    full_ = true;
  }
  // The terminal's size in cells; the next frame draws everything on a cleared screen.
  void set_size(unsigned rows, unsigned columns);
  // Appends what brings the terminal (on its alternate screen) to `frame`.
  void draw(const GraphicsScreen& frame, std::string& out);
  // Appends what draws the last frame again whole, as after a resize.
  void redraw(std::string& out);

 private:
  void draw_blocks(std::string& out);
  void draw_sixel(std::string& out);
  void set_colours(uint32_t top, uint32_t bottom, std::string& out);

  Method method_ = Method::blocks;
  bool truecolor_ = true;
  bool full_ = true;
  unsigned rows_ = 25, columns_ = 80;
  // The last frame as 0xRRGGBB pixels.
  unsigned width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
  bool sixel_shown_ = false;  // pixels_ are on the terminal as they are
  // What each cell of the terminal shows: upper colour in the high half, lower in the low one,
  // or `unknown`.
  static constexpr uint64_t unknown = ~uint64_t{0};
  std::vector<uint64_t> cells_;
  // The terminal's state while a frame is drawn: its colours (-1 unknown) and its cursor.
  int64_t colours_ = -1;
  int at_row_ = -1, at_column_ = -1;
};

// The nearest colour of the 256-colour palette (16-231 the 6x6x6 cube, 232-255 the greys).
unsigned nearest_256_colour(uint32_t rgb);

}  // namespace tty86
