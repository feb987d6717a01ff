#include "host/terminal_keys.h"

#include <optional>

#include "host/cp437.h"
#include "host/pc_keys.h"

namespace tty86 {

namespace {

constexpr uint8_t esc = 0x1B;
// A sequence that has not ended after this many bytes is garbage, not a key.
constexpr size_t longest_sequence = 32;

// The escape sequences of xterm-compatible terminals (VT100 and VT220 forms, rxvt's and the
// Linux console's variants): CSI or SS3 and a final letter, or CSI, a number and '~'.
struct Sequence {
  uint8_t final;   // the last byte: a letter, or '~' for the numbered keys
  uint8_t number;  // the first parameter of a numbered key
  ExtendedKey key;
};

constexpr Sequence sequences[] = {
    {'A', 0, ExtendedKey::up},      {'B', 0, ExtendedKey::down},      {'C', 0, ExtendedKey::right},
    {'D', 0, ExtendedKey::left},    {'H', 0, ExtendedKey::home},      {'F', 0, ExtendedKey::end},
    {'P', 0, ExtendedKey::f1},      {'Q', 0, ExtendedKey::f2},        {'R', 0, ExtendedKey::f3},
    {'S', 0, ExtendedKey::f4},      {'Z', 0, ExtendedKey::back_tab},  {'~', 1, ExtendedKey::home},
    {'~', 2, ExtendedKey::insert},  {'~', 3, ExtendedKey::del},       {'~', 4, ExtendedKey::end},
    {'~', 5, ExtendedKey::page_up}, {'~', 6, ExtendedKey::page_down}, {'~', 7, ExtendedKey::home},
    {'~', 8, ExtendedKey::end},     {'~', 11, ExtendedKey::f1},       {'~', 12, ExtendedKey::f2},
    {'~', 13, ExtendedKey::f3},     {'~', 14, ExtendedKey::f4},       {'~', 15, ExtendedKey::f5},
    {'~', 17, ExtendedKey::f6},     {'~', 18, ExtendedKey::f7},       {'~', 19, ExtendedKey::f8},
    {'~', 20, ExtendedKey::f9},     {'~', 21, ExtendedKey::f10},      {'~', 23, ExtendedKey::f11},
    {'~', 24, ExtendedKey::f12},
};

std::optional<ExtendedKey> find_key(uint8_t final, int number) {
  for (const Sequence& s : sequences) {
    if (s.final == final && (final != '~' || s.number == number)) return s.key;
  }
  return std::nullopt;
}

// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8 (taken as Alt).
uint8_t modifiers_of(int parameter) {
  int bits = parameter > 1 ? parameter - 1 : 0;
  return static_cast<uint8_t>(((bits & 1) ? shift : 0) | ((bits & 10) ? alt : 0) |
                              ((bits & 4) ? ctrl : 0));
}

// What an escape sequence at the start of `bytes` (ESC [ or ESC O ...) turned out to be.
struct Parsed {
  // dropped: no PC key (a sequence the PC has no key for, or a malformed one).
  // cut: the start of a sequence too long for a key, to be dropped with all of its rest.
  enum Status { key, dropped, cut, incomplete } status;
  size_t length;  // the bytes taken: the whole sequence, or for a malformed one its good part
  ExtendedKey extended{};
  uint8_t modifiers = no_modifier;
};

// SS3: ESC O, an optional modifier digit (older xterms), a final letter.
Parsed parse_ss3(std::span<const uint8_t> bytes) {
  size_t i = 2;
  int parameter = 0;
  while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i < 4) {
    parameter = parameter * 10 + (bytes[i++] - '0');
  }
  if (i == bytes.size()) return {Parsed::incomplete, 0};
  uint8_t final = bytes[i];
  if (final < 0x40 || final > 0x7E) return {Parsed::dropped, i};
  // rxvt: SS3 and a lower-case a-d is a cursor key with Ctrl.
  uint8_t modifiers = modifiers_of(parameter);
  if (final >= 'a' && final <= 'd') {
    final = static_cast<uint8_t>(final - 0x20);
    modifiers |= ctrl;
  }
  std::optional<ExtendedKey> k = final == '~' ? std::nullopt : find_key(final, 0);
  if (!k) return {Parsed::dropped, i + 1};
  return {Parsed::key, i + 1, *k, modifiers};
}

// CSI: ESC [, parameters (digits separated by ';'), intermediate bytes, a final byte.
Parsed parse_csi(std::span<const uint8_t> bytes) {
  size_t i = 2;
  // The Linux console: ESC [ [ and A-E for F1-F5.
  if (i < bytes.size() && bytes[i] == '[') {
    if (i + 1 == bytes.size()) return {Parsed::incomplete, 0};
    uint8_t letter = bytes[i + 1];
    if (letter >= 'A' && letter <= 'E') {
      return {Parsed::key, i + 2,
              static_cast<ExtendedKey>(static_cast<int>(ExtendedKey::f1) + letter - 'A')};
    }
    return {Parsed::dropped, i + 1};
  }
  int parameters[2] = {0, 0};
  size_t count = 0;
  bool private_form = false;
  for (; i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F; ++i) {
    uint8_t b = bytes[i];
    if (b >= '0' && b <= '9') {
      if (count < 2 && parameters[count] < 1000)
        parameters[count] = parameters[count] * 10 + (b - '0');
    } else if (b == ';') {
      ++count;
    } else {
      private_form = true;  // '<', '=', '>', '?', ':': reports and private forms
    }
  }
  // rxvt's '$' (Shift) ends its sequence, though it is an intermediate byte elsewhere.
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F && bytes[i] != '$') ++i;
  if (i == bytes.size()) return {Parsed::incomplete, 0};
  uint8_t final = bytes[i];
  if ((final < 0x40 || final > 0x7E) && final != '$') return {Parsed::dropped, i};
  size_t length = i + 1;
  uint8_t modifiers = modifiers_of(parameters[1]);
  // rxvt ends a numbered key with '^' for Ctrl, '$' for Shift, '@' for both, and sends
  // CSI a-d for a cursor key with Shift.
  if (final == '^' || final == '$' || final == '@') {
    modifiers |= final == '^' ? ctrl : final == '$' ? shift : (ctrl | shift);
    final = '~';
  } else if (final >= 'a' && final <= 'd') {
    final = static_cast<uint8_t>(final - 0x20);
    modifiers |= shift;
  }
  std::optional<ExtendedKey> k = private_form ? std::nullopt : find_key(final, parameters[0]);
  if (!k) return {Parsed::dropped, length};
  return {Parsed::key, length, *k, modifiers};
}

