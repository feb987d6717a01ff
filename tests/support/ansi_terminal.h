// A small model of an ANSI terminal, enough to replay what tty86 sends one: UTF-8 text, CR,
// LF, BS and BEL, CUP, ED 2, EL, SGR (reset, reverse, blink, the 8 and bright 8 foreground
// colours, the 8 and bright 8 background colours, 256 colours and 24-bit colours), the cursor on
// and off, and the alternate screen (1049). Anything else it does not know is counted, so a test
// can ask for none.
#pragma once

#include <string>
#include <vector>

namespace tty86::testing {

// A colour of 24 bits (SGR 38;2 and 48;2) is true_colour | 0xRRGGBB.
inline constexpr int true_colour = 0x1000000;

struct TerminalCell {
  char32_t ch = U' ';
  int fg = -1;  // ANSI colour 0-15, 16-255 of the 256 (38;5), true_colour | RGB, -1 the default
  int bg = -1;
  bool blink = false;
  bool reverse = false;
};

class AnsiTerminal {
 public:
  AnsiTerminal(unsigned rows, unsigned columns);

  void feed(const std::string& bytes);

  bool alternate() const { return alternate_; }
  const TerminalCell& cell(unsigned row, unsigned column) const;
  // A row's characters in UTF-8, trailing blanks dropped.
  std::string row_text(unsigned row) const;
  unsigned cursor_row() const { return row_; }
  unsigned cursor_column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  int bells() const { return bells_; }
  const std::vector<std::string>& unknown() const { return unknown_; }

 private:
  using Grid = std::vector<TerminalCell>;
  Grid& grid() { return alternate_ ? alt_ : main_; }
  const Grid& grid() const { return alternate_ ? alt_ : main_; }
  void put(char32_t ch);
  void line_feed();
  void control(const std::string& params, char final);

  unsigned rows_, columns_;
  Grid main_, alt_;
  bool alternate_ = false;
  unsigned row_ = 0, column_ = 0;
  bool wrap_pending_ = false;
  unsigned saved_row_ = 0, saved_column_ = 0;
  bool cursor_visible_ = true;
  TerminalCell pen_;
  int bells_ = 0;
  std::vector<std::string> unknown_;
  // Parser state: text, after ESC, inside CSI; and a UTF-8 sequence under way.
  int state_ = 0;
  std::string params_;
  char32_t code_ = 0;
  int more_ = 0;
};

}  // namespace tty86::testing
