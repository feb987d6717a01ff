// The guest's own labels, from the map file that NASM writes with `[map all FILE]` or from a
// plain list of `label = address` lines, keyed by linear address.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace tty86::debug {

struct Symbols {
  std::map<uint32_t, std::string> by_address;
  std::map<std::string, uint32_t> by_name;
};

// Reads `file_at_segment`, a path with an optional @SEG (hex): the labels' values are offsets in
// segment SEG, or linear addresses without it (a boot sector's labels under `org 0x7c00`). A plain
// list's address may also be SEG:OFF. Returns an error text, empty on success.
std::string load_symbols(Symbols& symbols, const std::string& file_at_segment);

// Opens `path` to read it whole: null, with "can not open: PATH: REASON" in `error`, when it
// cannot be opened or is a directory.
std::FILE* open_to_read(const std::string& path, std::string& error);

// A number in hex as the user writes it, with 0x before or h after it or neither; nothing when
// it is none or above `max`.
std::optional<uint32_t> parse_hex(const std::string& text, uint32_t max);

// The label at exactly `linear`, or null.
const std::string* label_at(const Symbols& symbols, uint32_t linear);

// An address as the user writes it: SEG:OFF in hex, a label (optionally +N), or a linear
// address in hex (0x optional). Returns the linear address, or nothing when it is none of them.
// A SEG:OFF also yields its pair, for matching CS:IP exactly.
struct Address {
  uint32_t linear;
  bool has_pair;
  uint16_t segment, offset;
};
std::optional<Address> parse_address(const Symbols& symbols, const std::string& text);

}  // namespace tty86::debug
