#include "jit/code_writes.h"

#include <array>

#include "bios/service_table.h"
#include "jit/decode.h"
#include "jit/emitter.h"

namespace tty86::jit {

namespace {

constexpr WriteKind kind_of(Writes w) {
  switch (w) {
    case Writes::nothing: return WriteKind::nothing;
    case Writes::stack: return WriteKind::pushes;
    case Writes::operand: return WriteKind::operand;
    case Writes::string_destination: return WriteKind::string;
    case Writes::anywhere: return WriteKind::interrupt;
  }
  return WriteKind::anything;
}

// By opcode and reg field, from the map.
constexpr std::array<WriteKind, 256 * 8> write_kinds = [] {
  std::array<WriteKind, 256 * 8> table{};
  for (unsigned op = 0; op < 256; ++op) {
    for (unsigned reg = 0; reg < 8; ++reg) {
      table[op * 8 + reg] =
          kind_of(facts_of(static_cast<uint8_t>(op), static_cast<uint8_t>(reg << 3)).writes);
    }
  }
  return table;
}();

// The vector of the interrupt an instruction that writes anywhere may raise, as its handler
// raises it: INT3 3, INT n n (-1 here: its immediate), INTO 4, BOUND 5, DIV and IDIV 0.
constexpr int raised_vector(uint8_t op, unsigned reg) {
  switch (op) {
    case 0xCC: return 3;
    case 0xCD: return -1;
    case 0xCE: return 4;
    case 0x62: return 5;
    case 0xF6:
    case 0xF7: return reg >= 6 ? 0 : -2;
    default: return -2;
  }
}

// Every instruction that the map says writes anywhere is one of those.
constexpr bool every_interrupt_has_its_vector() {
  for (unsigned op = 0; op < 256; ++op) {
    for (unsigned reg = 0; reg < 8; ++reg) {
      bool anywhere = write_kinds[op * 8 + reg] == WriteKind::interrupt;
      if (anywhere != (raised_vector(static_cast<uint8_t>(op), reg) != -2)) return false;
    }
  }
  return true;
}
static_assert(every_interrupt_has_its_vector());

// The bytes an instruction that writes its operand stores: a word where bit 0 of the opcode is
// set, and for MOV r/m16, Sreg, the one word operation whose bit 0 is clear.
constexpr uint8_t operand_width(uint8_t op) { return (op & 1) != 0 || op == 0x8C ? 2 : 1; }

}  // namespace

// Whether bytes of the segment at linear `base` hold code: `length` of them from offset
// `start`, the offsets wrapping at the segment's end, and `extra` more after each end (a word
// at offset FFFFh also writes the byte after it, outside the segment).
bool segment_range_holds_code(const Machine& m, uint32_t base, uint16_t start, uint32_t length,
                              uint32_t extra) {
  if (length >= 0x10000) return range_holds_code(m, base, 0x10000 + extra);
  uint32_t first = std::min<uint32_t>(length, 0x10000u - start);
  if (range_holds_code(m, base + start, first + extra)) return true;
  return first < length && range_holds_code(m, base, length - first + extra);
}

WriteShape write_shape(const Instruction& d) {
  WriteShape s;
  uint8_t op = d.opcode;
  s.kind = write_kinds[op * 8 + ((d.modrm_byte() >> 3) & 7)];
  switch (s.kind) {
    case WriteKind::operand:
      if (d.has_modrm) {
        if (d.mod == 3) return WriteShape{};
        s.mod = d.mod;
        s.rm = d.rm;
        s.displacement = static_cast<uint16_t>(d.displacement);
        s.segment = static_cast<uint8_t>(memory_segment(d));
      } else {
        // MOV to a direct address (A2h, A3h): the address is the immediate word.
        s.mod = 0;
        s.rm = 6;
        s.displacement = load_word(d.code + d.operands_end);
        s.segment = d.segment != no_override ? d.segment : uint8_t{DS};
      }
      s.width = operand_width(op);
      break;
    case WriteKind::string:
      s.width = (op & 1) + 1;
      s.repeated = d.repeat != 0;
      break;
    case WriteKind::interrupt: {
      int vector = raised_vector(op, d.reg);
      s.displacement = static_cast<uint16_t>(vector >= 0 ? vector : d.code[d.operands_end]);
      break;
    }
    default: break;
  }
  return s;
}

WriteShape write_shape_at(const Machine& m) {
  const uint8_t* c = m.seg[CS].base + m.ip;
  unsigned n = prefix_count(c, most_prefixes + 1);
  if (n > most_prefixes) return WriteShape{.kind = WriteKind::anything};
  WriteKind kind = write_kinds[c[n] * 8 + ((c[n + 1] >> 3) & 7)];
  if (kind == WriteKind::nothing || kind == WriteKind::pushes) return WriteShape{.kind = kind};
  // The register form of an instruction that writes its r/m operand (most of the ALU rows' and
  // MOV's, which run most) writes no memory: no need to take it apart.
  Operands operands = operands_of(c[n]);
  bool has_modrm = operands == Operands::modrm || operands == Operands::group;
  if (kind == WriteKind::operand && has_modrm && (c[n + 1] >> 6) == 3) return WriteShape{};
  Instruction d;
  decode_instruction(c, d, most_prefixes);
  return write_shape(d);
}

int16_t native_service_behind(const Machine& m, uint16_t vector) {
  const uint8_t* v = m.mem + 4 * vector;
  uint16_t offset = load_word(v), segment = load_word(v + 2);
  // A native vector whose service has no routine ends the run: nothing is written.
  if (is_native_vector(segment, offset) && service_rows[offset].routine != nullptr) {
    return static_cast<int16_t>(offset);
  }
  return -1;
}

bool service_wrote_code(Machine& m, int16_t service) {
  if (m.service_wrote_memory) {
    m.service_wrote_memory = 0;
    return true;
  }
  return service >= 0 && reach_holds_code(m, service_reach(static_cast<uint8_t>(service)));
}

}  // namespace tty86::jit
