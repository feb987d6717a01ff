/*
 * Turns a palette frame into terminal escape text, appended to a string that the caller sends.
 * draw() resolves the frame to RGB pixels and compares them with the last ones; the chosen method
 * then draws from those pixels, which also lets redraw() work without a frame. The block method
 * scales the picture to the terminal and sends only cells whose colours changed, remembering
 * cells, colours and cursor position between frames. The sixel method sends the picture whole, at
 * its own pixel size.
 */
#include "host/terminal_graphics.h"

#include <algorithm>
#include <cstdio>

namespace tty86 {

namespace {

constexpr unsigned cube_levels[6] = {0, 95, 135, 175, 215, 255};

unsigned channel(uint32_t rgb, unsigned shift) { return rgb >> shift & 0xFF; }

// On a tie the lower level stays, as the comparison is strict: 115 is 20 away from both 95 and 135
// and gives index 1.
unsigned nearest_level(unsigned v) {
  unsigned best = 0;
  for (unsigned i = 1; i < 6; ++i) {
    if ((v > cube_levels[i] ? v - cube_levels[i] : cube_levels[i] - v) <
        (v > cube_levels[best] ? v - cube_levels[best] : cube_levels[best] - v))
      best = i;
  }
  return best;
}

// Sum of squared channel differences; the larger value comes first in each subtraction so that
// unsigned arithmetic does not wrap.
unsigned distance(uint32_t a, unsigned r, unsigned g, unsigned b) {
  auto d = [](unsigned x, unsigned y) { return (x > y ? x - y : y - x) * (x > y ? x - y : y - x); };
  return d(channel(a, 16), r) + d(channel(a, 8), g) + d(channel(a, 0), b);
}

void append_number(std::string& out, unsigned v) {
  char digits[12];
  int n = std::snprintf(digits, sizeof digits, "%u", v);
  out.append(digits, static_cast<size_t>(n));
}

}  // namespace

// Tries the closest colour of the 6x6x6 cube and the closest grey, and keeps the cube on a tie.
// For 0x808080 the cube offers level 135 in each channel, entry 102 at distance 147; grey step 12
// is exactly 128, so the result is 244.
unsigned nearest_256_colour(uint32_t rgb) {
  unsigned r = nearest_level(channel(rgb, 16)), g = nearest_level(channel(rgb, 8)),
           b = nearest_level(channel(rgb, 0));
  unsigned cube = 16 + 36 * r + 6 * g + b;
  unsigned cube_distance = distance(rgb, cube_levels[r], cube_levels[g], cube_levels[b]);
  // The greys 8, 18, ..., 238.
  unsigned mean = (channel(rgb, 16) + channel(rgb, 8) + channel(rgb, 0)) / 3;
  // Adding 5 rounds to the nearest step. Means under 8 are caught first because the subtraction
  // would wrap, and the cap keeps 255, which would give 25, at the last grey.
  unsigned grey = mean < 8 ? 0 : std::min(23u, (mean - 8 + 5) / 10);
  unsigned level = 8 + 10 * grey;
  return distance(rgb, level, level, level) < cube_distance ? 232 + grey : cube;
}

void TerminalGraphics::set_size(unsigned rows, unsigned columns) {
  // A size of zero is raised to one, since the scaling divides by sizes derived from these.
  rows_ = std::max(rows, 1u);
  columns_ = std::max(columns, 1u);
  full_ = true;
}

void TerminalGraphics::draw(const GraphicsScreen& frame, std::string& out) {
  size_t count = size_t{frame.width} * frame.height;
  bool changed = frame.width != width_ || frame.height != height_;
  if (changed) pixels_.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    // Comparing resolved colours means a palette change alone counts as a change, and a new index
    // with the same colour does not.
    uint32_t rgb = frame.palette[frame.pixels[i]];
    if (pixels_[i] != rgb) {
      pixels_[i] = rgb;
      changed = true;
    }
  }
  width_ = frame.width;
  height_ = frame.height;
  if (changed) sixel_shown_ = false;
  if (method_ == Method::sixel) return draw_sixel(out);
  draw_blocks(out);
}

void TerminalGraphics::redraw(std::string& out) {
  full_ = true;
  sixel_shown_ = false;
  // No frame has come yet; full_ stays set, so the first draw clears the screen.
  if (width_ == 0) return;
  if (method_ == Method::sixel) return draw_sixel(out);
  draw_blocks(out);
}

