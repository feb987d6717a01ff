#include "support/ansi_terminal.h"

#include <cstdlib>
#include <sstream>

namespace tty86::testing {

AnsiTerminal::AnsiTerminal(unsigned rows, unsigned columns)
    : rows_(rows), columns_(columns), main_(rows * columns), alt_(rows * columns) {}

const TerminalCell& AnsiTerminal::cell(unsigned row, unsigned column) const {
  return grid()[row * columns_ + column];
}

std::string AnsiTerminal::row_text(unsigned row) const {
  std::u32string text;
  for (unsigned c = 0; c < columns_; ++c) text.push_back(cell(row, c).ch);
  while (!text.empty() && text.back() == U' ') text.pop_back();
  std::string out;
  for (char32_t ch : text) {
    if (ch < 0x80) {
      out.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
      out.push_back(static_cast<char>(0xC0 | ch >> 6));
      out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | ch >> 12));
      out.push_back(static_cast<char>(0x80 | (ch >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
  }
  return out;
}

void AnsiTerminal::line_feed() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  Grid& g = grid();
  g.erase(g.begin(), g.begin() + columns_);
  g.resize(rows_ * columns_);
}

// Writing the last column leaves the cursor there with a wrap pending, as xterm does.
void AnsiTerminal::put(char32_t ch) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    column_ = 0;
    line_feed();
  }
  TerminalCell c = pen_;
  c.ch = ch;
  grid()[row_ * columns_ + column_] = c;
  if (column_ + 1 < columns_) {
    ++column_;
  } else {
    wrap_pending_ = true;
  }
}

void AnsiTerminal::control(const std::string& params, char final) {
  std::vector<int> n;
  bool is_private = !params.empty() && params[0] == '?';
  std::stringstream in(is_private ? params.substr(1) : params);
  for (std::string part; std::getline(in, part, ';');)
    n.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
  auto arg = [&](size_t i, int fallback) { return i < n.size() && n[i] > 0 ? n[i] : fallback; };
  wrap_pending_ = wrap_pending_ && final == 'm';
  if (is_private && (final == 'h' || final == 'l') && n.size() == 1) {
    bool on = final == 'h';
    if (n[0] == 25) {
      cursor_visible_ = on;
      return;
    }
    if (n[0] == 1049) {
      if (on && !alternate_) {
        saved_row_ = row_;
        saved_column_ = column_;
        alt_.assign(rows_ * columns_, TerminalCell{});
        alternate_ = true;
      } else if (!on && alternate_) {
        alternate_ = false;
        row_ = saved_row_;
        column_ = saved_column_;
      }
      return;
    }
  }
  if (!is_private && final == 'H') {
    row_ = static_cast<unsigned>(arg(0, 1) - 1);
    column_ = static_cast<unsigned>(arg(1, 1) - 1);
    if (row_ >= rows_) row_ = rows_ - 1;
    if (column_ >= columns_) column_ = columns_ - 1;
    return;
  }
  if (!is_private && final == 'J' && n.size() == 1 && n[0] == 2) {
    TerminalCell blank;
    blank.bg = pen_.bg;
    grid().assign(rows_ * columns_, blank);
    return;
  }
  if (!is_private && final == 'K' && n.size() <= 1) {
    unsigned from = n.empty() || n[0] == 0 ? column_ : 0;
    TerminalCell blank;
    blank.bg = pen_.bg;
    for (unsigned c = from; c < columns_; ++c) grid()[row_ * columns_ + c] = blank;
    return;
  }
  if (!is_private && final == 'm') {
    if (n.empty()) n.push_back(0);
    for (size_t i = 0; i < n.size(); ++i) {
      int p = n[i];
      if ((p == 38 || p == 48) && i + 2 < n.size() && n[i + 1] == 5) {
        (p == 38 ? pen_.fg : pen_.bg) = n[i + 2];
        i += 2;
      } else if ((p == 38 || p == 48) && i + 4 < n.size() && n[i + 1] == 2) {
        (p == 38 ? pen_.fg : pen_.bg) = true_colour | n[i + 2] << 16 | n[i + 3] << 8 | n[i + 4];
        i += 4;
      } else if (p == 0) {
        pen_ = TerminalCell{};
      } else if (p == 5) {
        pen_.blink = true;
      } else if (p == 7) {
        pen_.reverse = true;
      } else if (p >= 30 && p <= 37) {
        pen_.fg = p - 30;
      } else if (p >= 90 && p <= 97) {
        pen_.fg = p - 90 + 8;
      } else if (p >= 40 && p <= 47) {
        pen_.bg = p - 40;
      } else if (p >= 100 && p <= 107) {
        pen_.bg = p - 100 + 8;
      } else {
        unknown_.push_back("SGR " + std::to_string(p));
      }
    }
    return;
  }
  unknown_.push_back("CSI " + params + final);
}

void AnsiTerminal::feed(const std::string& bytes) {
  for (char byte : bytes) {
    unsigned char b = static_cast<unsigned char>(byte);
    if (state_ == 1) {
      if (b == '[') {
        state_ = 2;
        params_.clear();
      } else {
        unknown_.push_back(std::string("ESC ") + byte);
        state_ = 0;
      }
      continue;
    }
    if (state_ == 2) {
      if (b >= 0x40 && b <= 0x7E) {
        control(params_, byte);
        state_ = 0;
      } else {
        params_.push_back(byte);
      }
      continue;
    }
    if (more_ > 0) {
      code_ = code_ << 6 | (b & 0x3F);
      if (--more_ == 0) put(code_);
      continue;
    }
    if (b >= 0xE0) {
      code_ = b & 0x0F;
      more_ = 2;
    } else if (b >= 0xC0) {
      code_ = b & 0x1F;
      more_ = 1;
    } else if (b == 0x1B) {
      state_ = 1;
    } else if (b == '\r') {
      column_ = 0;
      wrap_pending_ = false;
    } else if (b == '\n') {
      wrap_pending_ = false;
      line_feed();
    } else if (b == '\b') {
      if (column_ > 0) --column_;
      wrap_pending_ = false;
    } else if (b == 0x07) {
      ++bells_;
    } else if (b >= 0x20 && b < 0x80) {
      put(b);
    } else {
      unknown_.push_back("byte " + std::to_string(b));
    }
  }
}

}  // namespace tty86::testing
