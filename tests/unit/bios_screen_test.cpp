// The text screen model: the BIOS data area fields of start-up and of a mode set, and the
// INT 10h functions that move the cursor, select a page, scroll, read and write cells and
// strings; and when the screen is shown on the host.
#include <gtest/gtest.h>

#include <string>

#include "bios/bios.h"
#include "bios/screen.h"
#include "support/bios_fixture.h"
#include "support/case_names.h"

namespace tty86::testing {
namespace {

// Drives the text screen through INT 10h and checks the outcome in guest memory, in the output
// stream and in the frames the host receives. The helpers find cells and cursors by address, so a
// test can also store them as a guest would, behind the BIOS's back. That difference matters for
// the later tests: teletype output alone stays a plain stream, while a guest's own write to the
// page on view, or a call such as setting the cursor, makes the screen itself appear. From then on
// refresh_screen sends frames at a limited rate, and flush_screen sends one without waiting.
class Screen : public BiosTest {
 protected:
  // INT 10h with these registers.
  void video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    m.regs[AX] = ax;
    m.regs[BX] = bx;
    m.regs[CX] = cx;
    m.regs[DX] = dx;
    call(0x10);
  }
  void teletype(const std::string& text) {
    // The inner cast keeps a character from 80h up from being sign-extended over AH = 0Eh.
    for (char ch : text) video(static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(ch)));
  }
  // The character and attribute of a cell of an 80-column page, as the word AH:AL of AH = 08h.
  uint16_t cell(unsigned page, unsigned row, unsigned column) const {
    // Pages lie 1000h bytes apart though 25 rows of 80 cells fill only 4000, so page 1 starts at
    // B9000h. Modes of 40 columns need other arithmetic, and their tests compute addresses
    // themselves.
    return word_at(0xB8000 + page * 0x1000 + (row * 80 + column) * 2);
  }
  void put_cell(unsigned page, unsigned row, unsigned column, uint16_t v) {
    put_word(0xB8000 + page * 0x1000 + (row * 80 + column) * 2, v);
  }
  // The characters of a row of page 0, from column `from`, `n` of them.
  std::string text(unsigned row, unsigned from, unsigned n, unsigned page = 0) const {
    std::string s;
    for (unsigned c = from; c < from + n; ++c) s.push_back(static_cast<char>(cell(page, row, c)));
    return s;
  }
  // The row is in the high byte and the column in the low one: 0C22h is row 12, column 34.
  uint16_t cursor(unsigned page = 0) const { return word_at(0x450 + 2 * page); }
};

struct DataField {
  const char* name;
  uint32_t address;
  unsigned width;
  unsigned value;
};

class StartUpField : public Screen, public ::testing::WithParamInterface<DataField> {};

TEST_P(StartUpField, HoldsWhatAPcBiosLeavesForMode03h) {
  const DataField& f = GetParam();
  // A byte field is read alone, because a word read would take in its neighbour.
  unsigned got = f.width == 2 ? word_at(f.address) : m.mem[f.address];
  EXPECT_EQ(got, f.value) << std::hex << f.address;
}

INSTANTIATE_TEST_SUITE_P(
    DataArea, StartUpField,
    ::testing::Values(DataField{"Mode", 0x449, 1, 0x03}, DataField{"Columns", 0x44A, 2, 80},
                      DataField{"PageSize", 0x44C, 2, 0x1000}, DataField{"PageOffset", 0x44E, 2, 0},
                      DataField{"CursorPage0", 0x450, 2, 0}, DataField{"CursorPage7", 0x45E, 2, 0},
                      DataField{"CursorShape", 0x460, 2, 0x0607},
                      DataField{"ActivePage", 0x462, 1, 0},
                      DataField{"ControllerPort", 0x463, 2, 0x3D4},
                      DataField{"LastRow", 0x484, 1, 24}),
    case_name);