Parsed parse_sequence(std::span<const uint8_t> bytes) {
  if (bytes.size() > longest_sequence) bytes = bytes.first(longest_sequence);
  Parsed p = bytes[1] == '[' ? parse_csi(bytes) : parse_ss3(bytes);
  if (p.status == Parsed::incomplete && bytes.size() == longest_sequence) {
    return {Parsed::cut, longest_sequence};
  }
  return p;
}

// Esc and what follows it: a sequence, Alt with a key (the terminal's Esc prefix), or Esc.
DecodedKey decode_escape(std::span<const uint8_t> bytes, bool more_may_come) {
  if (bytes.size() == 1) return {more_may_come ? 0u : 1u, esc};
  uint8_t next = bytes[1];
  if (next == '[' || next == 'O') {
    Parsed p = parse_sequence(bytes);
    switch (p.status) {
      case Parsed::key: return {p.length, extended_key(p.extended, p.modifiers)};
      case Parsed::dropped: return {p.length, no_key};
      case Parsed::cut: return {p.length, no_key, true};
      case Parsed::incomplete:
        if (more_may_come) return {0, no_key};
        // Nothing more came: Alt+[ or Alt+O, or the remains of a sequence.
        if (bytes.size() == 2) return {2, alt_key(next)};
        return {bytes.size(), no_key};
    }
  }
  if (next == esc && bytes.size() > 2 && (bytes[2] == '[' || bytes[2] == 'O')) {
    // Alt with a key that sends a sequence itself.
    Parsed p = parse_sequence(bytes.subspan(1));
    if (p.status == Parsed::incomplete) {
      return more_may_come ? DecodedKey{0, no_key} : DecodedKey{1, esc};
    }
    if (p.status == Parsed::key) return {p.length + 1, extended_key(p.extended, p.modifiers | alt)};
    return {p.length + 1, no_key, p.status == Parsed::cut};
  }
  if (next == esc && bytes.size() == 2 && more_may_come) return {0, no_key};
  int key = alt_key(next);
  if (key == no_alt_key) return {1, esc};  // Esc, and the byte after it on its own
  return {2, key};
}

// A UTF-8 character: its CP437 byte as a key without a scan code, as the PC gives a character
// typed with Alt and the keypad.
DecodedKey decode_utf8(std::span<const uint8_t> bytes, bool more_may_come) {
  uint8_t lead = bytes[0];
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead < 0xC2 || lead > 0xF4) return {1, no_key};
  char32_t cp = lead & (0x3F >> (length - 1));
  for (size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return {more_may_come ? 0 : i, no_key};
    if ((bytes[i] & 0xC0) != 0x80) return {i, no_key};
    cp = cp << 6 | (bytes[i] & 0x3F);
  }
  bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {length, no_key};
  int b = cp437_from_unicode(cp);
  return {length, b < 0 ? no_key : pc_key(0x00, static_cast<uint8_t>(b))};
}

}  // namespace

DecodedKey decode_terminal_key(std::span<const uint8_t> bytes, int erase, bool more_may_come) {
  uint8_t b = bytes[0];
  if (b == esc) return decode_escape(bytes, more_may_come);
  if (b >= 0x80) return decode_utf8(bytes, more_may_come);
  if (b == erase) return {1, 0x08};               // the terminal's Backspace
  if (b == 0x00) return {1, pc_key(0x03, 0x00)};  // Ctrl+@, the PC's Ctrl+2
  return {1, b};
}

size_t OverlongSequence::drop(std::span<const uint8_t> bytes) {
  size_t n = 0;
  while (active && n < bytes.size()) {
    uint8_t b = bytes[n];
    if (b >= 0x20 && b <= 0x3F) {
      ++n;  // a parameter or an intermediate byte
    } else {
      active = false;
      if (b >= 0x40 && b <= 0x7E) ++n;  // the final byte; anything else starts what follows
    }
  }
  return n;
}

int ScriptKeys::key_of(uint8_t byte) {
  bool second_of_cr_lf = after_cr && byte == 0x0A;
  after_cr = byte == 0x0D;
  if (second_of_cr_lf) return no_key;
  return byte == 0x0A ? 0x0D : byte;
}

}  // namespace tty86
