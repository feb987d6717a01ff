// The arguments of the debugger's commands as the user writes them: the words of a line (a
// quoted word may hold blanks and C escapes), values and addresses in hex, counts in decimal,
// registers by name. Each parser gives its result or a line that names the problem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "debug/symbols.h"
#include "machine/machine.h"

namespace tty86::debug {

// A result, or the reason there is none ("no register zz").
template <class T>
struct Parse {
  std::optional<T> value;
  std::string error;
  explicit operator bool() const { return value.has_value(); }
  const T& operator*() const { return *value; }
  const T* operator->() const { return &*value; }
  static Parse fail(std::string why) { return {std::nullopt, std::move(why)}; }
};

// The words of a command line: split at blanks; a word in double quotes keeps its blanks. C
// escapes (\r \n \t \e \\ \" \xNN) are taken in every word. Fails on an open quote or a bad
// escape.
Parse<std::vector<std::string>> split_words(const std::string& line);

// A value in hex (0x before or h after it also taken) that fits `bits` bits.
Parse<uint32_t> parse_value(const std::string& text, unsigned bits);

// A count in decimal, 1 or more (at most `max`).
Parse<uint64_t> parse_count(const std::string& text, uint64_t max = UINT32_MAX);

// A register of the machine: its width (8 or 16; 1 for a flag) and how to read and write it.
struct Register {
  enum Kind { word, byte, segment, ip, flags, flag } kind;
  unsigned index;  // the register's number, or the flag's bit
  unsigned bits() const { return kind == byte ? 8 : kind == flag ? 1 : 16; }
};
// The register named `name` (ax..di, al..bh, es cs ss ds, ip, flags, cf..of), or nothing.
std::optional<Register> find_register(const std::string& name);
uint16_t read_register(const Machine& m, Register r);
void write_register(Machine& m, Register r, uint16_t value);

// An address: SEG:OFF, where SEG is hex or a register and OFF a sum of hex numbers and
// registers (ds:si, es:di+4); a register or a sum with one (si, bp+2), in the register's own
// segment (ip in CS, sp and bp in SS, the others in DS); a label or label+N; or a linear
// address in hex. Registers are read from `m` as they stand now.
Parse<Address> parse_address(const Symbols& symbols, const Machine& m, const std::string& text);

// TEXT of `type`: the characters as keys, with PC keys named in braces ({Enter}, {Esc},
// {Tab}, {Backspace}, {F1}..{F12}, {Up}, {Down}, {Left}, {Right}, {Home}, {End}, {PgUp},
// {PgDn}, {Ins}, {Del}, {Ctrl+C}, {Alt+X}, and a named key with Shift+, Ctrl+ or Alt+), as
// read_key() hands them over.
Parse<std::vector<int>> parse_keys(const std::string& text);

}  // namespace tty86::debug