TEST_F(Screen, EveryPageStartsBlankInLightGreyOnBlack) {
  // Eight pages of 1000h bytes reach from B8000h to BFFFFh. The loop takes in the cells behind row
  // 24 of each page as well, which must be blank too.
  for (uint32_t a = 0xB8000; a < 0xC0000; a += 2) {
    ASSERT_EQ(word_at(a), 0x0720) << std::hex << a;
  }
  EXPECT_EQ(m.mem[0xC0000], 0) << "nothing past the eight pages";
  EXPECT_EQ(m.mem[0xB7FFF], 0);
}

TEST_F(Screen, CursorOfEachPageIsSetAndReadBackWithTheShape) {
  video(0x0200, 0x0300, 0, 0x0C22);  // page 3: row 12, column 34
  video(0x0100, 0, 0x2000);          // hidden cursor
  EXPECT_EQ(cursor(3), 0x0C22);
  EXPECT_EQ(cursor(0), 0x0000);
  EXPECT_EQ(word_at(0x460), 0x2000);
  // CX and DX go in as FFFFh, so the shape and position found in them must come from the call.
  video(0x0300, 0x0300, 0xFFFF, 0xFFFF);
  EXPECT_EQ(m.regs[DX], 0x0C22);
  EXPECT_EQ(m.regs[CX], 0x2000);
  EXPECT_EQ(m.regs[AX], 0x0300);
}

TEST_F(Screen, TeletypeWritesAtTheCursorAndActsOnBsCrLfButNotBel) {
  put_cell(0, 0, 0, 0x1E00 | 'x');
  // BS steps back from column 2 to 1 and BEL moves nothing, so 'C' replaces 'b'. CR and LF lead to
  // row 1, column 0, where 'd' leaves the cursor at 0101h.
  teletype("ab\b\aC\r\nd");
  EXPECT_EQ(cell(0, 0, 0), 0x1E00 | 'a') << "the character is written, the attribute kept";
  EXPECT_EQ(text(0, 0, 3), "aC ");
  EXPECT_EQ(text(1, 0, 2), "d ");
  EXPECT_EQ(cursor(), 0x0101);
  EXPECT_EQ(host.output, "ab\b\aC\r\nd") << "the stream carries every byte as it is";
}

TEST_F(Screen, TeletypeBackspaceStopsAtTheStartOfTheRow) {
  video(0x0200, 0, 0, 0x0500);
  // The second backspace at column 0 must not climb to the end of row 4.
  teletype("\b\b");
  EXPECT_EQ(cursor(), 0x0500);
}

TEST_F(Screen, TeletypeWrapsAtTheLastColumn) {
  video(0x0200, 0, 0, 0x034F);  // row 3, column 79
  // 'y' fills column 79 and the cursor goes to row 4 at once, not when the next character comes.
  teletype("yz");
  EXPECT_EQ(text(3, 79, 1), "y");
  EXPECT_EQ(text(4, 0, 1), "z");
  EXPECT_EQ(cursor(), 0x0401);
}

TEST_F(Screen, TeletypeLineFeedOnTheLastRowScrollsInTheAttributeUnderTheCursor) {
  put_cell(0, 0, 0, 0x0700 | 'A');
  put_cell(0, 1, 0, 0x0700 | 'B');
  put_cell(0, 24, 0, 0x0700 | 'Z');
  // This cell lies under the cursor, so its attribute 4Fh, not the 07h of the row's first cell,
  // colours the whole new row.
  put_cell(0, 24, 5, 0x4F00 | 'q');
  video(0x0200, 0, 0, 0x1805);  // row 24, column 5
  teletype("\n");
  EXPECT_EQ(text(0, 0, 1), "B") << "row 0 scrolled away";
  EXPECT_EQ(text(23, 0, 1), "Z");
  EXPECT_EQ(cell(0, 24, 0), 0x4F20);
  EXPECT_EQ(cell(0, 24, 79), 0x4F20);
  EXPECT_EQ(cursor(), 0x1805);
}

