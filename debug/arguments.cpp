#include "debug/arguments.h"

#include <cctype>
#include <cstring>

#include "debug/session.h"
#include "host/pc_keys.h"

namespace tty86::debug {

namespace {

constexpr uint32_t highest_address = 0x10FFEF;  // FFFF:FFFF

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A hex number with 0x or h or neither, as a 64-bit value so that too large is seen.
std::optional<uint64_t> hex_number(const std::string& text) {
  std::string t = text;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  if (!t.empty() && (t.back() == 'h' || t.back() == 'H')) t.pop_back();
  if (t.empty() || t.size() > 12) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<unsigned>(d);
  }
  return v;
}

// The segment a register's offset lies in, as the processor takes it by default.
unsigned default_segment(const Register& r) {
  if (r.kind == Register::ip) return CS;
  if (r.kind == Register::word && (r.index == SP || r.index == BP)) return SS;
  return DS;
}

// A sum of hex numbers and 16-bit registers, modulo 64 KiB; `first` is the first register in
// it, if any.
Parse<uint16_t> offset_sum(const Machine& m, const std::string& text,
                           std::optional<Register>& first) {
  uint32_t sum = 0;
  size_t at = 0;
  bool negative = false;
  if (text.empty()) return Parse<uint16_t>::fail("no offset");
  for (;;) {
    size_t end = text.find_first_of("+-", at);
    std::string term = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    uint32_t v;
    if (auto r = find_register(lower(term)); r && r->bits() == 16 && r->kind != Register::flags) {
      if (!first) first = r;
      v = read_register(m, *r);
    } else if (auto n = hex_number(term); n && *n <= 0xFFFF) {
      v = static_cast<uint32_t>(*n);
    } else if (term.empty()) {
      return Parse<uint16_t>::fail("a sign without a term in " + text);
    } else {
      return Parse<uint16_t>::fail("not a register or an offset in hex: " + term);
    }
    sum += negative ? 0x10000 - v : v;
    if (end == std::string::npos) break;
    negative = text[end] == '-';
    at = end + 1;
  }
  return {static_cast<uint16_t>(sum), ""};
}

Address pair(uint16_t segment, uint16_t offset) {
  return Address{segment * 16u + offset, true, segment, offset};
}

struct NamedKey {
  const char* name;
  int key;  // a host code, or -1 for an extended key
  ExtendedKey extended;
};
constexpr NamedKey named_keys[] = {
    {"enter", 0x0D, {}},
    {"esc", 0x1B, {}},
    {"tab", 0x09, {}},
    {"backspace", 0x08, {}},
    {"space", 0x20, {}},
    {"up", -1, ExtendedKey::up},
    {"down", -1, ExtendedKey::down},
    {"left", -1, ExtendedKey::left},
    {"right", -1, ExtendedKey::right},
    {"home", -1, ExtendedKey::home},
    {"end", -1, ExtendedKey::end},
    {"pgup", -1, ExtendedKey::page_up},
    {"pgdn", -1, ExtendedKey::page_down},
    {"ins", -1, ExtendedKey::insert},
    {"del", -1, ExtendedKey::del},
    {"f1", -1, ExtendedKey::f1},
    {"f2", -1, ExtendedKey::f2},
    {"f3", -1, ExtendedKey::f3},
    {"f4", -1, ExtendedKey::f4},
    {"f5", -1, ExtendedKey::f5},
    {"f6", -1, ExtendedKey::f6},
    {"f7", -1, ExtendedKey::f7},
    {"f8", -1, ExtendedKey::f8},
    {"f9", -1, ExtendedKey::f9},
    {"f10", -1, ExtendedKey::f10},
    {"f11", -1, ExtendedKey::f11},
    {"f12", -1, ExtendedKey::f12},
};

// One key named in braces, with its modifiers.
Parse<int> named_key(const std::string& name) {
  std::string rest = lower(name);
  uint8_t modifiers = no_modifier;
  for (;;) {
    if (rest.rfind("shift+", 0) == 0) {
      modifiers |= shift, rest = rest.substr(6);
    } else if (rest.rfind("ctrl+", 0) == 0) {
      modifiers |= ctrl, rest = rest.substr(5);
    } else if (rest.rfind("alt+", 0) == 0) {
      modifiers |= alt, rest = rest.substr(4);
    } else {
      break;
    }
  }
  for (const NamedKey& k : named_keys) {
    if (rest != k.name) continue;
    if (k.key < 0) return {extended_key(k.extended, modifiers), ""};
    if (modifiers == no_modifier) return {k.key, ""};
    if (modifiers == alt) return {alt_key(static_cast<uint8_t>(k.key)), ""};
    return Parse<int>::fail("no such key: {" + name + "}");
  }
  if (rest.size() == 1 && modifiers != no_modifier) {
    char c = rest[0];
    if (modifiers == ctrl && c >= 'a' && c <= 'z') return {c & 0x1F, ""};
    if (modifiers == alt) {
      int key = alt_key(static_cast<uint8_t>(c));
      if (key != no_alt_key) return {key, ""};
    }
  }
  return Parse<int>::fail("no such key: {" + name + "}");
}

}  // namespace