// Sets foreground to top and background to bottom, unless they are already in force. Both are
// packed into one value; 24-bit colours keep it from being negative, so -1 can stand for unknown.
// In truecolor, red over black gives 38;2;255;0;0;48;2;0;0;0.
void TerminalGraphics::set_colours(uint32_t top, uint32_t bottom, std::string& out) {
  int64_t both = int64_t{top} << 32 | bottom;
  if (colours_ == both) return;
  colours_ = both;
  out += "\x1b[";
  for (int layer = 0; layer < 2; ++layer) {
    uint32_t rgb = layer == 0 ? top : bottom;
    out += layer == 0 ? "38;" : ";48;";
    if (truecolor_) {
      out += "2;";
      append_number(out, channel(rgb, 16));
      out += ';';
      append_number(out, channel(rgb, 8));
      out += ';';
      append_number(out, channel(rgb, 0));
    } else {
      out += "5;";
      append_number(out, nearest_256_colour(rgb));
    }
  }
  out += 'm';
}

void TerminalGraphics::draw_blocks(std::string& out) {
  if (full_) {
    out += "\x1b[?25l\x1b[0m\x1b[2J";
    // The clear wiped the screen, so the remembered cells, colours and cursor position no longer
    // hold.
    cells_.assign(size_t{rows_} * columns_, unknown);
    colours_ = -1;
    at_row_ = at_column_ = -1;
    full_ = false;
  }
  // Half rows: two a cell. 640x200's pixels are twice as tall as they are wide.
  unsigned tall = width_ >= 3 * height_ ? 2 : 1;
  unsigned source_height = height_ * tall;
  unsigned half_rows = rows_ * 2;
  unsigned out_width, out_height;
  if (width_ <= columns_ && source_height <= half_rows) {
    // A picture that fits grows by a whole factor, so its pixels stay equally large.
    unsigned step = std::min(columns_ / width_, half_rows / source_height);
    out_width = width_ * step;
    out_height = source_height * step;
  } else {
    // The larger of the two shrinks: width / columns against height / half rows.
    if (uint64_t{width_} * half_rows >= uint64_t{source_height} * columns_) {
      // For 320x200 on 80x25 cells both products are 16000, and the result is 80 wide and 50 half
      // rows high. With 132 columns the height limits instead: 50 half rows and 320 * 50 / 200 =
      // 80 columns.
      out_width = columns_;
      out_height = std::max(1u, static_cast<unsigned>(uint64_t{source_height} * columns_ / width_));
    } else {
      out_height = half_rows;
      out_width = std::max(1u, static_cast<unsigned>(uint64_t{width_} * half_rows / source_height));
    }
  }
  unsigned left = (columns_ - out_width) / 2;
  // An odd height takes one more cell row, hence the rounding up.
  unsigned top = (rows_ - (out_height + 1) / 2) / 2;
  // The average colour of the pixels that half-cell x, y covers.
  auto sample = [&](unsigned x, unsigned y) -> uint32_t {
    // The lower half of the last row when the height is odd: black.
    if (y >= out_height) return 0;
    unsigned x0 = static_cast<unsigned>(uint64_t{x} * width_ / out_width);
    // At least one pixel is covered even when the picture is enlarged, so n below is not zero.
    // With 640x200 drawn as 80x50, a half-cell averages 8 by 4 pixels.
    unsigned x1 = std::max(x0 + 1, static_cast<unsigned>(uint64_t{x + 1} * width_ / out_width));
    unsigned y0 = static_cast<unsigned>(uint64_t{y} * source_height / out_height) / tall;
    unsigned y1 = std::max(
        y0 + 1, static_cast<unsigned>(uint64_t{y + 1} * source_height / out_height) / tall);
    uint32_t sum[3] = {0, 0, 0}, n = 0;
    for (unsigned sy = y0; sy < y1; ++sy) {
      for (unsigned sx = x0; sx < x1; ++sx) {
        uint32_t p = pixels_[size_t{sy} * width_ + sx];
        for (unsigned c = 0; c < 3; ++c) sum[c] += channel(p, 16 - 8 * c);
        ++n;
      }
    }
    return (sum[0] + n / 2) / n << 16 | (sum[1] + n / 2) / n << 8 | (sum[2] + n / 2) / n;
  };
  for (unsigned row = 0; row < (out_height + 1) / 2; ++row) {
    for (unsigned x = 0; x < out_width; ++x) {
      uint32_t upper = sample(x, 2 * row), lower = sample(x, 2 * row + 1);
      uint64_t both = uint64_t{upper} << 32 | lower;
      uint64_t& cell = cells_[size_t{top + row} * columns_ + left + x];
      if (cell == both) continue;
      cell = both;
      unsigned r = top + row, c = left + x;
      // Neighbouring changed cells need no cursor move, as printing the one before left the cursor
      // here.
      if (at_row_ != static_cast<int>(r) || at_column_ != static_cast<int>(c)) {
        out += "\x1b[";
        append_number(out, r + 1);
        out += ';';
        append_number(out, c + 1);
        out += 'H';
      }
      set_colours(upper, lower, out);
      // The upper half block: the foreground paints the top half, and the background shows through
      // as the bottom one.
      out += "\u2580";
      at_row_ = static_cast<int>(r);
      // After the last column a terminal may hold the cursor there or wrap, so the position counts
      // as unknown and the next cell gets a move.
      at_column_ = c + 1 < columns_ ? static_cast<int>(c + 1) : -1;
      if (at_column_ < 0) at_row_ = -1;
    }
  }
}