struct CursorCase {
  const char* name;
  uint8_t mode;
  uint16_t cursor;   // row, column before the character
  uint16_t written;  // the cell that takes it
  uint16_t after;    // the cursor after it
};

class TeletypeCursor : public Screen, public ::testing::WithParamInterface<CursorCase> {};

// A cursor off the screen writes at the nearest cell on it; the last column moves to the next
// row. The BIOS's copy of the page takes the same change, so the screen is not taken as used.
// The mode and the cursor are stored as a guest may store them, without claiming the screen.
TEST_P(TeletypeCursor, WritesWhereTheCursorStandsOnTheScreenAndMovesIt) {
  const CursorCase& c = GetParam();
  // Only the mode byte is stored; the column count at 44Ah still says 80, so the expected width
  // must follow the mode.
  m.mem[0x449] = c.mode;
  put_word(0x450, c.cursor);
  teletype("*");
  unsigned columns = c.mode <= 1 ? 40 : 80;
  EXPECT_EQ(m.mem[0xB8000 + ((c.written >> 8) * columns + (c.written & 0xFF)) * 2], '*');
  EXPECT_EQ(cursor(), c.after);
  refresh_screen(m, 0);
  EXPECT_TRUE(host.screens.empty()) << "the BIOS's copy differs from the page";
}

// Row and column are each cut to the screen before the write: 1E05h is row 30 and writes on row
// 24, 035Ah is column 90 and writes in column 79. In 40 columns 012Dh, column 45, writes in column
// 39 and moves on to row 2.
INSTANTIATE_TEST_SUITE_P(
    Positions, TeletypeCursor,
    ::testing::Values(CursorCase{"WithinTheRow", 0x03, 0x030A, 0x030A, 0x030B},
                      CursorCase{"BeforeTheLastColumn", 0x03, 0x034E, 0x034E, 0x034F},
                      CursorCase{"AtTheLastColumn", 0x03, 0x034F, 0x034F, 0x0400},
                      CursorCase{"PastTheLastColumn", 0x03, 0x035A, 0x034F, 0x0400},
                      CursorCase{"BelowTheLastRow", 0x03, 0x1E05, 0x1805, 0x1806},
                      CursorCase{"BeforeTheLastColumnOf40", 0x01, 0x0126, 0x0126, 0x0127},
                      CursorCase{"PastTheLastColumnOf40", 0x01, 0x012D, 0x0127, 0x0200}),
    case_name);

TEST_F(Screen, TeletypeGoesToThePageOnViewWhateverBhSays) {
  // The page on view comes from the data area; BH = 05h below must leave page 5 and its cursor
  // alone.
  video(0x0502);  // page 2 on view
  m.regs[AX] = 0x0E00 | 'p';
  m.regs[BX] = 0x0500;
  call(0x10);
  EXPECT_EQ(cell(2, 0, 0), 0x0700 | 'p');
  EXPECT_EQ(cell(5, 0, 0), 0x0720);
  EXPECT_EQ(cursor(2), 0x0001);
}

TEST_F(Screen, ActivePageSetsTheDataAreaAndIgnoresNumbersPastSeven) {
  video(0x0505);
  EXPECT_EQ(m.mem[0x462], 5);
  EXPECT_EQ(word_at(0x44E), 0x5000);
  // Page 8 does not exist, so the call leaves page 5 on view instead of failing or wrapping to
  // page 0.
  video(0x0508);
  EXPECT_EQ(m.mem[0x462], 5);
}

struct ScrollCase {
  const char* name;
  uint16_t ax;          // AH = 06h or 07h, AL = lines
  const char* rows[4];  // rows 0-3, columns 0-3, after the scroll
  unsigned blank_row;   // a row of the window left blank
};

class Scroll : public Screen, public ::testing::WithParamInterface<ScrollCase> {};