Parse<std::vector<std::string>> split_words(const std::string& line) {
  using Result = Parse<std::vector<std::string>>;
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    bool quoted = line[i] == '"';
    if (quoted) ++i;
    std::string word;
    for (;; ++i) {
      if (i == line.size()) {
        if (quoted) return Result::fail("no closing quote");
        break;
      }
      char c = line[i];
      if (quoted ? c == '"' : (c == ' ' || c == '\t')) {
        if (quoted) ++i;
        break;
      }
      if (c != '\\') {
        word += c;
        continue;
      }
      if (++i == line.size()) return Result::fail("a backslash at the end of the line");
      switch (line[i]) {
        case 'r': word += '\r'; break;
        case 'n': word += '\n'; break;
        case 't': word += '\t'; break;
        case 'e': word += '\x1b'; break;
        case '\\': word += '\\'; break;
        case '"': word += '"'; break;
        case 'x': {
          int h = i + 1 < line.size() ? hex_digit(line[i + 1]) : -1;
          int l = i + 2 < line.size() ? hex_digit(line[i + 2]) : -1;
          if (h < 0 || l < 0) return Result::fail("\\x needs two hex digits");
          word += static_cast<char>(h * 16 + l);
          i += 2;
          break;
        }
        default: return Result::fail(std::string("unknown escape \\") + line[i]);
      }
    }
    words.push_back(word);
  }
  return {words, ""};
}

Parse<uint32_t> parse_value(const std::string& text, unsigned bits) {
  auto n = hex_number(text);
  if (!n) return Parse<uint32_t>::fail("not a value in hex: " + text);
  if (bits < 32 && *n >> bits != 0) {
    return Parse<uint32_t>::fail(text + " does not fit " + std::to_string(bits) + " bits");
  }
  return {static_cast<uint32_t>(*n), ""};
}

Parse<uint64_t> parse_count(const std::string& text, uint64_t max) {
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return Parse<uint64_t>::fail("not a count in decimal: " + text);
  }
  uint64_t v = std::stoull(text);
  if (v == 0) return Parse<uint64_t>::fail("a count of 0");
  if (v > max) return Parse<uint64_t>::fail("count " + text + " above " + std::to_string(max));
  return {v, ""};
}

std::optional<Register> find_register(const std::string& name) {
  for (unsigned r = 0; r < 8; ++r) {
    if (name == reg_names[r]) return Register{Register::word, r};
    if (name == byte_reg_names[r]) return Register{Register::byte, r};
  }
  for (unsigned r = 0; r < 4; ++r) {
    if (name == seg_names[r]) return Register{Register::segment, r};
  }
  if (name == "ip") return Register{Register::ip, 0};
  if (name == "flags") return Register{Register::flags, 0};
  for (const FlagBit& f : flag_bits) {
    if (name == f.name) return Register{Register::flag, f.bit};
  }
  return std::nullopt;
}

