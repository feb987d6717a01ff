#include "rules.h"

#include <algorithm>
#include <iterator>

#include "machine/machine.h"

namespace tty86::conformance {

namespace {

constexpr uint16_t CF = 0x0001, PF = 0x0004, AF = 0x0010, ZF = 0x0040, SF = 0x0080, OF = 0x0800;
constexpr uint16_t arithmetic_flags = CF | PF | AF | ZF | SF | OF;

bool is_group(const Instruction& in, uint8_t first, uint8_t last) {
  return in.opcode >= first && in.opcode <= last;
}
bool is_mul_div(const Instruction& in) { return in.opcode == 0xF6 || in.opcode == 0xF7; }

// BOUND outside its bounds ends at the vector 5 handler with three words pushed.
bool took_bound_interrupt(const TestCase& t) {
  return t.final_value(cs) == t.initial_word(4 * 5 + 2) &&
         t.final_value(ip) == t.initial_word(4 * 5) &&
         t.final_value(sp) == static_cast<uint16_t>(t.initial.value[sp] - 6);
}

// The interrupt that INT, INT3, INTO or BOUND enters, or -1 when the instruction enters none.
int interrupt_entered(const TestCase& t, const Instruction& in) {
  switch (in.opcode) {
    case 0x62: return took_bound_interrupt(t) ? 5 : -1;
    case 0xCC: return 3;
    case 0xCD: return in.modrm;  // the byte after the opcode
    case 0xCE: return (t.initial.value[flags] & OF) ? 4 : -1;
    default: return -1;
  }
}

// Whether a byte the instruction touched, read (initial state) or only written (final state),
// is at an address that `pred` accepts.
template <class Pred>
bool lists_any(const TestCase& t, Pred pred) {
  for (const RamByte& r : t.initial_ram) {
    if (pred(r.address)) return true;
  }
  for (const RamByte& r : t.final_ram) {
    if (pred(r.address)) return true;
  }
  return false;
}

// Opcodes that this machine does not provide, or gives another meaning than the 8086 does.
constexpr uint8_t opcodes_not_provided[] = {
    0x0F,                                            // POP CS
    0x27, 0x2F, 0x37, 0x3F,                          // DAA, DAS, AAA, AAS
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67,  // aliases of 70h-7Fh on the 8086,
    0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,  // 80186 instructions elsewhere
    0x82,                                            // the second encoding of the 80h group
    0x9B,                                            // WAIT
    0xC0, 0xC1, 0xC8, 0xC9,  // 80186 here, aliases of the RET forms on the 8086
    0xD4, 0xD5, 0xD6,        // AAM, AAD, SALC
    0xF0, 0xF1,              // LOCK and its alias
};

bool not_provided(const TestCase&, const Instruction& in) {
  if (std::ranges::find(opcodes_not_provided, in.opcode) != std::end(opcodes_not_provided)) {
    return true;
  }
  switch (in.opcode) {
    case 0xF6:
    case 0xF7: return in.reg == 1;  // an alias of TEST on the 8086
    case 0xFE: return in.reg >= 2;  // byte forms of the FFh operations on the 8086
    case 0xFF: return in.reg == 7;  // an alias of PUSH on the 8086
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3: return in.reg == 6;  // SETMO and SETMOC on the 8086
    default: return false;
  }
}

bool reads_a_port(const TestCase&, const Instruction& in) {
  return in.opcode == 0xE4 || in.opcode == 0xE5 || in.opcode == 0xEC || in.opcode == 0xED;
}

bool pushes_sp(const TestCase&, const Instruction& in) {
  return in.opcode == 0x54 || (in.opcode == 0xFF && in.reg == 6 && in.mod == 3 && in.rm == 4);
}

bool calls_through_sp(const TestCase&, const Instruction& in) {
  return in.opcode == 0xFF && in.reg == 2 && in.mod == 3 && in.rm == 4;
}

// The repeat prefix sets the microcode flag that IMUL and IDIV use to negate their result.
bool signed_mul_div_after_repeat(const TestCase&, const Instruction& in) {
  return is_mul_div(in) && (in.reg == 5 || in.reg == 7) && in.repeat != 0;
}

bool memory_form_with_register(const TestCase&, const Instruction& in) {
  if (in.mod != 3) return false;
  return in.opcode == 0x8D || in.opcode == 0xC4 || in.opcode == 0xC5 ||
         (in.opcode == 0xFF && (in.reg == 3 || in.reg == 5));
}

bool enters_native_vector(const TestCase& t, const Instruction& in) {
  int n = interrupt_entered(t, in);
  if (n < 0) return false;
  return is_native_vector(t.initial_word(4u * n + 2), t.initial_word(4u * n));
}

bool took_divide_error(const TestCase& t, const Instruction& in) {
  if (!is_mul_div(in) || in.reg < 6) return false;
  return t.final_value(cs) == t.initial_word(2) && t.final_value(ip) == t.initial_word(0);
}

// The segment registers an instruction may address memory through, as a set of bits (bit 0
// CS, 1 DS, 2 ES, 3 SS).
constexpr uint8_t all_segments = 0xF;
constexpr RegSlot segment_slots[4] = {cs, ds, es, ss};
constexpr uint8_t segment_bit(RegSlot s) { return static_cast<uint8_t>(1u << (s - cs)); }

// The 8086 wraps linear addresses at 1 MiB; this machine has memory above it. A byte that the
// test lists at A below 10000h may be the 8086's image of A + 100000h, reached through a
// segment whose window passes 1 MiB.
bool wrap_reaches(const TestCase& t, uint32_t address, uint8_t segments) {
  for (RegSlot s : segment_slots) {
    if ((segments & segment_bit(s)) == 0) continue;
    if (address + 0x100000 <= uint32_t{t.initial.value[s]} * 16 + 0xFFFF) return true;
  }
  return false;
}

// Whether the 8086 can also have reached the byte without the wrap: inside the window of a
// segment register, or as the vector that the instruction's interrupt reads.
bool reached_directly(const TestCase& t, const Instruction& in, uint32_t address,
                      uint8_t segments) {
  for (RegSlot s : segment_slots) {
    if ((segments & segment_bit(s)) == 0) continue;
    uint32_t start = uint32_t{t.initial.value[s]} * 16;
    if (address >= start && address <= start + 0xFFFF) return true;
  }
  int n = interrupt_entered(t, in);
  return n >= 0 && address >= 4u * n && address < 4u * n + 4;
}

bool only_through_wrap(const TestCase& t, const Instruction& in, uint32_t address,
                       uint8_t segments) {
  return wrap_reaches(t, address, segments) && !reached_directly(t, in, address, segments);
}

bool ambiguous_through(const TestCase& t, const Instruction& in, uint8_t segments) {
  return lists_any(t, [&](uint32_t a) {
    return wrap_reaches(t, a, segments) && reached_directly(t, in, a, segments);
  });
}

bool wraps_through(const TestCase& t, const Instruction& in, uint8_t segments) {
  return lists_any(t, [&](uint32_t a) { return only_through_wrap(t, in, a, segments); });
}

bool wrap_is_ambiguous(const TestCase& t, const Instruction& in) {
  return ambiguous_through(t, in, all_segments);
}

bool wraps_at_one_mebibyte(const TestCase& t, const Instruction& in) {
  return wraps_through(t, in, all_segments);
}

bool runs_past_end_of_code_segment(const TestCase& t, const Instruction&) {
  return uint32_t{t.initial.value[ip]} + t.bytes.size() > 0x10000;
}

// A word at offset FFFFh is the only way one instruction touches both the last and the first
// byte of the same segment. Code is left out: the bytes fetched ahead of the instruction wrap
// in CS as well, and instruction bytes that cross offset FFFFh have their own row. Data goes
// through CS only after a CS prefix. The byte string instructions step from offset FFFFh to
// 0000h one byte at a time, alike on both machines; PUSHA and POPA with an even SP move whole
// words that never straddle the end of the stack segment.
bool word_at_end_of_segment(const TestCase& t, const Instruction& in) {
  bool byte_string = ((in.opcode >= 0xA4 && in.opcode <= 0xAF && in.opcode != 0xA8) ||
                      in.opcode == 0x6C || in.opcode == 0x6E) &&
                     (in.opcode & 1) == 0;
  if (byte_string) return false;
  bool aligned_stack = (in.opcode == 0x60 || in.opcode == 0x61) && (t.initial.value[sp] & 1) == 0;
  if (aligned_stack) return false;
  for (RegSlot s : {ds, es, ss, cs}) {
    if (s == cs && in.segment_prefix != 0x2E) continue;
    uint32_t start = uint32_t{t.initial.value[s]} * 16;
    uint32_t last = (start + 0xFFFF) & 0xFFFFF;
    if (lists_any(t, [=](uint32_t a) { return a == start; }) &&
        lists_any(t, [=](uint32_t a) { return a == last; })) {
      return true;
    }
  }
  return false;
}

// POPF, SAHF and IRET load AF with the rest of the flags; no other instruction changes it here.
bool keeps_af(const TestCase&, const Instruction& in) {
  return in.opcode != 0x9D && in.opcode != 0x9E && in.opcode != 0xCF;
}

bool shl_or_shr(const TestCase&, const Instruction& in) {
  return is_group(in, 0xD0, 0xD3) && (in.reg == 4 || in.reg == 5);
}
bool imul(const TestCase&, const Instruction& in) { return is_mul_div(in) && in.reg == 5; }
bool mul_or_imul(const TestCase&, const Instruction& in) {
  return is_mul_div(in) && (in.reg == 4 || in.reg == 5);
}
bool div_or_idiv(const TestCase&, const Instruction& in) { return is_mul_div(in) && in.reg >= 6; }
bool always(const TestCase&, const Instruction&) { return true; }

// Byte k of the instruction after its prefixes (k = 0 is the opcode), 0 past its end.
uint8_t instruction_byte(const TestCase& t, const Instruction& in, unsigned k) {
  size_t at = size_t{in.prefixes} + k;
  return at < t.bytes.size() ? t.bytes[at] : 0;
}

// The segment of a memory operand whose default is `segment`: the override, if any.
RegSlot overridden(const Instruction& in, RegSlot segment) {
  switch (in.segment_prefix) {
    case 0x26: return es;
    case 0x2E: return cs;
    case 0x36: return ss;
    case 0x3E: return ds;
    default: return segment;
  }
}

// The segment of the r/m operand of a memory form: SS for the BP forms, else DS, or the
// override.
RegSlot rm_segment(const Instruction& in) {
  bool through_bp = in.rm == 2 || in.rm == 3 || (in.rm == 6 && in.mod != 0);
  return overridden(in, through_bp ? ss : ds);
}

// The linear address of the r/m operand of a memory form, as the 8086 forms it.
uint32_t rm_address(const TestCase& t, const Instruction& in) {
  const auto& r = t.initial.value;
  uint16_t d8 = static_cast<uint16_t>(static_cast<int8_t>(instruction_byte(t, in, 2)));
  uint16_t d16 =
      static_cast<uint16_t>(instruction_byte(t, in, 2) | instruction_byte(t, in, 3) << 8);
  uint16_t base = 0;
  switch (in.rm) {
    case 0: base = static_cast<uint16_t>(r[bx] + r[si]); break;
    case 1: base = static_cast<uint16_t>(r[bx] + r[di]); break;
    case 2: base = static_cast<uint16_t>(r[bp] + r[si]); break;
    case 3: base = static_cast<uint16_t>(r[bp] + r[di]); break;
    case 4: base = r[si]; break;
    case 5: base = r[di]; break;
    case 6: base = r[bp]; break;
    default: base = r[bx]; break;
  }
  uint16_t offset = base;
  if (in.mod == 0 && in.rm == 6) {
    offset = d16;
  } else if (in.mod == 1) {
    offset = static_cast<uint16_t>(base + d8);
  } else if (in.mod == 2) {
    offset = static_cast<uint16_t>(base + d16);
  }
  return (uint32_t{r[rm_segment(in)]} * 16 + offset) & 0xFFFFF;
}

// The r/m operand before the instruction: a register, or the bytes the test lists.
uint16_t rm_value_before(const TestCase& t, const Instruction& in, bool is_word) {
  constexpr RegSlot word_registers[8] = {ax, cx, dx, bx, sp, bp, si, di};
  if (in.mod == 3) {
    if (is_word) return t.initial.value[word_registers[in.rm]];
    uint16_t pair = t.initial.value[word_registers[in.rm & 3]];
    return in.rm < 4 ? pair & 0xFF : pair >> 8;
  }
  uint32_t address = rm_address(t, in);
  return is_word ? t.initial_word(address) : t.initial_byte(address);
}

// D0h and D1h shift by 1, D2h and D3h by CL.
unsigned shift_count(const TestCase& t, const Instruction& in) {
  return (in.opcode & 2) ? t.initial.value[cx] & 0xFF : 1;
}

uint16_t with_flags(uint16_t word, uint16_t bits, bool set) {
  return static_cast<uint16_t>(set ? word | bits : word & ~bits);
}

// This machine's rules for the flags it sets otherwise than the 8086 does.
uint16_t flags_before(const TestCase& t, const Instruction&) { return t.initial.value[flags]; }

// A shift by 0 changes nothing. Otherwise OF is set when the exact result, the operand taken
// unsigned, is above the largest signed value of the width: never for SHR.
uint16_t of_of_shl_or_shr(const TestCase& t, const Instruction& in) {
  uint16_t before = t.initial.value[flags];
  unsigned count = shift_count(t, in);
  if (count == 0) return before;
  bool is_word = in.opcode & 1;
  int64_t largest = is_word ? 0x7FFF : 0x7F;
  int64_t v = rm_value_before(t, in, is_word);
  bool overflow = in.reg == 4 && v != 0 && (count >= 16 || (v << count) > largest);
  return with_flags(before, OF, overflow);
}

// CF and OF of IMUL: set when the upper half of the product, AH or DX, is not zero.
uint16_t cf_of_of_imul(const TestCase& t, const Instruction& in) {
  bool upper = (in.opcode & 1) ? t.final_value(dx) != 0 : (t.final_value(ax) >> 8) != 0;
  return with_flags(t.initial.value[flags], CF | OF, upper);
}

bool after_lock(const TestCase&, const Instruction& in) { return in.opcode == 0xF0; }

bool imul_immediate(const TestCase&, const Instruction& in) {
  return in.opcode == 0x69 || in.opcode == 0x6B;
}

// Bits 12-15 of the FLAGS word read 1 here, as on the 8086 and the 80186.
constexpr uint16_t flags_high_bits = 0xF000;
uint16_t high_bits_set(const TestCase&, const Instruction&) { return flags_high_bits; }

// The opcodes of the 80186 set: the instructions the 80186 added to the 8086's.
bool not_an_80186_addition(const TestCase&, const Instruction& in) {
  uint8_t op = in.opcode;
  return !(op == 0x60 || op == 0x61 || op == 0x62 || (op >= 0x68 && op <= 0x6F) || op == 0xC0 ||
           op == 0xC1 || op == 0xC8 || op == 0xC9);
}

bool reads_ports(const TestCase&, const Instruction& in) {
  return in.opcode == 0x6C || in.opcode == 0x6D;
}

bool bound_interrupt(const TestCase& t, const Instruction& in) {
  return interrupt_entered(t, in) == 5;
}

// The segments an 80186 addition reaches memory through: CS for its own bytes, and the stack,
// the string segments or the r/m operand's segment. Only a byte that one of them reaches
// directly can make the fold of the addresses to 1 MiB ambiguous.
uint8_t segments_of_80186(const Instruction& in) {
  uint8_t used = segment_bit(cs);
  switch (in.opcode) {
    case 0x60:
    case 0x61:
    case 0x68:
    case 0x6A:
    case 0xC8:
    case 0xC9: return used | segment_bit(ss);
    case 0x6C:
    case 0x6D: return used | segment_bit(es);
    case 0x6E:
    case 0x6F: return used | segment_bit(overridden(in, ds));
    case 0x62: used |= segment_bit(ss); break;  // where interrupt 5 pushes
    default: break;
  }
  if (in.mod != 3) used |= segment_bit(rm_segment(in));
  return used;
}

bool wrap_is_ambiguous_80186(const TestCase& t, const Instruction& in) {
  return ambiguous_through(t, in, segments_of_80186(in));
}

bool wraps_at_one_mebibyte_80186(const TestCase& t, const Instruction& in) {
  return wraps_through(t, in, segments_of_80186(in));
}

// clang-format off
// Rows that both sets' tables hold.
constexpr Rule native_vector_row =
    {RuleKind::skip, 0,
     "an interrupt through a vector of segment 0 and offset below 32: a native service here",
     enters_native_vector};
constexpr Rule keeps_af_row =
    {RuleKind::own_flags, AF,
     "AF: this machine never computes it, so only POPF, SAHF and IRET change it",
     keeps_af, flags_before};
constexpr Rule undefined_flags_row =
    {RuleKind::undefined_flags, 0,
     "flags that the suite's metadata marks undefined",
     always};

const Rule rule_table[] = {
    {RuleKind::skip, 0,
     "an opcode this machine does not provide, or that means something else on the 8086",
     not_provided},
    {RuleKind::skip, 0,
     "IN: the hardware's bus answered, not a port cell",
     reads_a_port},
    {RuleKind::skip, 0,
     "PUSH SP: this machine pushes the value before the decrement",
     pushes_sp},
    {RuleKind::skip, 0,
     "CALL SP: this machine takes the target after the push",
     calls_through_sp},
    {RuleKind::skip, 0,
     "IMUL or IDIV after a repeat prefix: the 8086 negates the result",
     signed_mul_div_after_repeat},
    {RuleKind::skip, 0,
     "LEA, LES, LDS, far CALL or JMP with a register operand: undefined on the 8086",
     memory_form_with_register},
    native_vector_row,
    {RuleKind::skip, 0,
     "the divide-error interrupt: this machine keeps the low bits of a quotient too large",
     took_divide_error},
    {RuleKind::skip, 0,
     "a byte below 10000h that the 8086 may have reached directly or through its 1 MiB wrap",
     wrap_is_ambiguous},
    {RuleKind::relocate, 0,
     "the 8086 wraps at 1 MiB, this machine has memory above: such bytes move up 100000h",
     wraps_at_one_mebibyte},
    {RuleKind::skip, 0,
     "instruction bytes past offset FFFFh: the 8086 wraps to offset 0000h, this machine not",
     runs_past_end_of_code_segment},
    {RuleKind::skip, 0,
     "a word at offset FFFFh: the 8086 takes its high byte from offset 0000h, this machine not",
     word_at_end_of_segment},
    keeps_af_row,
    {RuleKind::own_flags, OF,
     "OF of SHL and SHR: this machine sets it when the exact result does not fit",
     shl_or_shr, of_of_shl_or_shr},
    {RuleKind::own_flags, CF | OF,
     "CF and OF of IMUL: this machine sets them whenever the upper half is not zero",
     imul, cf_of_of_imul},
    {RuleKind::own_flags, SF | ZF | PF,
     "SF, ZF and PF of MUL and IMUL: undefined on the 8086, kept here",
     mul_or_imul, flags_before},
    {RuleKind::own_flags, arithmetic_flags,
     "the arithmetic flags of DIV and IDIV: undefined on the 8086, kept here",
     div_or_idiv, flags_before},
    undefined_flags_row,
};

// The 80186 set was captured on an 80286 in real mode; it shares the rows of this machine's own
// differences with the 8086 set, and adds the 80286's.
const Rule rule_table_80186[] = {
    {RuleKind::skip, 0,
     "LOCK (F0h) before the instruction: a prefix this machine does not provide",
     after_lock},
    {RuleKind::skip, 0,
     "an opcode that the 80186 did not add: the 8086 set tests it",
     not_an_80186_addition},
    native_vector_row,
    {RuleKind::skip, 0,
     "a byte below 10000h that the 80286 may have reached directly or through the 1 MiB fold",
     wrap_is_ambiguous_80186},
    {RuleKind::relocate, 0,
     "the addresses were folded to 1 MiB, this machine has memory above: such bytes move up 100000h",
     wraps_at_one_mebibyte_80186},
    {RuleKind::skip, 0,
     "instruction bytes past offset FFFFh: the 80286 wraps to offset 0000h, this machine not",
     runs_past_end_of_code_segment},
    {RuleKind::skip, 0,
     "a word at offset FFFFh: the 80286 faults or wraps to offset 0000h, this machine not",
     word_at_end_of_segment},
    {RuleKind::own_flags, flags_high_bits,
     "FLAGS bits 12-15: 0 on the 80286 in real mode, 1 on the 8086, the 80186 and here",
     always, high_bits_set},
    keeps_af_row,
    {RuleKind::own_flags, SF | ZF | PF,
     "SF, ZF and PF of IMUL with an immediate: undefined on the 80286, kept here",
     imul_immediate, flags_before},
    {RuleKind::pushed_flags, 0,
     "bits 12-15 of the FLAGS word that interrupt 5 pushed: 0 on the 80286, 1 here",
     bound_interrupt},
    {RuleKind::unanswered_ports, 0,
     "INS: no device answered the 80286's port reads, which gave FFh",
     reads_ports},
    undefined_flags_row,
};
// clang-format on

std::span<const Rule> table_of(const Metadata& meta) {
  std::optional<TestSet> set = test_set_of(meta);
  return rules(set.value_or(TestSet::i8086));
}

}  // namespace

Instruction decode_instruction(const TestCase& t) {
  Instruction in;
  size_t i = 0;
  while (i + 1 < t.bytes.size()) {
    uint8_t b = t.bytes[i];
    if (b == 0xF2 || b == 0xF3) {
      in.repeat = b;
    } else if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E) {
      in.segment_prefix = b;
    } else {
      break;
    }
    ++i;
  }
  in.prefixes = static_cast<uint8_t>(i);
  in.opcode = t.bytes[i];
  in.modrm = i + 1 < t.bytes.size() ? t.bytes[i + 1] : 0;
  in.mod = in.modrm >> 6;
  in.reg = (in.modrm >> 3) & 7;
  in.rm = in.modrm & 7;
  return in;
}