// Rows 0-3 start as "abcd", "efgh", "ijkl", "mnop"; the window is rows 1-2, columns 1-2.
TEST_P(Scroll, MovesTheWindowAndBlanksInTheAttributeOfBh) {
  const ScrollCase& c = GetParam();
  const char* start[4] = {"abcd", "efgh", "ijkl", "mnop"};
  for (unsigned r = 0; r < 4; ++r) {
    for (unsigned col = 0; col < 4; ++col) put_cell(0, r, col, 0x0700 | start[r][col]);
  }
  // CX is the upper left corner and DX the lower right, both inside the window; BH = 30h colours
  // the rows left blank.
  video(c.ax, 0x3000, 0x0101, 0x0202);
  for (unsigned r = 0; r < 4; ++r) EXPECT_EQ(text(r, 0, 4), c.rows[r]) << "row " << r;
  EXPECT_EQ(cell(0, c.blank_row, 2), 0x3020);
  EXPECT_EQ(cell(0, 0, 1), 0x0700 | 'b') << "outside the window nothing changes";
}

// Up one line, "jk" moves from row 2 to row 1 and leaves row 2 blank between 'i' and 'l'. A count
// of 0 blanks the window, and so does one beyond its height, such as 9 for two rows.
INSTANTIATE_TEST_SUITE_P(
    Windows, Scroll,
    ::testing::Values(
        ScrollCase{"UpOneLine", 0x0601, {"abcd", "ejkh", "i  l", "mnop"}, 2},
        ScrollCase{"DownOneLine", 0x0701, {"abcd", "e  h", "ifgl", "mnop"}, 1},
        ScrollCase{"ZeroLinesBlanksTheWindow", 0x0600, {"abcd", "e  h", "i  l", "mnop"}, 2},
        ScrollCase{"MoreLinesThanTheWindowBlanksIt", 0x0709, {"abcd", "e  h", "i  l", "mnop"}, 1}),
    case_name);

struct WholeRowsCase {
  const char* name;
  uint16_t ax;       // AH = 06h or 07h, AL = lines
  const char* rows;  // the first column of rows 0-4 after the scroll
};

class WholeRowsScroll : public Screen, public ::testing::WithParamInterface<WholeRowsCase> {};

// Rows 0-4 start with "a"-"e" in their first and last columns; the window is rows 1-3, the
// whole width.
TEST_P(WholeRowsScroll, MovesTheRowsWhole) {
  const WholeRowsCase& c = GetParam();
  for (unsigned r = 0; r < 5; ++r) {
    put_cell(0, r, 0, static_cast<uint16_t>(0x0700 | ('a' + r)));
    // Marking both ends of a row catches a move that is a cell short or runs into the next row.
    put_cell(0, r, 79, static_cast<uint16_t>(0x0700 | ('a' + r)));
  }
  video(c.ax, 0x3000, 0x0100, 0x034F);
  for (unsigned r = 0; r < 5; ++r) {
    EXPECT_EQ(text(r, 0, 1), std::string(1, c.rows[r])) << "row " << r;
    EXPECT_EQ(text(r, 79, 1), std::string(1, c.rows[r])) << "row " << r << ", last column";
  }
}

// Up two lines, 'd' from row 3 reaches row 1 and rows 2 and 3 go blank, while 'a' and 'e' outside
// the window stay: "ad  e".
INSTANTIATE_TEST_SUITE_P(Windows, WholeRowsScroll,
                         ::testing::Values(WholeRowsCase{"UpOneLine", 0x0601, "acd e"},
                                           WholeRowsCase{"UpTwoLines", 0x0602, "ad  e"},
                                           WholeRowsCase{"DownOneLine", 0x0701, "a bce"},
                                           WholeRowsCase{"DownTwoLines", 0x0702, "a  be"}),
                         case_name);

