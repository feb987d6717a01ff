// The PC's text screen drawn on an ANSI terminal: its alternate screen, only the cells that
// changed, the cursor moved with CUP, the 16 colours set with SGR when they change, CP437 glyphs
// as UTF-8; and on the way out the normal screen again, with the last frame printed as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host.h"

namespace tty86 {

inline constexpr unsigned max_screen_columns = 80, max_screen_rows = 25;

// The bytes of `rows` rows of `columns` cells as plain text, each row followed by `eol` and
// without its trailing blanks: the glyphs in UTF-8, or with `ascii` each glyph outside ASCII
// as '?'. `out` holds at least text_lines_size(columns, rows, eol).
size_t text_lines(const uint8_t* cells, unsigned columns, unsigned rows, const char* eol, char* out,
                  bool ascii = false);
// Every glyph takes at most three bytes.
constexpr size_t text_lines_size(unsigned columns, unsigned rows, const char* eol) {
  return rows * (columns * 3 + std::char_traits<char>::length(eol));
}

class TerminalScreen {
 public:
  // The terminal's size in character cells; the next frame draws every cell. A screen larger
  // than the terminal shows its top-left part, with a note on the terminal's last line.
  void set_size(unsigned rows, unsigned columns);

  // Appends to `out` what brings the terminal to `screen`: on the first frame the switch to
  // the alternate screen and every cell, later only the cells that changed and the cursor.
  void draw(const TextScreen& screen, std::string& out);

  // Appends what draws the last frame again on a cleared terminal.
  void redraw(std::string& out);

  // Appends the switch to the alternate screen, when it is not on, for a picture that another
  // drawer puts there: the way out then prints no text, and the next frame draws every cell.
  void cover(std::string& out);

  // How the terminal takes text: UTF-8, or else ASCII alone (a glyph outside it drawn as
  // '?'); and whether its cursor is at the start of a line before the switch, so that the
  // text printed on the way out starts a line of its own.
  void set_output(bool utf8, bool line_start) {
    utf8_ = utf8;
    line_start_ = line_start;
  }

  // Writes to `out` what leaves the alternate screen with the terminal's colours and cursor
  // back, followed by the screen as plain text lines (the trailing blank ones dropped): the
  // cells of the last frame as they are now, so that whatever the guest wrote after that frame
  // is there too. Returns the count. Allocates nothing, so a signal handler may call it.
  // Nothing when the alternate screen is not on. The next frame comes back to it and draws
  // every cell.
  // With `with_text` false, only the way back to the normal screen.
  size_t leave(char* out, bool with_text = true);
  static constexpr size_t leave_size =
      40 + text_lines_size(max_screen_columns, max_screen_rows, "\r\n");

 private:
  void draw_cells(const TextScreen& screen, std::string& out);
  void move_to(unsigned row, unsigned column, std::string& out);
  void set_attribute(uint8_t attribute, std::string& out);
  void put_cell(unsigned row, unsigned column, const uint8_t* cell, std::string& out);
  void show_note(std::string& out);

  bool active_ = false;
  bool full_ = true;  // the next frame draws every cell on a cleared terminal
  unsigned terminal_rows_ = max_screen_rows, terminal_columns_ = max_screen_columns;
  // The last frame: every cell of it, shown on the terminal or not.
  uint8_t cells_[max_screen_rows * max_screen_columns * 2] = {};
  unsigned columns_ = max_screen_columns, rows_ = max_screen_rows;
  unsigned cursor_row_ = 0, cursor_column_ = 0;
  bool cursor_visible_ = false;
  // The terminal's state while a frame is drawn: its SGR attribute (-1 unknown) and where its
  // cursor stands (-1 unknown).
  int attribute_ = -1;
  int at_row_ = -1, at_column_ = -1;
  // The note that the terminal is too small, on its last line until that row changes.
  bool note_shown_ = false;
  // The cells of the last frame where they live, and whether the normal screen's cursor is at
  // the start of a line.
  const uint8_t* live_ = nullptr;
  bool covered_ = false;  // a picture, not the last frame, is on the alternate screen
  bool utf8_ = true;
  bool line_start_ = true;
};

}  // namespace tty86
