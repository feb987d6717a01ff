// The graphics modes: what a mode set leaves, each mode's pixel addressing, the BIOS's pixels,
// characters and scrolls drawn into video memory, the colour registers behind their ports and
// the palette functions, the fonts in memory, and the frames the host is shown.
#include <gtest/gtest.h>

#include <string>

#include "bios/bios.h"
#include "bios/font.h"
#include "bios/graphics.h"
#include "bios/screen.h"
#include "devices/ports.h"
#include "support/bios_fixture.h"
#include "support/case_names.h"

namespace tty86::testing {
namespace {

// Exercises the graphics modes through INT 10h and the VGA ports, then checks the result in the
// data area, in video memory, in the DAC and attribute registers, or in the frames the fake host
// receives. The helpers build on video(), which loads AX, BX, CX and DX and makes the call, so a
// register result has to be checked before the next helper runs. Drawing tests read the screen
// back through the BIOS's own pixel read, while PixelAddress ties pixels to exact bytes of memory.
// Most tests begin with a mode set, which also puts the cursor at the top left.
class Graphics : public BiosTest {
 protected:
  // Arguments left out become 0 and do not keep their last value, so BX = 0 means page 0 or colour
  // 0. ES and BP are not touched.
  void video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    m.regs[AX] = ax;
    m.regs[BX] = bx;
    m.regs[CX] = cx;
    m.regs[DX] = dx;
    call(0x10);
  }
  void set_mode(uint8_t mode) { video(mode); }
  // Overwrites AX, BX, CX and DX, so cell_lines(), which calls it 64 times, does too.
  uint8_t pixel(unsigned x, unsigned y) {
    video(0x0D00, 0, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
    return byte_reg(m, AL);
  }
  // The colour goes into AL whole, so bit 7 reaches the BIOS and can ask for exclusive-or.
  void plot(unsigned x, unsigned y, uint8_t colour) {
    video(static_cast<uint16_t>(0x0C00 | colour), 0, static_cast<uint16_t>(x),
          static_cast<uint16_t>(y));
  }
  // The 8x8 cell at row, column as the font's line bytes: a dot where the pixel is `colour`,
  // and a failure where a pixel is neither that nor `background`.
  std::array<uint8_t, 8> cell_lines(unsigned row, unsigned column, uint8_t colour,
                                    uint8_t background = 0) {
    std::array<uint8_t, 8> lines{};
    for (unsigned r = 0; r < 8; ++r) {
      for (unsigned d = 0; d < 8; ++d) {
        uint8_t p = pixel(column * 8 + d, row * 8 + r);
        if (p == colour) {
          // The leftmost pixel is the top bit, as in the font: pixel 0 gives 80h, pixel 7 gives
          // 01h.
          lines[r] |= static_cast<uint8_t>(0x80 >> d);
        } else if (p != background) {
          ADD_FAILURE() << "pixel " << d << "," << r << " of the cell is " << unsigned{p};
        }
      }
    }
    return lines;
  }
  // Goes through the port handlers and not straight to the registers, so index, component and
  // toggle state move on as for a guest.
  void out(uint16_t port, uint8_t v) { write_port(m, port, v); }
  // Reading can change state: 3C9h steps to the next component and 3DAh restarts the attribute
  // controller at an index.
  uint8_t in(uint16_t port) { return read_port(m, port); }
};

struct ModeFields {
  const char* name;
  uint8_t mode;
  unsigned columns, page_size, crt_mode, palette;
  // The count of bytes the mode set clears, which is more than a page: 8000h against 4000h in the
  // CGA modes, 10000h against FA00h in mode 13h.
  uint32_t buffer, cleared;
};

class GraphicsModeSet : public Graphics, public ::testing::WithParamInterface<ModeFields> {};

TEST_P(GraphicsModeSet, FillsTheDataAreaAndClearsVideoMemoryUnlessBit7) {
  const ModeFields& f = GetParam();
  for (bool keep : {false, true}) {
    // Fills one byte more than the mode set should clear; that last byte shows whether the
    // clearing stops in time.
    std::fill(m.mem + f.buffer, m.mem + f.buffer + f.cleared + 1, 0x5A);
    // Moves the cursor off the top left (row 0Ch, column 22h), so the zero checked below is the
    // mode set's work.
    put_word(0x450, 0x0C22);
    set_mode(static_cast<uint8_t>(f.mode | (keep ? 0x80 : 0)));
    // The mode is stored without bit 7 even when the caller set it to keep the memory.
    EXPECT_EQ(m.mem[0x449], f.mode);
    EXPECT_EQ(word_at(0x44A), f.columns);
    EXPECT_EQ(word_at(0x44C), f.page_size);
    EXPECT_EQ(word_at(0x44E), 0);
    EXPECT_EQ(word_at(0x450), 0) << "the cursor at the top left";
    EXPECT_EQ(m.mem[0x462], 0);
    EXPECT_EQ(word_at(0x463), 0x3D4);
    EXPECT_EQ(m.mem[0x465], f.crt_mode);
    EXPECT_EQ(m.mem[0x466], f.palette);
    // The last row's number, so 25 rows.
    EXPECT_EQ(m.mem[0x484], 24);
    EXPECT_EQ(word_at(0x485), 8) << "lines per character";
    uint8_t want = keep ? 0x5A : 0;
    EXPECT_EQ(m.mem[f.buffer], want);
    EXPECT_EQ(m.mem[f.buffer + f.cleared - 1], want);
    EXPECT_EQ(m.mem[f.buffer + f.cleared], 0x5A) << "nothing past the mode's memory";
    video(0x0F00);
    EXPECT_EQ(byte_reg(m, AL), f.mode);
    EXPECT_EQ(byte_reg(m, AH), f.columns);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, GraphicsModeSet,
    ::testing::Values(ModeFields{"Cga320Colour", 0x04, 40, 0x4000, 0x2A, 0x30, 0xB8000, 0x8000},
                      ModeFields{"Cga320Grey", 0x05, 40, 0x4000, 0x2E, 0x30, 0xB8000, 0x8000},
                      ModeFields{"Cga640", 0x06, 80, 0x4000, 0x1E, 0x3F, 0xB8000, 0x8000},
                      ModeFields{"Vga256", 0x13, 40, 0xFA00, 0x29, 0x30, 0xA0000, 0x10000}),
    case_name);

struct PixelCase {
  const char* name;
  uint8_t mode;
  unsigned x, y;
  uint8_t colour;
  uint32_t address;
  uint8_t byte;  // what the byte holds afterwards, from 0
};

class PixelAddress : public Graphics, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(PixelAddress, LiesWhereTheModeKeepsItAndReadsBack) {
  const PixelCase& c = GetParam();
  set_mode(c.mode);
  // Taken after the mode set, so the difference counted below comes from the plot alone.
  std::vector<uint8_t> before(m.mem + 0xA0000, m.mem + 0xC0000);
  plot(c.x, c.y, c.colour);
  EXPECT_EQ(m.mem[c.address], c.byte) << std::hex << c.address;
  EXPECT_EQ(pixel(c.x, c.y), c.colour);
  unsigned set = 0;
  // Adds 1 for each byte that differs, over both the A0000h and B8000h areas. It catches a plot
  // that also hits another row or bank.
  for (uint32_t a = 0xA0000; a < 0xC0000; ++a) set += m.mem[a] != before[a - 0xA0000];
  EXPECT_EQ(set, 1u) << "one byte changed";
}

// CGA rows alternate between two banks, even ones from B8000h and odd ones from BA000h, with 80
// bytes a row. In 320 columns a byte holds four pixels, the first in the top bits: x = 5 is byte
// 1, second pixel, so colour 1 is stored as 10h. In 640 columns x = 9, y = 3 is row 1 of the odd
// bank, byte 1, bit 6, which is 40h.
INSTANTIATE_TEST_SUITE_P(
    Modes, PixelAddress,
    ::testing::Values(
        PixelCase{"Cga320FirstPixelIsTheTopBits", 0x04, 0, 0, 3, 0xB8000, 0xC0},
        PixelCase{"Cga320SecondPixelOfTheSecondByte", 0x04, 5, 0, 1, 0xB8001, 0x10},
        PixelCase{"Cga320OddRowsLieFrom2000h", 0x04, 3, 1, 2, 0xBA000, 0x02},
        PixelCase{"Cga320EvenRowTwoIsTheSecondLine", 0x05, 319, 2, 3, 0xB8000 + 80 + 79, 0x03},
        PixelCase{"Cga320LastRow", 0x04, 0, 199, 1, 0xBA000 + 99 * 80, 0x40},
        PixelCase{"Cga640OneBitEach", 0x06, 9, 3, 1, 0xBA000 + 80 + 1, 0x40},
        PixelCase{"Cga640LastPixel", 0x06, 639, 199, 1, 0xBA000 + 99 * 80 + 79, 0x01},
        PixelCase{"Vga256ByteARowOf320", 0x13, 10, 3, 200, 0xA0000 + 3 * 320 + 10, 200},
        PixelCase{"Vga256LastPixel", 0x13, 319, 199, 0xFF, 0xA0000 + 63999, 0xFF}),
    case_name);

TEST_F(Graphics, Bit7ExclusiveOrsTheCgaPixelButIsAColourIn256) {
  set_mode(0x04);
  plot(7, 7, 3);
  plot(7, 7, 0x81);
  // 3 exclusive-or 1 is 2; the next plot takes 2 with 2 to 0.
  EXPECT_EQ(pixel(7, 7), 2);
  plot(7, 7, 0x82);
  EXPECT_EQ(pixel(7, 7), 0);
  set_mode(0x06);
  plot(100, 50, 0x81);
  EXPECT_EQ(pixel(100, 50), 1);
  plot(100, 50, 0x81);
  EXPECT_EQ(pixel(100, 50), 0);
  set_mode(0x13);
  plot(5, 5, 0x0F);
  plot(5, 5, 0x81);
  // In mode 13h all eight bits are colour, so 81h replaces the 0Fh.
  EXPECT_EQ(pixel(5, 5), 0x81);
}

TEST_F(Graphics, PixelsOutsideTheScreenAreNotWrittenAndReadAsZero) {
  set_mode(0x13);
  GuestState before = state();
  // Without a check on x this would be offset 320, the first pixel of row 1.
  plot(320, 0, 9);
  // Offset 64000 is past the last row but still inside the A0000h segment, so it would be written
  // without a check on y.
  plot(0, 200, 9);
  video(0x0D00, 0, 320, 0);
  EXPECT_EQ(byte_reg(m, AL), 0);
  set_byte(before, AL, 0);
  // The snapshot was taken after a call with BX, CX and DX at 0, so just the registers of this
  // last read need changing.
  before.regs[CX] = 320;
  before.regs[AX] = 0x0D00;
  expect_state(before);
}

TEST_F(Graphics, CharactersAreDrawnFromThe8x8FontInTheColourOfBl) {
  set_mode(0x13);
  video(0x0200, 0, 0, 0x0102);  // row 1, column 2
  // AH = 09h with the colour in BL and a repeat count of 2 in CX.
  video(0x0900 | 'A', 0x002C, 2);
  EXPECT_EQ(cell_lines(1, 2, 0x2C), font_8x8['A']);
  EXPECT_EQ(cell_lines(1, 3, 0x2C), font_8x8['A']);
  EXPECT_EQ(cell_lines(1, 4, 0x2C), font_8x8[0]) << "two, no more";
  // The word holds the column in its low byte and the row in its high byte.
  EXPECT_EQ(word_at(0x450), 0x0102) << "09h leaves the cursor";
  video(0x0800);
  EXPECT_EQ(byte_reg(m, AL), 'A') << "the cell read back by its dots";

  set_mode(0x04);
  // The mode set has put the cursor back at row 0, column 0, where this character goes.
  video(0x0E00 | 'H', 0x0002);
  video(0x0E00 | 0xDB, 0x0003);  // from the upper half, through vector 1Fh
  EXPECT_EQ(cell_lines(0, 0, 2), font_8x8['H']);
  EXPECT_EQ(cell_lines(0, 1, 3), font_8x8[0xDB]);
  EXPECT_EQ(word_at(0x450), 0x0002) << "the teletype moves on";
  EXPECT_EQ(host.output, "H\xDB") << "and the teletype bytes still go out";
}

TEST_F(Graphics, Bit7OfTheColourExclusiveOrsCgaCharacters) {
  set_mode(0x06);
  video(0x0900 | 'X', 0x0001, 1);
  // AH = 09h did not move the cursor, so this draws over the same cell. Colour 81h flips the same
  // dots back to 0 and leaves the cell blank.
  video(0x0900 | 'X', 0x0081, 1);
  EXPECT_EQ(cell_lines(0, 0, 1), font_8x8[0]);
}

TEST_F(Graphics, AGuestsOwnFontThroughVector43hIsDrawn) {
  set_mode(0x13);
  const uint8_t shape[8] = {0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF};
  // A glyph's place is its code times 8: 'Z' (5Ah) is at 5000h + 2D0h = 52D0h. The rest of the
  // table is not filled in.
  for (unsigned i = 0; i < 8; ++i) m.mem[0x5000 + 'Z' * 8 + i] = shape[i];
  // Has to follow the mode set, which points vector 43h at the built-in 8x8 font. 0500:0000 is
  // linear 5000h.
  set_vector(0x43, 0x0500, 0x0000);
  video(0x0A00 | 'Z', 0x0007, 1);
  std::array<uint8_t, 8> want;
  std::copy(std::begin(shape), std::end(shape), want.begin());
  EXPECT_EQ(cell_lines(0, 0, 7), want);
}

TEST_F(Graphics, TeletypeOnTheLastRowScrollsThePixelsUp) {
  set_mode(0x05);
  video(0x0200, 0, 0, 0x1800);  // row 24
  video(0x0E00 | 'Q', 0x0001);
  video(0x0E0D);
  // The carriage return took the cursor to column 0; this line feed on row 24 has no row below it
  // and so scrolls.
  video(0x0E0A);
  // The cursor stays on row 24, and the 'Q' is now one row above it.
  EXPECT_EQ(word_at(0x450), 0x1800);
  EXPECT_EQ(cell_lines(23, 0, 1), font_8x8['Q']);
  EXPECT_EQ(cell_lines(24, 0, 1), font_8x8[0]);
}

TEST_F(Graphics, ScrollMovesTheWindowsPixelRowsAndFillsWithBh) {
  for (uint8_t mode : {0x04, 0x06, 0x13}) {
    set_mode(mode);
    // Mode 06h has one bit per pixel, so 1 is its only colour besides the background.
    uint8_t colour = mode == 0x06 ? 1 : 3;
    video(0x0200, 0, 0, 0x0501);  // row 5, column 1
    video(0x0900 | 'M', colour, 3);
    // Rows 3-6 of columns 1-2 up by two: 'M' to row 3; row 5 and 6 of the window blank in
    // colour BH, column 3 where it was.
    video(0x0602, static_cast<uint16_t>(colour << 8), 0x0301, 0x0602);
    EXPECT_EQ(cell_lines(3, 1, colour), font_8x8['M']) << unsigned{mode};
    EXPECT_EQ(cell_lines(3, 2, colour), font_8x8['M']);
    // Filling with the drawing colour makes each pixel of the blanked cell count as a dot, hence
    // eight lines of FFh.
    EXPECT_EQ(cell_lines(5, 1, colour),
              (std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(cell_lines(5, 3, colour), font_8x8['M']) << "outside the window";
    // And down again by one: row 4 takes row 3.
    video(0x0701, 0, 0x0301, 0x0602);
    EXPECT_EQ(cell_lines(4, 1, colour), font_8x8['M']);
    // This scroll has BH = 0, so the row it opens at the top of the window is background.
    EXPECT_EQ(cell_lines(3, 1, colour), font_8x8[0]);
  }
}

TEST_F(Graphics, DacTakesIndexThenRedGreenBlueAndMovesOn) {
  out(0x3C8, 0xFE);
  // Nine bytes are three colours: FEh, FFh and then 00h. FFh and 45h have bits above the low six
  // and must come back as 3Fh and 05h.
  for (uint8_t v : {0x01, 0x02, 0x03, 0xFF, 0x45, 0x3F, 0x11, 0x12, 0x13}) out(0x3C9, v);
  EXPECT_EQ(in(0x3C8), 0x01) << "three colours on, past FFh to 01h";
  // Writing the index here, and not to 3C8h, selects reading.
  out(0x3C7, 0xFE);
  std::string got;
  for (int i = 0; i < 9; ++i) got.push_back(static_cast<char>(in(0x3C9)));
  EXPECT_EQ(got, std::string("\x01\x02\x03\x3F\x05\x3F\x11\x12\x13", 9))
      << "6 bits of each, and colour 00h after FFh";
  EXPECT_EQ(in(0x3C7), 3) << "in read mode";
  // A new index starts at red again.
  out(0x3C8, 0x10);
  out(0x3C9, 0x20);
  // Only red was written for colour 10h. If the new index did not restart the sequence, 21h would
  // be taken as a green value.
  out(0x3C8, 0x11);
  out(0x3C9, 0x21);
  // Returns red in DH, green in CH and blue in CL for the colour in BX.
  video(0x1015, 0x0011);
  EXPECT_EQ(byte_reg(m, DH), 0x21);
  video(0x1015, 0x0010);
  EXPECT_EQ(byte_reg(m, DH), 0x20);
  EXPECT_EQ(byte_reg(m, CH), m.dac.colours[0x10][1]) << "green untouched";
}

TEST_F(Graphics, StartUpLeavesTheStandardVgaColours) {
  struct Want {
    unsigned index;
    uint8_t r, g, b;
  };
  // Samples from the 16 text colours, the greys from 16 to 31, the hues from 32 on, and the black
  // tail from 248. Colour 6 is brown: its green is 15h, half of its red.
  for (Want w : {Want{0, 0, 0, 0}, Want{1, 0, 0, 0x2A}, Want{6, 0x2A, 0x15, 0},
                 Want{7, 0x2A, 0x2A, 0x2A}, Want{8, 0x15, 0x15, 0x15}, Want{15, 0x3F, 0x3F, 0x3F},
                 Want{16, 0, 0, 0}, Want{23, 0x18, 0x18, 0x18}, Want{31, 0x3F, 0x3F, 0x3F},
                 Want{32, 0, 0, 0x3F}, Want{40, 0x3F, 0, 0}, Want{48, 0, 0x3F, 0},
                 Want{55, 0, 0x10, 0x3F}, Want{56, 0x1F, 0x1F, 0x3F}, Want{104, 0, 0, 0x1C},
                 Want{176, 0, 0, 0x10}, Want{247, 0x0B, 0x0C, 0x10}, Want{248, 0, 0, 0}}) {
    video(0x1015, static_cast<uint16_t>(w.index));
    EXPECT_EQ(byte_reg(m, DH), w.r) << w.index;
    EXPECT_EQ(byte_reg(m, CH), w.g) << w.index;
    EXPECT_EQ(byte_reg(m, CL), w.b) << w.index;
  }
}

TEST_F(Graphics, AttributeControllerTakesIndexThenDataAndStatusReadRestarts) {
  // Port 3C0h takes index and data in turn; this read makes sure the next write is an index,
  // whatever came before.
  in(0x3DA);
  out(0x3C0, 0x05);
  out(0x3C0, 0x3A);
  EXPECT_EQ(m.attributes.registers[5], 0x3A);
  out(0x3C0, 0x06);  // an index again
  in(0x3DA);         // ... forgotten: the next write is an index
  out(0x3C0, 0x07);
  out(0x3C0, 0x11);
  // Register 6 keeps its start value. Had the index 06h not been forgotten, the following 07h
  // would have been stored in it.
  EXPECT_EQ(m.attributes.registers[6], 6);
  EXPECT_EQ(m.attributes.registers[7], 0x11);
  // Index 7 with bit 5 set, which is not part of the register number; 3C1h then reads register 7.
  out(0x3C0, 0x27);
  EXPECT_EQ(in(0x3C1), 0x11);
  video(0x1007, 0x0007);
  EXPECT_EQ(byte_reg(m, BH), 0x11);
}

TEST_F(Graphics, PaletteFunctionsSetAndReadRegistersAndDacBlocks) {
  load_segment(m, ES, 0x2000);
  // 02h from ES:DX, 09h back to another place.
  for (unsigned i = 0; i < 17; ++i) m.mem[0x20100 + i] = static_cast<uint8_t>(0x20 + i);
  // Takes 17 bytes: the first 16 go to registers 0-15, and the last, 30h, to the border register
  // 11h, passing over register 10h.
  video(0x1002, 0, 0, 0x0100);
  EXPECT_EQ(m.attributes.registers[15], 0x2F);
  EXPECT_EQ(m.attributes.registers[0x11], 0x30) << "the border";
  video(0x1000, 0x3F03);  // register 3 = 3Fh
  // Writes the same 17 bytes back from 20200h, so register 3 is at 20203h and the border at
  // 20210h.
  video(0x1009, 0, 0, 0x0200);
  EXPECT_EQ(m.mem[0x20203], 0x3F);
  EXPECT_EQ(m.mem[0x20210], 0x30);
  EXPECT_TRUE(m.service_wrote_memory) << "ES:DX lies outside INT 10h's reach";
  video(0x1008);
  EXPECT_EQ(byte_reg(m, BH), 0x30);
  // 12h three colours from FFh on, 17h them back.
  const uint8_t rgb[9] = {1, 2, 3, 4, 5, 6, 0x47, 8, 9};
  std::copy(std::begin(rgb), std::end(rgb), m.mem + 0x20300);
  // BX is the first colour, CX the count and DX the offset. The block wraps as at the ports, so
  // the third colour lands in 01h, where its 47h is cut to 07h.
  video(0x1012, 0x00FF, 3, 0x0300);
  EXPECT_EQ(m.dac.colours[0xFF][2], 3);
  EXPECT_EQ(m.dac.colours[0x01][0], 0x07) << "6 bits";
  video(0x1017, 0x00FF, 3, 0x0400);
  EXPECT_EQ(std::string(m.mem + 0x20400, m.mem + 0x20409),
            std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9));
  // 10h one colour; 03h the blink bit; 13h and 1Ah the colour page state.
  video(0x1010, 0x0080, 0x0102, 0x0300);
  // DH = 3 is red, CH = 1 green and CL = 2 blue.
  EXPECT_EQ(m.dac.colours[0x80][0], 3);
  EXPECT_EQ(m.dac.colours[0x80][1], 1);
  EXPECT_EQ(m.dac.colours[0x80][2], 2);
  video(0x1003, 0x0000);
  EXPECT_EQ(m.attributes.registers[0x10] & 0x08, 0);
  // BL = 1 sets the colour page to BH; the next call, with BL = 0, sets the paging mode to BH.
  // Function 1Ah gives the mode back in BL and the page in BH.
  video(0x1013, 0x0101);
  video(0x1013, 0x0100);
  video(0x101A);
  EXPECT_EQ(byte_reg(m, BL), 1);
  EXPECT_EQ(byte_reg(m, BH), 1);
}

TEST_F(Graphics, CgaPaletteServiceAndPort3D9hChooseTheFrameColours) {
  set_mode(0x04);
  plot(0, 0, 1);
  plot(1, 0, 2);
  plot(2, 0, 3);
  flush_screen(m);
  ASSERT_EQ(host.pictures.size(), 2u) << "at the mode set, and now";
  const auto& first = host.pictures.back();
  // Turns a pixel of row 0 into its RGB value through the frame's palette. Pixels 0-2 hold colours
  // 1-3, and pixel 3 was not plotted, so it shows the background.
  auto colour_at = [&](const FakeHost::Picture& p, unsigned x) { return p.palette[p.pixels[x]]; };
  // Palette 1, bright: cyan, magenta, white on black.
  EXPECT_EQ(colour_at(first, 3), 0x000000u);
  EXPECT_EQ(colour_at(first, 0), 0x55FFFFu);
  EXPECT_EQ(colour_at(first, 1), 0xFF55FFu);
  EXPECT_EQ(colour_at(first, 2), 0xFFFFFFu);
  video(0x0B00, 0x0001);  // blue background, not bright
  // BH = 1 chooses the palette by BL, where BH = 0 set the background.
  video(0x0B00, 0x0100);  // palette 0
  // From 30h, the background call gives 21h, clearing the bright bit 4, and palette 0 then clears
  // bit 5. Port 3D9h must read the same value.
  EXPECT_EQ(m.mem[0x466], 0x01);
  EXPECT_EQ(in(0x3D9), 0x01);
  flush_screen(m);
  const auto& second = host.pictures.back();
  EXPECT_EQ(colour_at(second, 3), 0x0000AAu);
  EXPECT_EQ(colour_at(second, 0), 0x00AA00u);
  EXPECT_EQ(colour_at(second, 1), 0xAA0000u);
  EXPECT_EQ(colour_at(second, 2), 0xAA5500u);
  out(0x3D9, 0x3E);  // bright palette 1 on yellow
  flush_screen(m);
  EXPECT_EQ(colour_at(host.pictures.back(), 3), 0xFFFF55u);
  EXPECT_EQ(colour_at(host.pictures.back(), 2), 0xFFFFFFu);
}

TEST_F(Graphics, Mode13hFramesShowVideoMemoryThroughTheDac) {
  set_mode(0x13);
  EXPECT_EQ(host.pictures.size(), 1u) << "the mode set shows the screen at once";
  // Writes the last pixel, offset 63999, straight into memory, so the frame has to be built from
  // memory and not from BIOS calls.
  m.mem[0xA0000 + 320 * 199 + 319] = 0x42;
  out(0x3C8, 0x42);
  out(0x3C9, 0x3F);
  out(0x3C9, 0x20);
  out(0x3C9, 0x01);
  refresh_screen(m, 1000);
  ASSERT_EQ(host.pictures.size(), 2u);
  const auto& p = host.pictures.back();
  EXPECT_EQ(p.width, 320u);
  EXPECT_EQ(p.height, 200u);
  EXPECT_EQ(p.pixels[320 * 199 + 319], 0x42);
  // Six bits widen to eight by repeating the top two at the bottom: 3Fh gives FFh, 20h gives 80h +
  // 02h = 82h, and 01h gives 04h.
  EXPECT_EQ(p.palette[0x42], 0xFF8204u);
  // Back to text: the text screen is shown again.
  set_mode(0x03);
  flush_screen(m);
  EXPECT_EQ(host.screens.size(), 1u);
  // The text screen arrives in host.screens, so the count of pictures must not grow.
  EXPECT_EQ(host.pictures.size(), 2u);
}

TEST_F(Graphics, FontTablesLieWhereAPcKeepsThem) {
  for (unsigned c = 0; c < 128; ++c) {
    // The lower 128 glyphs are at F000:FA6E, 8 bytes each. ASSERT stops at the first glyph that
    // differs.
    ASSERT_TRUE(std::equal(font_8x8[c].begin(), font_8x8[c].end(), m.mem + 0xFFA6E + 8 * c)) << c;
  }
  // The upper 128 glyphs are found through vector 1Fh, offset word first, then the segment.
  uint32_t upper = uint32_t{word_at(4 * 0x1F + 2)} * 16 + word_at(4 * 0x1F);
  EXPECT_TRUE(std::equal(font_8x8[0x80].begin(), font_8x8[0x80].end(), m.mem + upper));
  struct Want {
    uint8_t bh;
    uint16_t es, bp;
    const uint8_t* first_glyph;
  };
  // BH picks the font. The tables follow one another from C000:1000: the 8x8 font takes 256 * 8 =
  // 800h bytes, so the 8x14 one starts at 1800h, and its 256 * 14 = E00h bytes put the 8x16 one at
  // 2600h. The upper half of the 8x8 font is 128 * 8 = 400h in, at 1400h.
  for (Want w : {Want{0x00, 0xC000, 0x1400, font_8x8[0x80].data()},
                 Want{0x01, 0xC000, 0x2600, font_8x16[0].data()},
                 Want{0x02, 0xC000, 0x1800, font_8x14[0].data()},
                 Want{0x03, 0xC000, 0x1000, font_8x8[0].data()},
                 Want{0x04, 0xC000, 0x1400, font_8x8[0x80].data()},
                 Want{0x06, 0xC000, 0x2600, font_8x16[0].data()}}) {
    video(0x1130, static_cast<uint16_t>(w.bh << 8));
    EXPECT_EQ(m.seg[ES].selector, w.es) << unsigned{w.bh};
    EXPECT_EQ(m.regs[BP], w.bp) << unsigned{w.bh};
    EXPECT_EQ(m.regs[CX], 16) << "the text mode's lines per character";
    EXPECT_EQ(byte_reg(m, DL), 24);
    EXPECT_TRUE(std::equal(w.first_glyph, w.first_glyph + 8, m.mem + w.es * 16 + w.bp));
  }
  // BH = 01h follows vector 43h, so the same request that gave the 8x16 font in text mode now
  // gives the 8x8 one, with 8 lines in CX.
  set_mode(0x13);
  video(0x1130, 0x0100);
  EXPECT_EQ(m.regs[BP], 0x1000) << "vector 43h at the 8x8 font in graphics";
  EXPECT_EQ(m.regs[CX], 8);
  EXPECT_EQ(font_8x16['A'][0], 0) << "the 16-line glyphs stand in their cells";
}

}  // namespace
}  // namespace tty86::testing
