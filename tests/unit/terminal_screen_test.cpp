// The text screen drawn on a terminal, replayed through a model of the terminal: colours,
// glyphs, the cursor, the cells sent again only when they change, a terminal too small, and
// the way back to the normal screen with the last frame printed there.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/terminal_screen.h"
#include "support/ansi_terminal.h"
#include "support/case_names.h"

namespace tty86::testing {
namespace {

// An 80 x 25 screen of blank cells in light grey on black, with the cursor at the top left.
struct Page {
  std::array<uint8_t, 4000> cells;
  TextScreen screen{cells.data(), 80, 25, 0, 0, true};
  Page() {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  void put(unsigned row, unsigned column, uint8_t ch, uint8_t attribute) {
    cells[(row * 80 + column) * 2] = ch;
    cells[(row * 80 + column) * 2 + 1] = attribute;
  }
};

class Drawn : public ::testing::Test {
 protected:
  Page page;
  TerminalScreen screen;
  AnsiTerminal terminal{25, 80};

  Drawn() { screen.set_size(25, 80); }

  // Draws the page and replays it; returns what was sent.
  std::string frame() {
    std::string out;
    screen.draw(page.screen, out);
    terminal.feed(out);
    return out;
  }
  std::string leave() {
    std::string out(TerminalScreen::leave_size, '\0');
    out.resize(screen.leave(out.data()));
    terminal.feed(out);
    return out;
  }
};

TEST_F(Drawn, FirstFrameSwitchesToTheAlternateScreenAndDrawsEveryCell) {
  page.put(0, 0, 'A', 0x07);
  page.put(24, 79, 'Z', 0x07);
  page.screen.cursor_row = 3;
  page.screen.cursor_column = 7;
  frame();
  EXPECT_TRUE(terminal.alternate());
  EXPECT_EQ(terminal.row_text(0), "A");
  EXPECT_EQ(terminal.row_text(24), std::string(79, ' ') + "Z");
  EXPECT_EQ(terminal.cell(12, 40).fg, 7);
  EXPECT_EQ(terminal.cell(12, 40).bg, 0);
  EXPECT_EQ(terminal.cursor_row(), 3u);
  EXPECT_EQ(terminal.cursor_column(), 7u);
  EXPECT_TRUE(terminal.cursor_visible());
  EXPECT_TRUE(terminal.unknown().empty()) << terminal.unknown().front();
}

struct ColourCase {
  const char* name;
  uint8_t attribute;
  int fg, bg;
  bool blink;
};

class Colour : public Drawn, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(Colour, CgaAttributeBecomesTheTerminalsColours) {
  const ColourCase& c = GetParam();
  page.put(5, 5, 'x', c.attribute);
  frame();
  const TerminalCell& cell = terminal.cell(5, 5);
  EXPECT_EQ(cell.ch, U'x');
  EXPECT_EQ(cell.fg, c.fg);
  EXPECT_EQ(cell.bg, c.bg);
  EXPECT_EQ(cell.blink, c.blink);
}

// CGA colours: 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown; ANSI: 1 red, 4 blue.
INSTANTIATE_TEST_SUITE_P(Attributes, Colour,
                         ::testing::Values(ColourCase{"BlueOnBlack", 0x01, 4, 0, false},
                                           ColourCase{"RedOnBlack", 0x04, 1, 0, false},
                                           ColourCase{"CyanOnMagenta", 0x53, 6, 5, false},
                                           ColourCase{"BrownOnGreen", 0x26, 3, 2, false},
                                           ColourCase{"YellowOnBlue", 0x1E, 11, 4, false},
                                           ColourCase{"BrightWhiteOnRed", 0x4F, 15, 1, false},
                                           ColourCase{"DarkGreyOnLightGrey", 0x78, 8, 7, false},
                                           ColourCase{"BlinkingBrightRedOnBlack", 0x8C, 9, 0, true},
                                           ColourCase{"BlinkingBlackOnCyan", 0xB0, 0, 6, true}),
                         case_name);

TEST_F(Drawn, Cp437GlyphsGoOutAsUtf8) {
  const std::vector<std::pair<uint8_t, char32_t>> glyphs = {{0x01, U'\u263A'}, {0xC9, U'\u2554'},
                                                            {0xDB, U'\u2588'}, {0xE1, U'\u00DF'},
                                                            {0x00, U' '},      {0x7F, U'\u2302'}};
  for (unsigned i = 0; i < glyphs.size(); ++i) page.put(1, i, glyphs[i].first, 0x07);
  frame();
  for (unsigned i = 0; i < glyphs.size(); ++i) {
    EXPECT_EQ(terminal.cell(1, i).ch, glyphs[i].second) << i;
  }
}

TEST_F(Drawn, NextFrameSendsOnlyTheCellsThatChanged) {
  frame();
  page.put(10, 20, 'q', 0x07);
  page.put(10, 21, 'r', 0x07);
  page.screen.cursor_row = 10;
  page.screen.cursor_column = 22;
  std::string sent = frame();
  EXPECT_EQ(sent, "\x1b[?25l\x1b[11;21Hqr\x1b[?25h") << "one move, no colour change";
  EXPECT_EQ(terminal.row_text(10), std::string(20, ' ') + "qr");
  EXPECT_EQ(frame(), "") << "nothing changed, nothing sent";
}

TEST_F(Drawn, ColourIsSetOnlyWhenItChanges) {
  frame();
  for (unsigned c = 0; c < 3; ++c) page.put(2, c, 'a', 0x1E);
  page.put(2, 3, 'b', 0x07);
  std::string sent = frame();
  EXPECT_EQ(sent, "\x1b[?25l\x1b[3;1H\x1b[0;93;44maaa\x1b[0;37;40mb\x1b[1;1H\x1b[?25h");
}

TEST_F(Drawn, CursorMovesAndHidesWithoutRedrawingCells) {
  frame();
  page.screen.cursor_row = 24;
  page.screen.cursor_column = 79;
  EXPECT_EQ(frame(), "\x1b[25;80H\x1b[?25h");
  page.screen.cursor_visible = false;
  EXPECT_EQ(frame(), "\x1b[?25l");
  EXPECT_FALSE(terminal.cursor_visible());
}

TEST_F(Drawn, SmallerTerminalShowsTheTopLeftAndSaysSoOnItsLastLine) {
  AnsiTerminal small(20, 60);
  screen.set_size(20, 60);
  for (unsigned r = 0; r < 25; ++r) {
    for (unsigned c = 0; c < 80; ++c)
      page.put(r, c, static_cast<uint8_t>('a' + (r + c) % 26), 0x07);
  }
  std::string out;
  screen.draw(page.screen, out);
  small.feed(out);
  EXPECT_EQ(small.row_text(0),
            std::string("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefgh"));
  EXPECT_EQ(small.row_text(18).substr(0, 3), "stu");
  EXPECT_EQ(small.row_text(19).substr(0, 6), "tty86:");
  EXPECT_NE(small.row_text(19).find("60x20"), std::string::npos);
  EXPECT_TRUE(small.cell(19, 0).reverse);
  EXPECT_TRUE(small.unknown().empty());

  // A change elsewhere leaves the note; one in its row brings the row back whole.
  page.put(0, 0, '#', 0x07);
  out.clear();
  screen.draw(page.screen, out);
  small.feed(out);
  EXPECT_EQ(small.row_text(19).substr(0, 6), "tty86:");
  page.put(19, 5, '#', 0x07);
  out.clear();
  screen.draw(page.screen, out);
  small.feed(out);
  EXPECT_EQ(small.row_text(19), "tuvwx#zabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyza");
  EXPECT_FALSE(small.cell(19, 0).reverse);
}

TEST_F(Drawn, ResizeDrawsTheLastFrameAgainAtTheNewSize) {
  page.put(24, 0, 'L', 0x4F);
  frame();
  screen.set_size(25, 80);
  std::string out;
  screen.redraw(out);
  AnsiTerminal fresh(25, 80);
  fresh.feed("\x1b[?1049h");
  fresh.feed(out);
  EXPECT_EQ(fresh.row_text(24), "L");
  EXPECT_EQ(fresh.cell(24, 0).bg, 1);
}

TEST_F(Drawn, LeavingGoesBackToTheNormalScreenAndPrintsTheLastFrameAsText) {
  terminal.feed("$ tty86 disk.img\r\n");
  page.put(0, 0, 'h', 0x1F);
  page.put(0, 1, 'i', 0x1F);
  page.put(2, 3, 0xC9, 0x07);
  page.screen.cursor_visible = false;
  frame();
  leave();
  EXPECT_FALSE(terminal.alternate());
  EXPECT_TRUE(terminal.cursor_visible());
  EXPECT_EQ(terminal.row_text(0), "$ tty86 disk.img");
  EXPECT_EQ(terminal.row_text(1), "hi");
  EXPECT_EQ(terminal.row_text(2), "");
  EXPECT_EQ(terminal.row_text(3), "   \u2554");
  EXPECT_EQ(terminal.cursor_row(), 4u) << "the trailing blank rows are not printed";
  EXPECT_EQ(terminal.cursor_column(), 0u);
  EXPECT_EQ(terminal.cell(1, 0).fg, -1) << "plain text in the terminal's own colours";
}

TEST(TextLines, RowsWithoutTrailingBlanksEachEndedByTheLineEnd) {
  const uint8_t cells[] = {'a',  7, ' ',  7,    'b', 7, 0,    7,  // "a b" and a blank cell
                           0,    0, ' ',  0x70, 0,   0, 0,    0,  // all blank
                           0xB0, 7, 0xFF, 7,    'c', 7, 0xFF, 7};
  char out[64];
  size_t n = text_lines(cells, 4, 3, "\r\n", out);
  EXPECT_EQ(std::string(out, n), "a b\r\n\r\n\u2591\u00a0c\u00a0\r\n");
  EXPECT_LE(n, text_lines_size(4, 3, "\r\n"));
}

}  // namespace
}  // namespace tty86::testing