void TerminalGraphics::draw_sixel(std::string& out) {
  if (full_) {
    out += "\x1b[?25l\x1b[0m\x1b[2J";
    full_ = false;
  }
  if (sixel_shown_ || width_ == 0) return;
  sixel_shown_ = true;
  // The colours of the frame, numbered in the order they first appear.
  std::vector<uint32_t> colours;
  std::vector<uint16_t> number(pixels_.size());
  for (size_t i = 0; i < pixels_.size(); ++i) {
    auto it = std::find(colours.begin(), colours.end(), pixels_[i]);
    if (it == colours.end()) {
      colours.push_back(pixels_[i]);
      it = colours.end() - 1;
    }
    number[i] = static_cast<uint16_t>(it - colours.begin());
  }
  // The picture starts at the home position. The second parameter, 1, leaves unpainted pixels as
  // they are, and the quoted part gives a 1:1 pixel aspect and the size.
  out += "\x1b[H\x1bP0;1;0q\"1;1;";
  append_number(out, width_);
  out += ';';
  append_number(out, height_);
  for (size_t c = 0; c < colours.size(); ++c) {
    out += '#';
    append_number(out, static_cast<unsigned>(c));
    out += ";2";
    for (unsigned shift : {16u, 8u, 0u}) {
      out += ';';
      // Sixel colours are percentages, rounded here: 170 gives 17127 / 255 = 67.
      append_number(out, (channel(colours[c], shift) * 100 + 127) / 255);
    }
  }
  std::vector<uint8_t> present(colours.size());
  // A sixel character covers six rows. A height of 200 makes 33 full bands and a last one of two
  // rows.
  for (unsigned band = 0; band < height_; band += 6) {
    unsigned rows = std::min(6u, height_ - band);
    std::fill(present.begin(), present.end(), 0);
    for (unsigned y = band; y < band + rows; ++y) {
      for (unsigned x = 0; x < width_; ++x) present[number[size_t{y} * width_ + x]] = 1;
    }
    for (size_t c = 0; c < colours.size(); ++c) {
      // A colour absent from this band would only add a line of blanks.
      if (!present[c]) continue;
      out += '#';
      append_number(out, static_cast<unsigned>(c));
      // Runs of the same sixel as !count followed by it.
      char last = 0;
      unsigned run = 0;
      auto flush_run = [&] {
        // A repeat takes at least three characters, so it is shorter only from a run of four on.
        if (run > 3) {
          out += '!';
          append_number(out, run);
          out += last;
        } else {
          out.append(run, last);
        }
      };
      for (unsigned x = 0; x < width_; ++x) {
        unsigned bits = 0;
        for (unsigned k = 0; k < rows; ++k) {
          if (number[size_t{band + k} * width_ + x] == c) bits |= 1u << k;
        }
        // Bit 0 is the top row, and 63 makes the value printable: rows 0 and 2 give 5, which is
        // sent as 'D'.
        char sixel = static_cast<char>(63 + bits);
        if (run > 0 && sixel == last) {
          ++run;
          continue;
        }
        if (run > 0) flush_run();
        last = sixel;
        run = 1;
      }
      // The last run is still held when the row of columns ends.
      flush_run();
      // Back to the left edge of the same band, so the next colour is laid over this one; the '-'
      // after the loop moves down to the next band.
      out += '$';
    }
    out += '-';
  }
  out += "\x1b\\";
}

}  // namespace tty86
