// One guest instruction as the translator sees it: its prefixes, opcode, ModRM fields and
// displacement, with the bytes after them left for the instruction's own immediate.
#pragma once

#include <cstdint>

#include "cpu/opcode_map.h"
#include "machine/machine.h"

namespace tty86::jit {

inline constexpr uint8_t no_override = 0xFF;

struct Decoded {
  const uint8_t* code;  // the instruction's first byte (its first prefix)
  uint16_t ip;          // its offset in CS
  uint8_t opcode;       // the first byte after the prefixes
  uint8_t opcode_at;    // where the opcode is: the number of prefix bytes
  uint8_t segment;      // the override's segment register, or no_override
  uint8_t repeat;       // 0, F2h or F3h
  bool has_modrm;
  uint8_t mod = 0, reg = 0, rm = 0;  // the ModRM fields
  int32_t displacement;  // of a memory form: sign-extended d8, d16, or the direct address
  uint8_t operands_end;  // offset of the first byte after ModRM and displacement
  // Set by the instruction's emitter: the whole length, and the ip after it.
  uint8_t length = 0;

  uint8_t byte_at(unsigned k) const { return code[k]; }
  uint16_t word_at(unsigned k) const { return load_word(code + k); }
  bool memory_form() const { return has_modrm && mod != 3; }
  // The byte after the opcode: the ModRM byte, where there is one, names the row's reg field.
  uint8_t modrm_byte() const { return has_modrm ? code[opcode_at + 1] : 0; }
  uint16_t next_ip() const { return static_cast<uint16_t>(ip + length); }
};

// Decodes the instruction at `code` (offset ip in CS). Returns false for bytes that are not one
// instruction the translator can take apart: more than a few prefixes.
inline bool decode(const uint8_t* code, uint16_t ip, Decoded& d) {
  d.code = code;
  d.ip = ip;
  d.segment = no_override;
  d.repeat = 0;
  unsigned n = 0;
  for (;; ++n) {
    if (n == 4) return false;
    uint8_t b = code[n];
    if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E) {
      d.segment = (b >> 3) & 3;
    } else if (b == 0xF2 || b == 0xF3) {
      d.repeat = b;
    } else {
      break;
    }
  }
  d.opcode_at = static_cast<uint8_t>(n);
  d.opcode = code[n];
  Operands kind = operands_of(d.opcode);
  d.has_modrm = kind == Operands::modrm || kind == Operands::group;
  d.displacement = 0;
  d.operands_end = static_cast<uint8_t>(n + 1);
  if (!d.has_modrm) return true;
  uint8_t modrm = code[n + 1];
  d.mod = modrm >> 6;
  d.reg = (modrm >> 3) & 7;
  d.rm = modrm & 7;
  unsigned after = n + 2;
  if (d.mod == 0 && d.rm == 6) {
    d.displacement = load_word(code + after);
    after += 2;
  } else if (d.mod == 1) {
    d.displacement = static_cast<int8_t>(code[after]);
    after += 1;
  } else if (d.mod == 2) {
    d.displacement = load_word(code + after);
    after += 2;
  }
  d.operands_end = static_cast<uint8_t>(after);
  return true;
}

}  // namespace tty86::jit
