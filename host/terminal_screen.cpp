/*
 * Turns a text screen, stored as pairs of character and attribute bytes, into terminal escape
 * sequences by comparing it with a copy of the last frame. draw() enters the alternate screen if
 * needed and passes the screen to draw_cells(), which sends the cells, refreshes the copy and
 * places the cursor; redraw() feeds the copy through the same path. The terminal's believed
 * attribute and cursor position persist between calls, so code that sends sequences of its own
 * sets them to -1. leave() prints from the cells draw() last pointed to, so these must outlive the
 * frame.
 */
#include "host/terminal_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/cp437.h"

namespace tty86 {

namespace {

// The CGA's colour numbers (blue in bit 0, red in bit 2) as ANSI's (red in bit 0, blue in
// bit 2); green and brightness keep their bits.
constexpr unsigned ansi_colour(unsigned c) { return (c & 1) << 2 | (c & 2) | (c & 4) >> 2; }

bool blank(uint8_t character) { return cp437_glyph(character) == U' '; }

void append(std::string& out, const char* text) { out.append(text); }

// The glyph of a character, or in ASCII alone '?' for one outside it.
const Utf8Glyph& glyph(uint8_t character, bool ascii) {
  static constexpr Utf8Glyph unknown{{'?'}, 1};
  const Utf8Glyph& g = cp437_utf8(character);
  // UTF-8 encodes ASCII in one byte, so a longer glyph is outside it.
  return ascii && g.length > 1 ? unknown : g;
}

}  // namespace

size_t text_lines(const uint8_t* cells, unsigned columns, unsigned rows, const char* eol, char* out,
                  bool ascii) {
  size_t n = 0, eol_length = std::strlen(eol);
  for (unsigned r = 0; r < rows; ++r) {
    const uint8_t* row = cells + r * columns * 2;
    // Only blanks at the right go: "A B" in an 80-column row gives 3 and keeps its inner blank. A
    // wholly blank row gives 0 and writes just the line ending.
    unsigned end = columns;
    while (end > 0 && blank(row[(end - 1) * 2])) --end;
    for (unsigned c = 0; c < end; ++c) {
      const Utf8Glyph& g = glyph(row[c * 2], ascii);
      std::memcpy(out + n, g.bytes.data(), g.length);
      n += g.length;
    }
    std::memcpy(out + n, eol, eol_length);
    n += eol_length;
  }
  return n;
}

void TerminalScreen::set_size(unsigned rows, unsigned columns) {
  terminal_rows_ = rows;
  terminal_columns_ = columns;
  full_ = true;
}

void TerminalScreen::move_to(unsigned row, unsigned column, std::string& out) {
  if (at_row_ == static_cast<int>(row) && at_column_ == static_cast<int>(column)) return;
  char cup[16];
  // CUP counts from 1, so the top left cell is sent as 1;1.
  std::snprintf(cup, sizeof cup, "\x1b[%u;%uH", row + 1, column + 1);
  append(out, cup);
  at_row_ = static_cast<int>(row);
  at_column_ = static_cast<int>(column);
}

// Foreground 30-37 or bright 90-97, background 40-47, the blink bit as blink.
void TerminalScreen::set_attribute(uint8_t attribute, std::string& out) {
  if (attribute_ == attribute) return;
  unsigned fg = attribute & 0x0F, bg = attribute >> 4 & 7;
  char sgr[24];
  // The leading 0 clears a blink or reverse left from before. Attribute 1Eh gives 0;93;44: bright
  // yellow on blue.
  std::snprintf(sgr, sizeof sgr, "\x1b[0;%u;%u%sm", (fg < 8 ? 30 : 90) + ansi_colour(fg & 7),
                40 + ansi_colour(bg), attribute & 0x80 ? ";5" : "");
  append(out, sgr);
  attribute_ = attribute;
}

void TerminalScreen::put_cell(unsigned row, unsigned column, const uint8_t* cell,
                              std::string& out) {
  move_to(row, column, out);
  set_attribute(cell[1], out);
  const Utf8Glyph& g = glyph(cell[0], !utf8_);
  out.append(g.bytes.data(), g.length);
  // At the right margin the terminal's next position depends on its wrap mode: unknown.
  at_column_ = column + 1 < terminal_columns_ ? static_cast<int>(column + 1) : -1;
  if (at_column_ < 0) at_row_ = -1;
}

void TerminalScreen::show_note(std::string& out) {
  char note[128];
  int length = std::snprintf(note, sizeof note,
                             "tty86: this %ux%u terminal shows the top left of the %ux%u screen",
                             terminal_columns_, terminal_rows_, columns_, rows_);
  // Cut to the terminal's width, so that the note does not wrap off the last line.
  unsigned shown = std::min<unsigned>(static_cast<unsigned>(length), terminal_columns_);
  move_to(terminal_rows_ - 1, 0, out);
  append(out, "\x1b[0;7m");
  out.append(note, shown);
  append(out, "\x1b[0m");
  attribute_ = -1;
  at_row_ = at_column_ = -1;
  note_shown_ = true;
}

void TerminalScreen::draw_cells(const TextScreen& screen, std::string& out) {
  // A new size forces a full frame, because cells_ is laid out by the old column count and its
  // offsets would not match.
  bool full = full_ || screen.columns != columns_ || screen.rows != rows_;
  // In bytes: 80 by 25 cells take 4000, all that cells_ holds, so a screen must not be larger.
  size_t cells = size_t{screen.columns} * screen.rows * 2;
  bool changed = full || std::memcmp(cells_, screen.cells, cells) != 0;
  bool cursor_moved = screen.cursor_visible != cursor_visible_ ||
                      screen.cursor_row != cursor_row_ || screen.cursor_column != cursor_column_;
  if (!changed && !cursor_moved) return;

  unsigned rows = std::min(screen.rows, terminal_rows_);
  unsigned columns = std::min(screen.columns, terminal_columns_);
  bool small = screen.rows > terminal_rows_ || screen.columns > terminal_columns_;
  if (changed) {
    // Hidden while the cells are drawn, so that it does not run across the screen.
    append(out, "\x1b[?25l");
    if (full) {
      // Colours are reset before the clear, since many terminals erase with the current
      // background.
      append(out, "\x1b[0m\x1b[2J");
      attribute_ = -1;
      note_shown_ = false;
    }
    for (unsigned r = 0; r < rows; ++r) {
      const uint8_t* row = screen.cells + r * screen.columns * 2;
      const uint8_t* was = cells_ + r * screen.columns * 2;
      bool whole = full;
      if (!full && note_shown_ && r == terminal_rows_ - 1 &&
          std::memcmp(row, was, columns * 2) != 0) {
        // The row under the note changed: the note goes, the row comes back whole.
        move_to(r, 0, out);
        append(out, "\x1b[0m\x1b[2K");
        attribute_ = -1;
        note_shown_ = false;
        // The erase also removed cells equal to the last frame's, which the comparison below would
        // skip.
        whole = true;
      }
      for (unsigned c = 0; c < columns; ++c) {
        if (whole || std::memcmp(row + c * 2, was + c * 2, 2) != 0)
          put_cell(r, c, row + c * 2, out);
      }
    }
    columns_ = screen.columns;
    rows_ = screen.rows;
    // Copied only after the loop has compared against the old cells; redraw() passes cells_
    // itself, which needs no copy.
    if (screen.cells != cells_) std::memcpy(cells_, screen.cells, cells);
    // Comes after columns_ and rows_ are updated, because the note prints them.
    if (full && small) show_note(out);
    full_ = false;
  }
  cursor_row_ = screen.cursor_row;
  cursor_column_ = screen.cursor_column;
  cursor_visible_ = screen.cursor_visible;
  bool on_terminal = cursor_row_ < terminal_rows_ && cursor_column_ < terminal_columns_;
  if (cursor_visible_ && on_terminal) {
    move_to(cursor_row_, cursor_column_, out);
    append(out, "\x1b[?25h");
  } else {
    append(out, "\x1b[?25l");
  }
}

void TerminalScreen::cover(std::string& out) {
  if (!active_) append(out, "\x1b[?1049h");
  active_ = true;
  covered_ = true;
  full_ = true;
  attribute_ = -1;
  at_row_ = at_column_ = -1;
}

void TerminalScreen::draw(const TextScreen& screen, std::string& out) {
  // redraw() passes the copy, which must not replace the pointer to the live cells.
  if (screen.cells != cells_) live_ = screen.cells;
  covered_ = false;
  if (!active_) {
    append(out, "\x1b[?1049h");
    active_ = true;
    full_ = true;
  }
  draw_cells(screen, out);
}

void TerminalScreen::redraw(std::string& out) {
  full_ = true;
  TextScreen last{cells_, columns_, rows_, cursor_row_, cursor_column_, cursor_visible_};
  draw(last, out);
}

size_t TerminalScreen::leave(char* out, bool with_text) {
  if (!active_) return 0;
  // Cleared first, so a second call writes nothing and the next draw() enters the alternate screen
  // again.
  active_ = false;
  // The terminal may still be in its raw mode: lines end with CR LF.
  static constexpr char restore[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
  size_t n = sizeof restore - 1;
  std::memcpy(out, restore, n);
  const char* new_line = line_start_ ? "\r" : "\r\n";
  std::memcpy(out + n, new_line, std::strlen(new_line));
  n += std::strlen(new_line);
  if (!with_text) return n;
  const uint8_t* cells = live_ != nullptr ? live_ : cells_;
  // Under a picture the count is 0, so no text follows.
  unsigned rows = covered_ ? 0 : rows_;
  while (rows > 0) {
    const uint8_t* row = cells + (rows - 1) * columns_ * 2;
    unsigned c = 0;
    while (c < columns_ && blank(row[c * 2])) ++c;
    if (c < columns_) break;
    --rows;
  }
  return n + text_lines(cells, columns_, rows, "\r\n", out + n, !utf8_);
}

}  // namespace tty86
