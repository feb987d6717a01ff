// Graphics frames drawn on a terminal: the bytes replayed through a model terminal at two sizes,
// each cell's upper and lower colour against the pixels it shows; only changed cells sent again;
// the 256-colour fallback; and sixel images decoded back into pixels.
#include "host/terminal_graphics.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/ansi_terminal.h"

namespace tty86::testing {
namespace {

// A frame of colour numbers with a palette of its own.
struct Frame {
  unsigned width, height;
  std::vector<uint8_t> pixels;
  std::vector<uint32_t> palette = std::vector<uint32_t>(256);
  // The result points into this frame's vectors, so the frame has to outlive it, and a change of
  // pixels or palette shows in the next call of draw().
  GraphicsScreen screen() const { return {pixels.data(), width, height, palette.data()}; }
  uint32_t rgb(unsigned x, unsigned y) const { return palette[pixels[y * width + x]]; }
};

// 8 x 4 pixels, each a colour of its own: red x * 30, green y * 60, blue 7.
Frame small_frame() {
  Frame f{8, 4, std::vector<uint8_t>(32)};
  for (unsigned y = 0; y < 4; ++y) {
    for (unsigned x = 0; x < 8; ++x) {
      // Pixel and colour number are the same, so one palette entry colours exactly one pixel. The
      // pixel at 5, 3 has number 29 and colour 0x96B407, from 150, 180 and 7.
      f.pixels[y * 8 + x] = static_cast<uint8_t>(y * 8 + x);
      f.palette[y * 8 + x] = (x * 30) << 16 | (y * 60) << 8 | 7;
    }
  }
  return f;
}

// A cell's colour is a plain number in the 256-colour case; the true_colour bits keep a 24-bit
// value apart from those numbers.
int truecolour(uint32_t rgb) { return true_colour | static_cast<int>(rgb); }

// Each call starts with an empty string, so the result holds this one frame's bytes. What was sent
// earlier is remembered in g, which is why the tests draw with the same object twice.
std::string draw(TerminalGraphics& g, const Frame& f) {
  std::string out;
  g.draw(f.screen(), out);
  return out;
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Ten rows make 20 half cells, so the width sets the limit: 20 / 8 allows a factor of 2. The
// margins are (20 - 16) / 2 = 2 columns and (10 - 4) / 2 = 3 rows.
TEST(TerminalGraphics, FrameThatFitsTwiceIsDrawnTwiceAsLargeAndCentred) {
  TerminalGraphics g;
  g.set_size(10, 20);
  Frame f = small_frame();
  AnsiTerminal t(10, 20);
  t.feed("\x1b[?1049h" + draw(g, f));
  EXPECT_TRUE(t.unknown().empty());
  // 16 x 8 half cells: 16 columns from column 2, rows 3-6.
  for (unsigned row = 0; row < 10; ++row) {
    for (unsigned column = 0; column < 20; ++column) {
      const TerminalCell& c = t.cell(row, column);
      bool inside = row >= 3 && row < 7 && column >= 2 && column < 18;
      if (!inside) {
        EXPECT_EQ(c.ch, U' ') << row << "," << column;
        continue;
      }
      // Two columns show one pixel, and half numbers the cell's upper half cell within the
      // picture. Row 5, column 13 gives x = 5 and half = 4, so both 4 / 2 and 5 / 2 name pixel row
      // 2 and the two colours are equal.
      unsigned x = (column - 2) / 2, half = (row - 3) * 2;
      EXPECT_EQ(c.ch, U'\u2580');
      EXPECT_EQ(c.fg, truecolour(f.rgb(x, half / 2))) << row << "," << column;
      EXPECT_EQ(c.bg, truecolour(f.rgb(x, (half + 1) / 2))) << row << "," << column;
    }
  }
}

TEST(TerminalGraphics, FrameLargerThanTheTerminalIsTheAverageOfThePixelsEachCellCovers) {
  TerminalGraphics g;
  g.set_size(2, 4);
  Frame f = small_frame();
  AnsiTerminal t(2, 4);
  t.feed(draw(g, f));
  // Half as large: 4 x 2 half cells, one row of cells at the top; each half cell 2 x 2 pixels.
  for (unsigned column = 0; column < 4; ++column) {
    const TerminalCell& c = t.cell(0, column);
    // Red depends on x alone and green on y alone, so averaging two values of each covers all four
    // pixels. Column 1 has red (60 + 90 + 1) / 2 = 75; the upper half has green 30 and the lower,
    // from pixel rows 2 and 3, has 150.
    auto average = [&](unsigned y) {
      uint32_t red = (2 * column * 30 + (2 * column + 1) * 30 + 1) / 2;
      uint32_t green = (y * 60 + (y + 1) * 60 + 1) / 2;
      return truecolour(red << 16 | green << 8 | 7);
    };
    EXPECT_EQ(c.ch, U'\u2580');
    EXPECT_EQ(c.fg, average(0)) << column;
    EXPECT_EQ(c.bg, average(2)) << column;
  }
  EXPECT_EQ(t.cell(1, 0).ch, U' ');
}

TEST(TerminalGraphics, PixelsTwiceAsWideAsTallTakeTwoHalfCellsEach) {
  TerminalGraphics g;
  g.set_size(4, 16);
  Frame f{16, 4, std::vector<uint8_t>(64)};
  // A pixel row has one colour all the way across, so a single column is enough to check below.
  for (unsigned i = 0; i < 64; ++i) f.pixels[i] = static_cast<uint8_t>(i / 16);
  for (unsigned c = 0; c < 4; ++c) f.palette[c] = 0x101010 * (c + 1);
  AnsiTerminal t(4, 16);
  t.feed(draw(g, f));
  // Four pixel rows must fill four rows of cells, eight half cells. With one half cell per pixel a
  // cell would show two different pixel rows, and its two colours would differ.
  for (unsigned row = 0; row < 4; ++row) {
    EXPECT_EQ(t.cell(row, 5).fg, truecolour(f.palette[row])) << row;
    EXPECT_EQ(t.cell(row, 5).bg, truecolour(f.palette[row])) << row;
  }
}

TEST(TerminalGraphics, OnlyCellsThatChangedAreSentAgain) {
  TerminalGraphics g;
  g.set_size(10, 20);
  Frame f = small_frame();
  AnsiTerminal t(10, 20);
  t.feed(draw(g, f));
  EXPECT_EQ(draw(g, f), "");
  // Only the palette changes, not the pixel's number, so the comparison has to be of colours
  // shown. The cells are columns 2 + 5 * 2 = 12 and 13 in row 3 + 3 = 6.
  f.palette[f.pixels[3 * 8 + 5]] = 0xFFFFFF;  // the pixel at 5, 3: the two cells it fills
  std::string again = draw(g, f);
  EXPECT_EQ(count(again, "\u2580"), 2u);
  t.feed(again);
  for (unsigned column : {12u, 13u}) {
    EXPECT_EQ(t.cell(6, column).fg, truecolour(0xFFFFFF));
    EXPECT_EQ(t.cell(6, column).bg, truecolour(0xFFFFFF));
  }
  // The neighbours to the right and above keep their earlier colours, though nothing was sent for
  // them.
  EXPECT_EQ(t.cell(6, 14).fg, truecolour(f.rgb(6, 3)));
  EXPECT_EQ(t.cell(5, 12).bg, truecolour(f.rgb(5, 2)));
  // A new size draws it all again, on a cleared screen.
  g.set_size(2, 4);
  std::string resized = draw(g, f);
  // rfind with position 0 matches at the start only: hide the cursor, reset the attributes and
  // erase the screen must come before any cell.
  EXPECT_EQ(resized.rfind("\x1b[?25l\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_EQ(count(resized, "\u2580"), 4u);
}

TEST(TerminalGraphics, Without24BitColourCellsTakeTheNearestOfThe256) {
  // Black is expected as 16, the first corner of the 6 x 6 x 6 cube, not as one of the first 16
  // numbers, whose colours differ between terminals. 0x5FAFD7 lies at cube levels 1, 3 and 4,
  // hence 74; 0x808080 is step 12 of the grey ramp that starts at 232.
  EXPECT_EQ(nearest_256_colour(0x000000), 16u);
  EXPECT_EQ(nearest_256_colour(0xFF0000), 196u);
  EXPECT_EQ(nearest_256_colour(0x5FAFD7), 16u + 36 * 1 + 6 * 3 + 4);
  EXPECT_EQ(nearest_256_colour(0x808080), 244u) << "a grey, nearer than the cube's";
  EXPECT_EQ(nearest_256_colour(0xEEEEEE), 255u);
  TerminalGraphics g;
  g.set_method(TerminalGraphics::Method::blocks, false);
  // Eight columns and four half cells fit the frame one to one, so the lower half of row 1 is
  // pixel row 3.
  g.set_size(2, 8);
  Frame f = small_frame();
  AnsiTerminal t(2, 8);
  t.feed(draw(g, f));
  EXPECT_TRUE(t.unknown().empty());
  EXPECT_EQ(t.cell(0, 7).fg, static_cast<int>(nearest_256_colour(f.rgb(7, 0))));
  EXPECT_EQ(t.cell(1, 7).bg, static_cast<int>(nearest_256_colour(f.rgb(7, 3))));
}

// Decodes one sixel image (DCS ... q ... ST): its size and its pixels as 0xRRGGBB.
struct Sixel {
  unsigned width = 0, height = 0;
  std::vector<uint32_t> rgb;
};

// Walks the data once, keeping the current colour, column and band as a sixel terminal does. An
// image that is not there or not ended comes back with size 0 by 0, which the caller must check
// before it reads pixels.
Sixel decode_sixel(const std::string& s) {
  Sixel img;
  size_t at = s.find("\x1bP");
  size_t q = s.find('q', at);
  size_t end = s.find("\x1b\\", q);
  // Checking after all three searches is enough: a search that starts from npos finds nothing and
  // gives npos again.
  if (at == std::string::npos || q == std::string::npos || end == std::string::npos) return img;
  std::map<unsigned, uint32_t> colours;
  uint32_t colour = 0;
  unsigned x = 0, band = 0;
  // Moves the caller's index past the digits and leaves it on the character after them; with no
  // digits the value is 0.
  auto number = [&](size_t& i) {
    unsigned v = 0;
    while (i < end && std::isdigit(static_cast<unsigned char>(s[i]))) v = v * 10 + (s[i++] - '0');
    return v;
  };
  for (size_t i = q + 1; i < end;) {
    char c = s[i];
    if (c == '"') {
      ++i;
      // The first two raster attributes give the pixel aspect ratio and are skipped; width and
      // height follow. Each ++i steps over a semicolon.
      number(i), ++i, number(i), ++i;
      img.width = number(i);
      ++i;
      img.height = number(i);
      // The filler is far enough from each of the five colours the test uses that a pixel never
      // painted fails the comparison.
      img.rgb.assign(size_t{img.width} * img.height, 0xDEAD);
    } else if (c == '#') {
      ++i;
      unsigned n = number(i);
      // A semicolon after the number means a definition, with a colour system and three
      // percentages; without one the number selects a colour already defined.
      if (i < end && s[i] == ';') {
        ++i;
        number(i);
        unsigned v[3];
        for (unsigned& k : v) {
          ++i;
          // Percent to 0-255, rounded: 6 becomes (1530 + 50) / 100 = 15.
          k = (number(i) * 255 + 50) / 100;
        }
        colours[n] = v[0] << 16 | v[1] << 8 | v[2];
      } else {
        colour = colours[n];
      }
    } else if (c == '$') {
      // Back to the left edge of the same band, so that another colour can be laid over it.
      x = 0;
      ++i;
    } else if (c == '-') {
      x = 0;
      band += 6;
      ++i;
    } else {
      unsigned repeat = 1;
      if (c == '!') {
        ++i;
        repeat = number(i);
        c = s[i];
      }
      ++i;
      // Six pixels from top to bottom, lowest bit first: '?' is 63 and paints none, '~' is 126 and
      // paints all six.
      unsigned bits = static_cast<unsigned>(c - 63);
      for (unsigned r = 0; r < repeat; ++r, ++x) {
        for (unsigned k = 0; k < 6; ++k) {
          // Thirteen rows need three bands, and the last one reaches past the image; the rows
          // beyond it are skipped.
          if ((bits >> k & 1) && band + k < img.height && x < img.width)
            img.rgb[size_t{band + k} * img.width + x] = colour;
        }
      }
    }
  }
  return img;
}

TEST(TerminalGraphics, SixelShowsTheFrameAtItsOwnResolutionOncePerChange) {
  TerminalGraphics g;
  g.set_method(TerminalGraphics::Method::sixel, true);
  g.set_size(2, 4);
  Frame f{10, 13, std::vector<uint8_t>(130)};
  // Neighbours in a row always differ: the numbers run 0, 2, 4, 1, 3 and repeat.
  for (unsigned i = 0; i < 130; ++i) f.pixels[i] = static_cast<uint8_t>((i * 7) % 5);
  for (unsigned c = 0; c < 5; ++c) f.palette[c] = c == 0 ? 0 : 0xFF0000 >> (4 * c);
  std::string out = draw(g, f);
  Sixel img = decode_sixel(out);
  ASSERT_EQ(img.width, 10u);
  ASSERT_EQ(img.height, 13u);
  for (unsigned y = 0; y < 13; ++y) {
    for (unsigned x = 0; x < 10; ++x) {
      // The percentages of sixel colours round to within a step of 255 / 100.
      uint32_t want = f.rgb(x, y), got = img.rgb[y * 10 + x];
      for (unsigned shift : {16u, 8u, 0u}) {
        // Signed, because the decoded value may be the larger one.
        int d = static_cast<int>(want >> shift & 0xFF) - static_cast<int>(got >> shift & 0xFF);
        EXPECT_LE(std::abs(d), 2) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(draw(g, f), "") << "unchanged: not sent again";
  // This pixel had number 0, so it turns from black to 0x0FF000 and the image must be sent again.
  f.pixels[0] = 1;
  EXPECT_NE(draw(g, f).find("\x1bP"), std::string::npos);
}

}  // namespace
}  // namespace tty86::testing