uint16_t read_register(const Machine& m, Register r) {
  switch (r.kind) {
    case Register::word: return m.regs[r.index];
    case Register::byte: return byte_reg(const_cast<Machine&>(m), r.index);
    case Register::segment: return m.seg[r.index].selector;
    case Register::ip: return m.ip;
    case Register::flags: return pack_flags(m);
    case Register::flag: return (pack_flags(m) >> r.index) & 1;
  }
  return 0;
}

void write_register(Machine& m, Register r, uint16_t v) {
  switch (r.kind) {
    case Register::word: m.regs[r.index] = v; break;
    case Register::byte: byte_reg(m, r.index) = static_cast<uint8_t>(v); break;
    case Register::segment: load_segment(m, r.index, v); break;
    case Register::ip: m.ip = v; break;
    case Register::flags: unpack_flags(m, v); break;
    case Register::flag: {
      unsigned others = pack_flags(m) & ~(1u << r.index);
      unpack_flags(m, static_cast<uint16_t>(others | (v != 0 ? 1u << r.index : 0)));
      break;
    }
  }
}

Parse<Address> parse_address(const Symbols& symbols, const Machine& m, const std::string& text) {
  using Result = Parse<Address>;
  if (text.empty()) return Result::fail("no address");
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    std::string seg_text = lower(text.substr(0, colon));
    uint16_t segment;
    if (auto r = find_register(seg_text); r && r->bits() == 16 && r->kind != Register::flags) {
      segment = read_register(m, *r);
    } else if (auto n = hex_number(seg_text); n && *n <= 0xFFFF) {
      segment = static_cast<uint16_t>(*n);
    } else {
      return Result::fail("not a segment: " + text.substr(0, colon));
    }
    std::optional<Register> first;
    auto offset = offset_sum(m, text.substr(colon + 1), first);
    if (!offset) return Result::fail(offset.error);
    return {pair(segment, *offset), ""};
  }
  // A label, with a distance in hex after it.
  size_t plus = text.find('+');
  std::string name = text.substr(0, plus);
  if (auto it = symbols.by_name.find(name); it != symbols.by_name.end()) {
    uint64_t distance = 0;
    if (plus != std::string::npos) {
      auto n = hex_number(text.substr(plus + 1));
      if (!n) return Result::fail("not a distance in hex: " + text.substr(plus + 1));
      distance = *n;
    }
    if (it->second + distance > highest_address) {
      return Result::fail(text + " lies past the end of memory");
    }
    return {Address{static_cast<uint32_t>(it->second + distance), false, 0, 0}, ""};
  }
  if (auto n = hex_number(text); n && text.find_first_of("+-") == std::string::npos) {
    if (*n > highest_address) return Result::fail(text + " lies past the end of memory");
    return {Address{static_cast<uint32_t>(*n), false, 0, 0}, ""};
  }
  std::optional<Register> first;
  auto offset = offset_sum(m, lower(text), first);
  if (!offset) {
    if (text.find_first_of("+-") == std::string::npos) {
      return Result::fail("no label, register or address " + text);
    }
    return Result::fail(offset.error);
  }
  if (!first) return Result::fail("not an address: " + text);
  return {pair(m.seg[default_segment(*first)].selector, *offset), ""};
}

Parse<std::vector<int>> parse_keys(const std::string& text) {
  std::vector<int> keys;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '{') {
      size_t close = text.find('}', i + 1);
      if (close == std::string::npos) return Parse<std::vector<int>>::fail("no closing brace");
      auto key = named_key(text.substr(i + 1, close - i - 1));
      if (!key) return Parse<std::vector<int>>::fail(key.error);
      keys.push_back(*key);
      i = close;
      continue;
    }
    // A line feed is Enter, as from a script.
    keys.push_back(c == '\n' ? 0x0D : static_cast<uint8_t>(c));
  }
  return {keys, ""};
}

}  // namespace tty86::debug