std::optional<TestSet> test_set_of(const Metadata& meta) {
  if (!meta.loaded || meta.cpu.empty() || meta.cpu == "8086") return TestSet::i8086;
  if (meta.cpu == "286") return TestSet::i80186;
  return std::nullopt;
}

const char* name_of(TestSet set) { return set == TestSet::i8086 ? "8086" : "80186"; }

std::span<const Rule> rules(TestSet set) {
  if (set == TestSet::i80186) return rule_table_80186;
  return rule_table;
}

Verdict judge(const TestCase& t, const Metadata& meta) {
  Instruction in = decode_instruction(t);
  Verdict v;
  if (test_set_of(meta) == TestSet::i80186) v.segments = segments_of_80186(in);
  int index = 0;
  for (const Rule& r : table_of(meta)) {
    if (r.applies(t, in)) {
      switch (r.kind) {
        case RuleKind::skip:
          if (v.skipped_by < 0) v.skipped_by = index;
          break;
        case RuleKind::relocate: v.relocate = true; break;
        case RuleKind::own_flags:
          v.own_mask |= r.own_flags;
          v.own_flags = static_cast<uint16_t>((v.own_flags & ~r.own_flags) |
                                              (r.flags_here(t, in) & r.own_flags));
          break;
        case RuleKind::undefined_flags:
          if (meta.loaded) v.flags_mask &= meta.lookup(in.opcode, in.reg).flags_mask;
          break;
        case RuleKind::unanswered_ports: v.unanswered_ports = true; break;
        case RuleKind::pushed_flags: {
          // The FLAGS word is the third word pushed, at SS:SP + 4 after the interrupt.
          uint16_t offset = static_cast<uint16_t>(t.final_value(sp) + 5);
          v.pushed_flags_high_byte = (uint32_t{t.final_value(ss)} * 16 + offset) & 0xFFFFF;
          break;
        }
      }
    }
    ++index;
  }
  // The hardware leaving a flag undefined does not free this machine from its own rule.
  v.flags_mask |= v.own_mask;
  return v;
}

uint32_t address_here(const TestCase& t, uint32_t address, uint8_t segments) {
  return only_through_wrap(t, decode_instruction(t), address, segments) ? address + 0x100000
                                                                        : address;
}

}  // namespace tty86::conformance