TEST_F(Screen, ScrollWindowIsCutToTheScreen) {
  put_cell(0, 24, 79, 0x0700 | 'z');
  put_cell(0, 23, 79, 0x0700 | 'y');
  // The lower right corner FFFFh is cut to row 24, column 79. Without that the scroll would pull
  // in cells from behind the screen and blank past it.
  video(0x0601, 0x0700, 0x1700, 0xFFFF);  // rows 23 up to "255", all columns
  EXPECT_EQ(text(23, 79, 1), "z");
  EXPECT_EQ(text(24, 79, 1), " ");
  // Offset 4000 is 25 rows of 160 bytes, the first cell after the visible ones.
  EXPECT_EQ(m.mem[0xB8000 + 4000], 0x20) << "nothing past the last row changed";
}

TEST_F(Screen, WriteCharacterRepeatsFromTheCursorWithoutMovingIt) {
  video(0x0200, 0x0100, 0, 0x024E);  // page 1, row 2, column 78
  put_cell(1, 2, 78, 0x1500 | 'o');
  // Three characters from column 78 run over the row's end into row 3, column 0. Each cell keeps
  // its own attribute: 15h in the first, 07h in the third.
  video(0x0A2A, 0x0100, 3);  // AH = 0Ah: character only
  EXPECT_EQ(cell(1, 2, 78), 0x1500 | '*');
  EXPECT_EQ(cell(1, 3, 0), 0x0700 | '*');
  EXPECT_EQ(cell(1, 3, 1), 0x0720);
  video(0x092B, 0x014E, 2);  // AH = 09h: with attribute 4Eh
  EXPECT_EQ(cell(1, 2, 78), 0x4E00 | '+');
  EXPECT_EQ(cell(1, 2, 79), 0x4E00 | '+');
  EXPECT_EQ(cell(1, 3, 0), 0x0700 | '*');
  EXPECT_EQ(cursor(1), 0x024E);
  // AH = 08h reads at the page's cursor, which has not moved, so it finds the '+' of the first
  // cell.
  video(0x0800, 0x0100);
  EXPECT_EQ(m.regs[AX], 0x4E00 | '+');
}

TEST_F(Screen, WriteCharacterStopsAtTheEndOfThePage) {
  video(0x0200, 0x0000, 0, 0x1800);  // page 0, row 24
  // The count FFFFh is cut at the page's 1000h bytes, not at the last visible row: the cells from
  // FA0h to FFEh are written as well, but page 1 is not reached.
  video(0x0921, 0x0007, 0xFFFF);
  EXPECT_EQ(cell(0, 24, 79), 0x0700 | '!');
  EXPECT_EQ(word_at(0xB8000 + 0xFFE), 0x0700 | '!') << "the page's last cell";
  EXPECT_EQ(cell(1, 0, 0), 0x0720) << "page 1 untouched";
}

struct StringCase {
  const char* name;
  uint8_t al;
  std::string bytes;  // at ES:BP
  uint16_t count;
  std::string row_text;  // row 5 from column 10
  uint16_t attribute;    // of the first written cell, in the high byte
  uint16_t cursor;
};

class WriteString : public Screen, public ::testing::WithParamInterface<StringCase> {};

