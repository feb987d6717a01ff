// The structure of one instruction, taken apart by the rows of the opcode map alone: its
// prefixes, opcode, ModRM fields, displacement, immediate and length. The translator, the run
// loop and the disassembler read instructions through it; the interpreter's handlers decode
// their own ModRM byte as they run (decode_modrm<form>, cpu/operands.h), which must agree with
// it, and gather their prefixes by the same classes (cpu/dispatch.cpp).
#pragma once

#include <array>
#include <cstdint>

#include "cpu/opcode_map.h"
#include "machine/machine.h"

namespace tty86 {

// What a prefix byte is, for the loops that gather prefixes: a table of one byte per opcode,
// so that the interpreter's loop costs one load per byte.
enum class PrefixKind : uint8_t { none, segment, repeat };
inline constexpr std::array<PrefixKind, 256> prefix_kind = [] {
  std::array<PrefixKind, 256> kinds{};
  for (unsigned op = 0; op < 256; ++op) {
    auto b = static_cast<uint8_t>(op);
    kinds[op] = is_segment_prefix(b)  ? PrefixKind::segment
                : is_repeat_prefix(b) ? PrefixKind::repeat
                                      : PrefixKind::none;
  }
  return kinds;
}();

// The registers that the r/m field of a memory form adds, first and second (none: no second),
// and the segment it addresses unless overridden; mod 00 with rm 110 is a direct address in DS.
inline constexpr uint8_t no_register = 8;
struct MemoryForm {
  uint8_t base, index;
  Seg segment;
};
inline constexpr MemoryForm memory_forms[8] = {
    {BX, SI, DS},          {BX, DI, DS},          {BP, SI, SS},          {BP, DI, SS},
    {SI, no_register, DS}, {DI, no_register, DS}, {BP, no_register, SS}, {BX, no_register, DS},
};

inline constexpr uint8_t no_override = 0xFF;

struct Instruction {
  const uint8_t* code = nullptr;  // the instruction's first byte (its first prefix)
  uint8_t opcode_at = 0;          // where the opcode is: the number of prefix bytes
  uint8_t segment = no_override;  // the last override's segment register, or no_override
  uint8_t repeat = 0;             // the last repeat prefix, F2h or F3h, or 0
  uint8_t opcode = 0;             // the first byte after the prefixes
  bool has_modrm = false;
  uint8_t mod = 0, reg = 0, rm = 0;  // the ModRM fields (0 where there is no ModRM byte)
  int32_t displacement = 0;  // of a memory form: sign-extended d8, d16, or the direct address
  uint8_t operands_end = 0;  // offset of the first byte after ModRM and displacement, where
                             // the immediate is
  uint8_t length = 0;        // the whole instruction, prefixes and immediate included

  // The byte after the opcode, which names a group's reg field (0 where there is no ModRM
  // byte: the rows of such an opcode are the same for every reg field).
  uint8_t modrm_byte() const { return has_modrm ? code[opcode_at + 1] : 0; }
  bool memory_form() const { return has_modrm && mod != 3; }
  bool direct_address() const { return mod == 0 && rm == 6; }
  const Facts& facts() const { return facts_of(opcode, modrm_byte()); }
};

// The number of prefix bytes at `code`, at most `limit`.
inline unsigned prefix_count(const uint8_t* code, unsigned limit) {
  unsigned n = 0;
  while (n < limit && prefix_kind[code[n]] != PrefixKind::none) ++n;
  return n;
}

// Takes apart the instruction at `code`; false when more than `max_prefixes` prefix bytes
// come before an opcode. Reads no further than the instruction's own bytes.
inline bool decode_instruction(const uint8_t* code, Instruction& d, unsigned max_prefixes) {
  d = Instruction{};
  d.code = code;
  unsigned n = 0;
  for (;; ++n) {
    uint8_t b = code[n];
    PrefixKind kind = prefix_kind[b];
    if (kind == PrefixKind::none) break;
    if (n == max_prefixes) return false;
    if (kind == PrefixKind::segment) {
      d.segment = static_cast<uint8_t>(override_segment(b));
    } else {
      d.repeat = b;
    }
  }
  d.opcode_at = static_cast<uint8_t>(n);
  d.opcode = code[n];
  Operands kind = operands_of(d.opcode);
  d.has_modrm = kind == Operands::modrm || kind == Operands::group;
  unsigned after = n + 1;
  if (d.has_modrm) {
    uint8_t modrm = code[n + 1];
    d.mod = modrm >> 6;
    d.reg = (modrm >> 3) & 7;
    d.rm = modrm & 7;
    after = n + 2;
    if (d.mod == 2 || d.direct_address()) {
      d.displacement = load_word(code + after);
      after += 2;
    } else if (d.mod == 1) {
      d.displacement = static_cast<int8_t>(code[after]);
      after += 1;
    }
  }
  d.operands_end = static_cast<uint8_t>(after);
  d.length = static_cast<uint8_t>(after + immediate_bytes(d.opcode, d.modrm_byte()));
  return true;
}

// The offset a memory form addresses, with the registers in `regs`.
inline uint16_t effective_offset(const Instruction& d, const uint16_t* regs) {
  if (d.direct_address()) return static_cast<uint16_t>(d.displacement);
  const MemoryForm& f = memory_forms[d.rm];
  unsigned offset = regs[f.base] + (f.index != no_register ? regs[f.index] : 0);
  return static_cast<uint16_t>(offset + d.displacement);
}

// The segment register a memory form addresses: the override, else the form's own.
inline unsigned memory_segment(const Instruction& d) {
  if (d.segment != no_override) return d.segment;
  return d.direct_address() ? DS : memory_forms[d.rm].segment;
}

}  // namespace tty86
