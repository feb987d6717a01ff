#include "json_reader.h"

#include <cstdio>

namespace tty86::conformance {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

void JsonReader::error(const char* what) const {
  char line[128];
  std::snprintf(line, sizeof line, "JSON: %s at byte %zu", what, pos_);
  throw JsonError(line);
}

void JsonReader::skip_space() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
    ++pos_;
  }
}

void JsonReader::expect(char c) {
  skip_space();
  if (pos_ >= text_.size() || text_[pos_] != c) {
    char what[32];
    std::snprintf(what, sizeof what, "expected '%c'", c);
    error(what);
  }
  ++pos_;
}

JsonType JsonReader::peek() {
  skip_space();
  if (pos_ >= text_.size()) error("unexpected end");
  switch (text_[pos_]) {
    case '{': return JsonType::object;
    case '[': return JsonType::array;
    case '"': return JsonType::string;
    case 't':
    case 'f': return JsonType::boolean;
    case 'n': return JsonType::null;
    default:
      if (text_[pos_] == '-' || is_digit(text_[pos_])) return JsonType::number;
      error("unexpected character");
  }
}

void JsonReader::begin_object() {
  expect('{');
  fresh_ = true;
}

bool JsonReader::next_member(std::string& key) {
  skip_space();
  if (pos_ < text_.size() && text_[pos_] == '}') {
    ++pos_;
    fresh_ = false;
    return false;
  }
  if (!fresh_) expect(',');
  fresh_ = false;
  read_string(key);
  expect(':');
  return true;
}

void JsonReader::begin_array() {
  expect('[');
  fresh_ = true;
}

bool JsonReader::next_element() {
  skip_space();
  if (pos_ < text_.size() && text_[pos_] == ']') {
    ++pos_;
    fresh_ = false;
    return false;
  }
  if (!fresh_) expect(',');
  fresh_ = false;
  return true;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
void JsonReader::read_number_text(bool& integral) {
  skip_space();
  integral = true;
  if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
  if (pos_ >= text_.size() || !is_digit(text_[pos_])) error("expected a number");
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) error("expected a digit");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) error("expected a digit");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
}

int64_t JsonReader::read_integer() {
  skip_space();
  size_t start = pos_;
  bool integral;
  read_number_text(integral);
  if (!integral) error("expected an integer");
  bool negative = text_[start] == '-';
  uint64_t magnitude = 0;
  for (size_t i = start + negative; i < pos_; ++i) {
    uint64_t digit = static_cast<uint64_t>(text_[i] - '0');
    if (magnitude > (UINT64_MAX - digit) / 10) error("integer out of range");
    magnitude = magnitude * 10 + digit;
  }
  uint64_t limit = negative ? uint64_t{INT64_MAX} + 1 : uint64_t{INT64_MAX};
  if (magnitude > limit) error("integer out of range");
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

void JsonReader::read_escape(std::string& out) {
  if (pos_ >= text_.size()) error("unterminated string");
  char c = text_[pos_++];
  switch (c) {
    case '"': out.push_back('"'); return;
    case '\\': out.push_back('\\'); return;
    case '/': out.push_back('/'); return;
    case 'b': out.push_back('\b'); return;
    case 'f': out.push_back('\f'); return;
    case 'n': out.push_back('\n'); return;
    case 'r': out.push_back('\r'); return;
    case 't': out.push_back('\t'); return;
    case 'u': break;
    default: error("bad escape");
  }
  auto read_hex4 = [this] {
    if (text_.size() - pos_ < 4) error("bad \\u escape");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex_value(text_[pos_++]);
      if (h < 0) error("bad \\u escape");
      v = v << 4 | static_cast<uint32_t>(h);
    }
    return v;
  };
  uint32_t cp = read_hex4();
  if (cp >= 0xD800 && cp < 0xDC00) {
    // A high surrogate must be followed by an escaped low one.
    if (text_.size() - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
      error("lone surrogate");
    }
    pos_ += 2;
    uint32_t low = read_hex4();
    if (low < 0xDC00 || low >= 0xE000) error("lone surrogate");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  } else if (cp >= 0xDC00 && cp < 0xE000) {
    error("lone surrogate");
  }
  append_utf8(out, cp);
}

void JsonReader::read_string(std::string& out) {
  expect('"');
  out.clear();
  for (;;) {
    if (pos_ >= text_.size()) error("unterminated string");
    char c = text_[pos_++];
    if (c == '"') return;
    if (c == '\\') {
      read_escape(out);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      error("control character in string");
    } else {
      out.push_back(c);
    }
  }
}

void JsonReader::read_literal(std::string_view word) {
  skip_space();
  if (text_.substr(pos_, word.size()) != word) error("bad literal");
  pos_ += word.size();
}

bool JsonReader::read_boolean() {
  if (peek() != JsonType::boolean) error("expected true or false");
  bool value = text_[pos_] == 't';
  read_literal(value ? "true" : "false");
  return value;
}

void JsonReader::read_null() { read_literal("null"); }

void JsonReader::skip_value() {
  // Nesting is followed with a count instead of recursion, so deep input cannot exhaust the
  // stack; the brackets must still match, which the stack of kinds below checks.
  std::string open;  // one character per open container: '{' or '['
  std::string scratch;
  bool integral;
  do {
    bool is_object = !open.empty() && open.back() == '{';
    if (!open.empty()) {
      bool more = is_object ? next_member(scratch) : next_element();
      if (!more) {
        open.pop_back();
        continue;
      }
    }
    switch (peek()) {
      case JsonType::object:
        begin_object();
        open.push_back('{');
        break;
      case JsonType::array:
        begin_array();
        open.push_back('[');
        break;
      case JsonType::string: read_string(scratch); break;
      case JsonType::number: read_number_text(integral); break;
      case JsonType::boolean: read_boolean(); break;
      case JsonType::null: read_null(); break;
    }
  } while (!open.empty());
}

void JsonReader::expect_end() {
  skip_space();
  if (pos_ != text_.size()) error("trailing characters");
}

}  // namespace tty86::conformance
