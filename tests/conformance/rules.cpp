#include "rules.h"

#include <algorithm>
#include <iterator>

namespace tty86::conformance {

namespace {

constexpr uint16_t CF = 0x0001, PF = 0x0004, AF = 0x0010, ZF = 0x0040, SF = 0x0080, OF = 0x0800;
constexpr uint16_t arithmetic_flags = CF | PF | AF | ZF | SF | OF;

bool is_group(const Instruction& in, uint8_t first, uint8_t last) {
  return in.opcode >= first && in.opcode <= last;
}
bool is_mul_div(const Instruction& in) { return in.opcode == 0xF6 || in.opcode == 0xF7; }

// The interrupt that INT, INT3 or INTO enters, or -1 when the instruction enters none.
int interrupt_entered(const TestCase& t, const Instruction& in) {
  switch (in.opcode) {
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

bool is_native_value(uint16_t segment, uint16_t offset) { return segment == 0 && offset < 32; }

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
  return is_native_value(t.initial_word(4u * n + 2), t.initial_word(4u * n));
}

// The hardware went to the target of the far call, so its final CS:IP is the pointer.
bool far_call_to_native_value(const TestCase& t, const Instruction& in) {
  return in.opcode == 0xFF && in.reg == 3 && is_native_value(t.final_value(cs), t.final_value(ip));
}

bool took_divide_error(const TestCase& t, const Instruction& in) {
  if (!is_mul_div(in) || in.reg < 6) return false;
  return t.final_value(cs) == t.initial_word(2) && t.final_value(ip) == t.initial_word(0);
}

// The 8086 wraps linear addresses at 1 MiB; this machine has memory above it. A byte that the
// test lists at A below 10000h may be the 8086's image of A + 100000h, reached through a
// segment whose window passes 1 MiB.
bool wrap_reaches(const TestCase& t, uint32_t address) {
  for (RegSlot s : {cs, ds, es, ss}) {
    if (address + 0x100000 <= uint32_t{t.initial.value[s]} * 16 + 0xFFFF) return true;
  }
  return false;
}

// Whether the 8086 can also have reached the byte without the wrap: inside the window of a
// segment register, or as the vector that the instruction's interrupt reads.
bool reached_directly(const TestCase& t, const Instruction& in, uint32_t address) {
  for (RegSlot s : {cs, ds, es, ss}) {
    uint32_t start = uint32_t{t.initial.value[s]} * 16;
    if (address >= start && address <= start + 0xFFFF) return true;
  }
  int n = interrupt_entered(t, in);
  return n >= 0 && address >= 4u * n && address < 4u * n + 4;
}

bool only_through_wrap(const TestCase& t, const Instruction& in, uint32_t address) {
  return wrap_reaches(t, address) && !reached_directly(t, in, address);
}

bool wrap_is_ambiguous(const TestCase& t, const Instruction& in) {
  return lists_any(t, [&](uint32_t a) { return wrap_reaches(t, a) && reached_directly(t, in, a); });
}

bool wraps_at_one_mebibyte(const TestCase& t, const Instruction& in) {
  return lists_any(t, [&](uint32_t a) { return only_through_wrap(t, in, a); });
}

bool runs_past_end_of_code_segment(const TestCase& t, const Instruction&) {
  return uint32_t{t.initial.value[ip]} + t.bytes.size() > 0x10000;
}

// A word at offset FFFFh is the only way one instruction touches both the last and the first
// byte of the same segment. Code is left out: the bytes fetched ahead of the instruction wrap
// in CS as well, and instruction bytes that cross offset FFFFh have their own row. Data goes
// through CS only after a CS prefix. The byte string instructions step from offset FFFFh to
// 0000h one byte at a time, alike on both machines.
bool word_at_end_of_segment(const TestCase& t, const Instruction& in) {
  bool byte_string =
      in.opcode >= 0xA4 && in.opcode <= 0xAF && in.opcode != 0xA8 && (in.opcode & 1) == 0;
  if (byte_string) return false;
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

// The instructions whose result gives AF on the 8086: ADD, ADC, SUB, SBB and CMP in all their
// forms, INC, DEC, NEG, CMPS and SCAS. (The suite's metadata marks AF undefined for the logic
// operations, the shifts, MUL and DIV.)
bool computes_af(const TestCase&, const Instruction& in) {
  uint8_t op = in.opcode;
  if (op < 0x40) {
    uint8_t row = op >> 3, form = op & 7;
    bool adds_or_subtracts = row == 0 || row == 2 || row == 3 || row == 5 || row == 7;
    return form <= 5 && adds_or_subtracts;
  }
  if (op >= 0x80 && op <= 0x83) return in.reg != 1 && in.reg != 4 && in.reg != 6;
  if (is_group(in, 0x40, 0x4F)) return true;  // INC, DEC r16
  if (op == 0xFE || op == 0xFF) return in.reg <= 1;
  if (is_mul_div(in)) return in.reg == 3;  // NEG
  return op == 0xA6 || op == 0xA7 || op == 0xAE || op == 0xAF;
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

// clang-format off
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
    {RuleKind::skip, 0,
     "an interrupt through a vector of segment 0 and offset below 32: a native service here",
     enters_native_vector},
    {RuleKind::skip, 0,
     "a far call to segment 0, offset below 32: completed by a native service here",
     far_call_to_native_value},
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
    {RuleKind::mask, AF,
     "AF of additions and subtractions: this machine never computes it",
     computes_af},
    {RuleKind::mask, OF,
     "OF of SHL and SHR: this machine sets it when the exact result does not fit",
     shl_or_shr},
    {RuleKind::mask, CF | OF,
     "CF and OF of IMUL: this machine sets them whenever the upper half is not zero",
     imul},
    {RuleKind::mask, SF | ZF | PF,
     "SF, ZF and PF of MUL and IMUL: undefined on the 8086, kept here",
     mul_or_imul},
    {RuleKind::mask, arithmetic_flags,
     "the arithmetic flags of DIV and IDIV: undefined on the 8086, kept here",
     div_or_idiv},
    {RuleKind::undefined_flags, 0,
     "flags that the suite's metadata marks undefined",
     always},
};
// clang-format on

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
  in.opcode = t.bytes[i];
  in.modrm = i + 1 < t.bytes.size() ? t.bytes[i + 1] : 0;
  in.mod = in.modrm >> 6;
  in.reg = (in.modrm >> 3) & 7;
  in.rm = in.modrm & 7;
  return in;
}

std::span<const Rule> rules() { return rule_table; }

Verdict judge(const TestCase& t, const Metadata& meta) {
  Instruction in = decode_instruction(t);
  Verdict v;
  int index = 0;
  for (const Rule& r : rule_table) {
    if (r.applies(t, in)) {
      switch (r.kind) {
        case RuleKind::skip:
          if (v.skipped_by < 0) v.skipped_by = index;
          break;
        case RuleKind::relocate: v.relocate = true; break;
        case RuleKind::mask: v.flags_mask &= static_cast<uint16_t>(~r.masked_flags); break;
        case RuleKind::undefined_flags:
          if (meta.loaded) v.flags_mask &= meta.lookup(in.opcode, in.reg).flags_mask;
          break;
      }
    }
    ++index;
  }
  return v;
}

uint32_t address_here(const TestCase& t, uint32_t address) {
  return only_through_wrap(t, decode_instruction(t), address) ? address + 0x100000 : address;
}

}  // namespace tty86::conformance