TEST_P(WriteString, WritesFromDxWithTheAttributesOfItsSubMode) {
  const StringCase& c = GetParam();
  video(0x0200, 0, 0, 0x0000);
  // The string goes to 5000h, which is 0500:0000 and so where ES:BP points.
  put(0x5000, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
  load_segment(m, ES, 0x0500);
  m.regs[BP] = 0x0000;
  // BL = 1Ch is the attribute for sub-modes 0 and 1; in 2 and 3 each character brings its own. DX
  // = 050Ah is the start, row 5, column 10.
  video(static_cast<uint16_t>(0x1300 | c.al), 0x001C, c.count, 0x050A);
  EXPECT_EQ(text(5, 10, 4), c.row_text);
  EXPECT_EQ(cell(0, 5, 10) & 0xFF00, c.attribute);
  EXPECT_EQ(cursor(), c.cursor);
}

// The count is of characters, so two pairs are four bytes but count 2. The pairs are split into
// two literals because "\x31b" would be read as one longer hexadecimal escape. With "ab\bc\r" the
// 'c' replaces 'b', and CR takes the cursor back to column 0 of row 5.
INSTANTIATE_TEST_SUITE_P(
    SubModes, WriteString,
    ::testing::Values(
        StringCase{"CharactersCursorStays", 0, "abc", 3, "abc ", 0x1C00, 0x0000},
        StringCase{"CharactersCursorMoves", 1, "abc", 3, "abc ", 0x1C00, 0x050D},
        StringCase{"PairsCursorStays", 2,
                   "a\x31"
                   "b\x32",
                   2, "ab  ", 0x3100, 0x0000},
        StringCase{"PairsCursorMoves", 3,
                   "a\x31"
                   "b\x32",
                   2, "ab  ", 0x3100, 0x050C},
        StringCase{"ControlCodesActAsOnTheTeletype", 1, "ab\bc\r", 5, "ac  ", 0x1C00, 0x0500},
        StringCase{"SubModeAbove3ChangesNothing", 4, "abc", 3, "    ", 0x0700, 0x0000}),
    case_name);

TEST_F(Screen, ModeQueryGivesModeColumnsAndPage) {
  video(0x0503);
  // BH is replaced by the page, 03h, while BL keeps its 34h. AX = 5003h is 80 columns and mode
  // 03h.
  video(0x0F00, 0x1234);
  EXPECT_EQ(m.regs[AX], 0x5003);
  EXPECT_EQ(m.regs[BX], 0x0334);
}

TEST_F(Screen, SetModeClearsThePagesAndPutsTheCursorsBack) {
  teletype("hello\r\n");
  video(0x0504);
  // A cursor and a cell on pages that are not on view show that the mode set resets all the pages,
  // not just the first or the current one.
  video(0x0200, 0x0400, 0, 0x0909);
  put_cell(7, 24, 79, 0x1F41);
  video(0x0003);
  EXPECT_EQ(cell(0, 0, 0), 0x0720);
  EXPECT_EQ(cell(7, 24, 79), 0x0720);
  EXPECT_EQ(cursor(0), 0);
  EXPECT_EQ(cursor(4), 0);
  EXPECT_EQ(m.mem[0x462], 0);
  EXPECT_EQ(m.regs[AX], 0x0003);
}

TEST_F(Screen, SetModeWithBit7KeepsTheCells) {
  teletype("hi");
  // Bit 7 is a request to keep the cells and not part of the mode, so 03h is what 449h holds. The
  // cursor goes home all the same.
  video(0x0083);
  EXPECT_EQ(text(0, 0, 2), "hi");
  EXPECT_EQ(cursor(), 0);
  EXPECT_EQ(m.mem[0x449], 3);
}

TEST_F(Screen, FortyColumnModeHalvesTheRowsAndPages) {
  video(0x0001);
  EXPECT_EQ(m.mem[0x449], 1);
  EXPECT_EQ(word_at(0x44A), 40);
  EXPECT_EQ(word_at(0x44C), 0x800);
  // Row 1, column 39 is cell 79, so 'a' goes there and 'b' into cell 80, the start of row 2. The
  // query then answers 28h, 40 columns, in AH.
  video(0x0200, 0, 0, 0x0127);  // row 1, column 39
  teletype("ab");
  EXPECT_EQ(m.mem[0xB8000 + (40 + 39) * 2], 'a');
  EXPECT_EQ(m.mem[0xB8000 + 80 * 2], 'b') << "wrapped to row 2 of 40 columns";
  video(0x0F00);
  EXPECT_EQ(m.regs[AX], 0x2801);
}

TEST_F(Screen, MonochromeModeKeepsItsCellsAtB000h) {
  video(0x0007);
  teletype("m");
  EXPECT_EQ(m.mem[0xB0000], 'm');
  EXPECT_EQ(word_at(0x463), 0x3B4);
  EXPECT_EQ(word_at(0x460), 0x0B0C);
}

class UnsetMode : public Screen, public ::testing::WithParamInterface<int> {};

TEST_P(UnsetMode, EndsTheRunNamingTheMode) {
  m.ip = 0x7C05;
  m.regs[AX] = static_cast<uint16_t>(GetParam());
  char want[64];
  // AH is 00h in each case and the mode is printed as it came in AL, bit 7 included: 92h is named
  // as 92, not 12.
  std::snprintf(want, sizeof want, "0000:7c05 int 10,00 mode %02x not implemented\n",
                GetParam() & 0xFF);
  EXPECT_EQ(failure_of_call(0x10), want);
}

// The planar EGA and VGA modes, and modes no PC's BIOS sets.
INSTANTIATE_TEST_SUITE_P(Modes, UnsetMode,
                         ::testing::Values(0x08, 0x0D, 0x0E, 0x10, 0x12, 0x14, 0x92),
                         hex_name{"Mode"});

// When the screen is shown on the host.
class Shown : public Screen {
 protected:
  // Polls at the given time in milliseconds and returns the total of frames so far, so an
  // unchanged count means that this poll sent none.
  size_t frames_at(int32_t now) {
    refresh_screen(m, now);
    return host.screens.size();
  }
};

TEST_F(Shown, TeletypeAloneNeverShowsTheScreen) {
  // The 2000 characters start on row 1 and fill 25 rows, so the text also scrolls; even that must
  // not count as the guest using the screen.
  teletype(std::string(30, 'x') + "\r\n" + std::string(2000, 'y'));
  EXPECT_EQ(frames_at(1000), 0u);
  flush_screen(m);
  EXPECT_EQ(host.screens.size(), 0u);
}

TEST_F(Shown, GuestsOwnWriteToThePageOnViewShowsItAtTheNextPoll) {
  teletype("ab");
  put_cell(1, 0, 0, 0x0741);  // another page: not on view
  EXPECT_EQ(frames_at(100), 0u);
  teletype("\n");  // the BIOS's own writes leave the guest's where they are
  // This write sits between two teletype calls, so the BIOS must not take it into its own copy of
  // the page when it records what it wrote itself.
  put_cell(0, 3, 3, 0x0741);
  teletype("c");
  ASSERT_EQ(frames_at(200), 1u);
  const TextScreen& s = host.screens.back();
  EXPECT_EQ(s.cells, m.mem + 0xB8000);
  EXPECT_EQ(s.columns, 80u);
  EXPECT_EQ(s.rows, 25u);
  // The cursor was at column 2 after "ab"; the line feed alone changes the row, and 'c' moves it
  // to column 3.
  EXPECT_EQ(s.cursor_row, 1u);
  EXPECT_EQ(s.cursor_column, 3u);
  EXPECT_TRUE(s.cursor_visible);
}

TEST_F(Shown, GuestWriteThatTheTeletypeScrollsOnIsStillSeen) {
  put_cell(0, 10, 0, 0x0741);
  // The first 24 line feeds bring the cursor to row 24 and the other 16 scroll, more than the 11
  // that carry row 10 off the top.
  for (int i = 0; i < 40; ++i) teletype("\n");  // row 10 scrolls up to the top and away
  EXPECT_EQ(frames_at(100), 0u) << "scrolled away, the write is no longer on the screen";
  put_cell(0, 20, 0, 0x0742);
  // The written cell moves up to row 19 with the rest. The BIOS's copy has to scroll along without
  // gaining the cell, or the difference would be lost.
  teletype("\n");
  EXPECT_EQ(frames_at(200), 1u);
}

class ClaimingFunction : public Shown, public ::testing::WithParamInterface<int> {};

TEST_P(ClaimingFunction, ShowsTheScreenAtOnceAndFromThenOn) {
  // The other registers are 0, so 09h, 0Ah and 13h are asked for no characters at all and still
  // count as use of the screen.
  video(static_cast<uint16_t>(GetParam() << 8));
  EXPECT_EQ(host.screens.size(), 1u);
  EXPECT_EQ(frames_at(100), 2u);
  teletype("x");
  // The new character waits for the next poll, so the count stays at 2.
  EXPECT_EQ(host.screens.size(), 2u) << "only the first use shows it at once";
}

INSTANTIATE_TEST_SUITE_P(Functions, ClaimingFunction,
                         ::testing::Values(0x00, 0x01, 0x02, 0x05, 0x06, 0x07, 0x09, 0x0A, 0x13),
                         hex_name{"Ah"});

// Asking for the cursor, a cell or the mode changes nothing on the screen, so a program that only
// asks keeps its plain output stream.
TEST_F(Shown, QueriesDoNotShowTheScreen) {
  video(0x0300);
  video(0x0800);
  video(0x0F00);
  EXPECT_EQ(frames_at(100), 0u);
}

TEST_F(Shown, FramesComeAtMostOnceEvery25ms) {
  put_cell(0, 0, 0, 0x0741);
  EXPECT_EQ(frames_at(1000), 1u);
  // The polls 10 and 24 ms after the last frame are too early and the one at 25 ms is not. It
  // sends a frame although no cell changed since the first.
  EXPECT_EQ(frames_at(1010), 1u);
  EXPECT_EQ(frames_at(1024), 1u);
  EXPECT_EQ(frames_at(1025), 2u);
  flush_screen(m);
  EXPECT_EQ(host.screens.size(), 3u) << "a flush does not wait";
}

TEST_F(Shown, HiddenOrOffScreenCursorIsNotVisible) {
  // The BIOS stores a position off the screen as given, so the frame has to check row and column
  // itself.
  video(0x0200, 0, 0, 0x1900);  // row 25: below the screen
  refresh_screen(m, 0);
  EXPECT_FALSE(host.screens.back().cursor_visible);
  video(0x0200, 0, 0, 0x1850);  // column 80
  flush_screen(m);
  EXPECT_FALSE(host.screens.back().cursor_visible);
  video(0x0200, 0, 0, 0x184F);
  // The cursor is back on the last cell, 184Fh, so the only thing left to hide it is bit 5 of the
  // shape's high byte, 26h.
  video(0x0100, 0, 0x2607);
  flush_screen(m);
  EXPECT_FALSE(host.screens.back().cursor_visible);
  video(0x0100, 0, 0x0607);
  flush_screen(m);
  EXPECT_TRUE(host.screens.back().cursor_visible);
}

TEST_F(Shown, ThePageOnViewIsShown) {
  video(0x0506);
  // The position is set for page 6; page 0's cursor stays at 0, so a frame taking the wrong page's
  // cursor would fail here.
  video(0x0200, 0x0600, 0, 0x0203);
  flush_screen(m);
  // Page 6 begins 6000h bytes into the text memory, at BE000h.
  EXPECT_EQ(host.screens.back().cells, m.mem + 0xB8000 + 6 * 0x1000);
  EXPECT_EQ(host.screens.back().cursor_row, 2u);
  EXPECT_EQ(host.screens.back().cursor_column, 3u);
}

TEST_F(Shown, ScreenTextIsOneLinePerRowInUtf8WithoutTrailingBlanks) {
  teletype("a b  \r\n\r\n");
  put_cell(0, 1, 2, 0x07C9);  // ╔
  put_cell(0, 1, 3, 0x0701);  // ☺
  put_cell(0, 1, 4, 0x0700);  // a blank cell
  // The two spaces before the box character are blank cells and stay, as something follows them;
  // the spaces after "a b" and the 00h cell at the end of row 1 are cut. Codes C9h and 01h become
  // their CP437 characters.
  std::string want = "a b\n  \u2554\u263a\n";
  // Blank rows still give a line each, so 23 more make up the 25.
  for (int r = 2; r < 25; ++r) want += "\n";
  EXPECT_EQ(screen_text(m), want);
}

}  // namespace
}  // namespace tty86::testing
