// The opcode map: one row for each line of the 8086 opcode map (with the 80186 additions), in
// its order. Everything the dispatch needs is derived from these rows: the 256-entry table of
// handlers, which opcodes are groups, which handlers are compiled once per ModRM form, and how
// control leaves each instruction; and so is everything the translator and the run loop need to
// know of an instruction: which family of emitters translates it, what it may write, the flags
// it reads and writes, and the bytes of its immediate.
// Adding an instruction is its handler in the family's header and its row here; translating it
// is its emitter in the family's file (jit/emit_*.cpp) and its family in the row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>

#include "cpu/arith.h"
#include "cpu/chain.h"
#include "cpu/control.h"
#include "cpu/cpu.h"
#include "cpu/groups.h"
#include "cpu/handlers.h"
#include "cpu/move.h"
#include "cpu/muldiv.h"
#include "cpu/ports.h"
#include "cpu/processor_control.h"
#include "cpu/shift.h"
#include "cpu/stack.h"
#include "cpu/string.h"

namespace tty86 {

// What follows the opcode byte: no ModRM byte; a ModRM byte whose reg field names a register
// (or is not examined); a ModRM byte whose reg field selects the operation (a group); or, for
// the six forms of an ALU row, a ModRM byte in the first four forms and an immediate of the
// operand's width in the last two (only the first two write their r/m operand); or, after a
// segment override or a repeat prefix byte, the instruction it belongs to.
enum class Operands : uint8_t { plain, modrm, group, alu_row, segment_prefix, repeat_prefix };

// Whether the handler is also compiled once for each form of the ModRM byte, so that decoding
// the mod and rm fields (and a group's reg field, for a register operand) folds away: done for
// the opcodes that run often enough for it to matter. per_byte compiles a group once for every
// ModRM byte, so that the reg field folds away in the memory forms too: for the groups whose
// memory forms run often (an indirect jump through a table, a counter in memory).
enum class Copies : uint8_t { one, per_form, per_byte };

// How control leaves the instruction: what the chain and the run loop must stop for, and where
// a straight run of code ends.
enum class Flow : uint8_t {
  runs_on,     // to the instruction after it
  jumps,       // elsewhere: a jump, call or return
  branches,    // elsewhere when its condition holds, else on: Jcc, LOOP, JCXZ (two bytes each)
  interrupts,  // through the vector table: INT3, INT, INTO when OF is 1
  faults,      // BOUND: on, or when its check fails, through the vector table with an
               // interrupt that returns to the instruction itself, prefixes included
  halts,       // HLT
  may_set_if,  // STI, POPF: a waiting request may be taken after it
  returns_from_interrupt,  // IRET: elsewhere, and it may set IF
  loads_ss,                // MOV SS, POP SS: no request is taken before the next instruction
  loads_cs,                // MOV CS: on, in the code segment it loads
};

// A row's Flow for each value of the reg field of a ModRM byte; one Flow for all of them.
struct FlowByReg {
  std::array<Flow, 8> of;
  constexpr FlowByReg(Flow f = Flow::runs_on) : of{f, f, f, f, f, f, f, f} {}
  constexpr FlowByReg(std::array<Flow, 8> by_reg) : of(by_reg) {}
};

// The family of emitters (jit/emit_*.cpp) that translates the instruction, or none: the
// interpreter runs it wherever it is met, and a translated run ends before it.
enum class Family : uint8_t {
  none,
  arith,
  move,
  stack,
  control,
  shift,
  string,
  processor_control,
  ports,
  muldiv
};

// Which forms of its ModRM byte the family translates: all, or the memory forms alone (LEA,
// LES, LDS and the indirect far transfers have no register form the family takes).
enum class Forms : uint8_t { all, memory };

// What in memory the instruction may write.
enum class Writes : uint8_t {
  nothing,             // registers and flags at most
  stack,               // the words it pushes just below SP (a frame of ENTER included)
  operand,             // its operand in memory: the r/m operand of a memory form, or a direct
                       // address
  string_destination,  // the element at ES:DI
  anywhere,            // any byte: through an interrupt, which may enter a native service
};

// The bytes after the opcode, ModRM byte and displacement: none, a byte, a word, one of the
// operand's width (bit 0 of the opcode), a far pointer, ENTER's word and byte.
enum class Immediate : uint8_t { none, byte, word, width, far_pointer, enter };

// The flags as their bits of the FLAGS word.
namespace flag_bit {
inline constexpr uint16_t CF = 0x0001, PF = 0x0004, AF = 0x0010, ZF = 0x0040, SF = 0x0080,
                          TF = 0x0100, IF = 0x0200, DF = 0x0400, OF = 0x0800;
// The flags of a result, as the interpreter computes them (it never computes AF), and all nine.
inline constexpr uint16_t result = CF | PF | ZF | SF | OF;
inline constexpr uint16_t all = result | AF | TF | IF | DF;
}  // namespace flag_bit

// What the translator and the run loop know of one instruction (of one value of its reg field).
// `reads` are the flags it may read; `writes_flags` those it writes whatever its operands (a
// shift by a count that may be 0 writes none of them for certain). `keeps_copies`: its emitter
// keeps the copies of guest registers in host registers (jit/emitter.h): it writes registers
// only through them and uses no host register of theirs.
struct Facts {
  Family family = Family::none;
  Forms forms = Forms::all;
  bool keeps_copies = false;
  Writes writes = Writes::nothing;
  uint16_t reads = 0;
  uint16_t writes_flags = 0;
  Immediate immediate = Immediate::none;
};

// A row's Facts: one for all its opcodes and every reg field, one for each value of the reg
// field (a group), or one for each opcode of the row.
struct FactsOf {
  std::array<Facts, 8> by_reg{};
  Facts (*by_opcode)(uint8_t op) = nullptr;
  constexpr FactsOf(Facts f = {}) : by_reg{f, f, f, f, f, f, f, f} {}
  constexpr FactsOf(std::array<Facts, 8> r) : by_reg(r) {}
  template <class F>
  requires std::is_convertible_v<F, Facts (*)(uint8_t)>
  constexpr FactsOf(F f) : by_opcode(static_cast<Facts (*)(uint8_t)>(f)) {}
  constexpr std::array<Facts, 8> of(uint8_t op) const {
    if (by_opcode == nullptr) return by_reg;
    Facts f = by_opcode(op);
    return {f, f, f, f, f, f, f, f};
  }
};

// A set of opcodes, as an opcode map line names them.
struct OpcodeSet {
  uint64_t bits[4] = {};
  constexpr bool has(uint8_t op) const { return (bits[op >> 6] >> (op & 63)) & 1; }
};

constexpr OpcodeSet opcodes(std::initializer_list<uint8_t> list) {
  OpcodeSet s;
  for (uint8_t op : list) s.bits[op >> 6] |= uint64_t{1} << (op & 63);
  return s;
}

constexpr OpcodeSet range(uint8_t first, uint8_t last) {
  OpcodeSet s;
  for (unsigned op = first; op <= last; ++op) s.bits[op >> 6] |= uint64_t{1} << (op & 63);
  return s;
}

// bind.template operator()<opcode, form>() is the row's handler for that opcode, compiled for
// that ModRM form (generic_form: decoding whatever byte is there).
template <class Bind>
struct OpcodeRow {
  OpcodeSet set;
  Operands operands;
  Copies copies;
  Bind bind;
  FactsOf facts;
  FlowByReg flow;
};

template <class Bind>
constexpr OpcodeRow<Bind> row(OpcodeSet set, Operands operands, Copies copies, Bind bind,
                              FactsOf facts, FlowByReg flow = {}) {
  return {set, operands, copies, bind, facts, flow};
}

constexpr auto plain = Operands::plain;
constexpr auto modrm = Operands::modrm;
constexpr auto group = Operands::group;
constexpr auto one = Copies::one;
constexpr auto per_form = Copies::per_form;
constexpr auto per_byte = Copies::per_byte;

// The Facts that several rows share.
namespace row_facts {

using namespace flag_bit;

// An ALU row of six forms (ADD ... CMP): ADC and SBB read CF, CMP writes no operand.
constexpr Facts alu_row(uint8_t op) {
  auto alu = static_cast<unsigned>(op >> 3);
  return {.family = Family::arith,
          .keeps_copies = true,
          .writes = alu == 7 ? Writes::nothing : Writes::operand,
          .reads = alu == 2 || alu == 3 ? CF : uint16_t{0},
          .writes_flags = result};
}

// 80h-83h: the same eight operations on r/m with an immediate.
constexpr std::array<Facts, 8> alu_group(Immediate immediate) {
  std::array<Facts, 8> by_reg{};
  for (unsigned reg = 0; reg < 8; ++reg) {
    by_reg[reg] = alu_row(static_cast<uint8_t>(reg << 3));
    by_reg[reg].immediate = immediate;
  }
  return by_reg;
}

// The shift and rotate groups: by 1 every operation writes its flags; by a count that may be
// 0 only ROL, ROR and RCL write one for certain, OF, which they take from CF by 0. RCL and RCR
// read CF; reg 6 does nothing at all.
constexpr std::array<Facts, 8> shift_group(Family family, bool by_one, Immediate immediate) {
  std::array<Facts, 8> by_reg{};
  for (unsigned reg = 0; reg < 8; ++reg) {
    Facts& f = by_reg[reg];
    f.family = family;
    f.keeps_copies = family != Family::none;
    f.immediate = immediate;
    if (reg == 6) continue;
    f.writes = Writes::operand;
    f.reads = reg == 2 || reg == 3 || (!by_one && reg <= 1) ? CF : uint16_t{0};
    if (by_one) f.writes_flags = reg <= 3 ? uint16_t{CF | OF} : result;
    if (!by_one && reg <= 2) f.writes_flags = OF;
  }
  return by_reg;
}

// The flags the condition of Jcc 70h + cc reads.
constexpr uint16_t condition_reads(unsigned cc) {
  constexpr uint16_t by_pair[8] = {OF, CF, ZF, CF | ZF, SF, PF, SF | OF, ZF | SF | OF};
  return by_pair[cc >> 1];
}

// An interrupt pushes FLAGS, and its vector may be a native one, whose service may write
// memory and flags.
constexpr Facts interrupt_entry(Family family, Immediate immediate = Immediate::none) {
  return {.family = family, .writes = Writes::anywhere, .reads = all, .immediate = immediate};
}

// DIV and IDIV: a divide error is an interrupt, entered from host code that keeps the copies.
constexpr Facts divide() {
  Facts f = interrupt_entry(Family::muldiv);
  f.keeps_copies = true;
  return f;
}

}  // namespace row_facts

// clang-format off
inline constexpr auto opcode_map = std::make_tuple(
  // 00-05 ADD, 08-0D OR, 10-15 ADC, 18-1D SBB, 20-25 AND, 28-2D SUB, 30-35 XOR, 38-3D CMP:
  // each row of six forms is one line of the map; they share the handler.
  row(range(0x00, 0x05), Operands::alu_row, per_form,
      []<uint8_t op, int form>() -> Handler { return alu_row<op, form>; }, row_facts::alu_row),
  row(opcodes({0x06, 0x0E, 0x16, 0x1E}), plain, one,  // PUSH ES, CS, SS, DS
      []<uint8_t op, int>() -> Handler { return push_sreg<op>; },
      Facts{.family = Family::stack, .writes = Writes::stack}),
  row(opcodes({0x07, 0x1F}), plain, one,  // POP ES, DS
      []<uint8_t op, int>() -> Handler { return pop_sreg<op>; }, Facts{.family = Family::stack}),
  row(range(0x08, 0x0D), Operands::alu_row, per_form,  // OR
      []<uint8_t op, int form>() -> Handler { return alu_row<op, form>; }, row_facts::alu_row),
  row(opcodes({0x0F}), plain, one,  // unimplemented (POP CS of the 8086)
      []<uint8_t, int>() -> Handler { return unimplemented; }, Facts{}),
  row(range(0x10, 0x15), Operands::alu_row, per_form,  // ADC
      []<uint8_t op, int form>() -> Handler { return alu_row<op, form>; }, row_facts::alu_row),
  row(opcodes({0x17}), plain, one,  // POP SS
      []<uint8_t op, int>() -> Handler { return pop_sreg<op>; }, Facts{}, Flow::loads_ss),
  row(range(0x18, 0x1D), Operands::alu_row, per_form,  // SBB
      []<uint8_t op, int form>() -> Handler { return alu_row<op, form>; }, row_facts::alu_row),
  row(range(0x20, 0x25), Operands::alu_row, per_form,  // AND
      []<uint8_t op, int form>() -> Handler { return alu_row<op, form>; }, row_facts::alu_row),
  row(opcodes({0x26, 0x2E, 0x36, 0x3E}), Operands::segment_prefix, one,  // ES:, CS:, SS:, DS:
      []<uint8_t op, int>() -> Handler { return segment_override<(op >> 3) & 3>; }, Facts{}),
  row(opcodes({0x27, 0x2F, 0x37, 0x3F}), plain, one,  // unimplemented (DAA, DAS, AAA, AAS)
      []<uint8_t, int>() -> Handler { return unimplemented; }, Facts{}),
  row(range(0x28, 0x2D), Operands::alu_row, per_form,  // SUB
      []<uint8_t op, int form>() -> Handler { return alu_row<op, form>; }, row_facts::alu_row),
  row(range(0x30, 0x35), Operands::alu_row, per_form,  // XOR
      []<uint8_t op, int form>() -> Handler { return alu_row<op, form>; }, row_facts::alu_row),
  row(range(0x38, 0x3D), Operands::alu_row, per_form,  // CMP
      []<uint8_t op, int form>() -> Handler { return alu_row<op, form>; }, row_facts::alu_row),
  row(range(0x40, 0x47), plain, one,  // INC r16: CF as it was
      []<uint8_t op, int>() -> Handler { return inc_r16<op>; },
      Facts{.family = Family::arith, .keeps_copies = true,
            .writes_flags = flag_bit::result & ~flag_bit::CF}),
  row(range(0x48, 0x4F), plain, one,  // DEC r16
      []<uint8_t op, int>() -> Handler { return dec_r16<op>; },
      Facts{.family = Family::arith, .keeps_copies = true,
            .writes_flags = flag_bit::result & ~flag_bit::CF}),
  row(range(0x50, 0x57), plain, one,  // PUSH r16
      []<uint8_t op, int>() -> Handler { return push_r16<op>; },
      Facts{.family = Family::stack, .keeps_copies = true, .writes = Writes::stack}),
  row(range(0x58, 0x5F), plain, one,  // POP r16
      []<uint8_t op, int>() -> Handler { return pop_r16<op>; },
      Facts{.family = Family::stack, .keeps_copies = true}),
  row(opcodes({0x60, 0x61}), plain, one,  // PUSHA, POPA (80186)
      []<uint8_t op, int>() -> Handler { return op == 0x60 ? pusha : popa; },
      [](uint8_t op) { return Facts{.writes = op == 0x60 ? Writes::stack : Writes::nothing}; }),
  row(opcodes({0x62}), modrm, one,  // BOUND (80186)
      []<uint8_t, int>() -> Handler { return bound; }, row_facts::interrupt_entry(Family::none),
      Flow::faults),
  row(range(0x63, 0x67), plain, one,  // unimplemented
      []<uint8_t, int>() -> Handler { return unimplemented; }, Facts{}),
  row(opcodes({0x68, 0x6A}), plain, one,  // PUSH imm16, PUSH imm8 (80186)
      []<uint8_t op, int>() -> Handler { return push_imm<op>; },
      [](uint8_t op) {
        return Facts{.family = Family::stack, .writes = Writes::stack,
                     .immediate = op == 0x68 ? Immediate::word : Immediate::byte};
      }),
  row(opcodes({0x69, 0x6B}), modrm, per_form,  // IMUL r16, r/m16, immediate (80186)
      []<uint8_t op, int form>() -> Handler { return imul_imm<op, form>; },
      [](uint8_t op) {
        return Facts{.family = Family::muldiv, .keeps_copies = true,
                     .writes_flags = flag_bit::CF | flag_bit::OF,
                     .immediate = op == 0x69 ? Immediate::word : Immediate::byte};
      }),
  row(range(0x6C, 0x6F), plain, one,  // INSB, INSW, OUTSB, OUTSW (80186)
      []<uint8_t op, int>() -> Handler { return op <= 0x6D ? ins<op> : outs<op>; },
      [](uint8_t op) {
        return Facts{.writes = op <= 0x6D ? Writes::string_destination : Writes::nothing,
                     .reads = flag_bit::DF};
      }),
  row(range(0x70, 0x7F), plain, one,  // conditional jumps, short
      []<uint8_t op, int>() -> Handler { return jcc<op - 0x70>; },
      [](uint8_t op) {
        return Facts{.family = Family::control, .keeps_copies = true,
                     .reads = row_facts::condition_reads(op - 0x70u),
                     .immediate = Immediate::byte};
      }, Flow::branches),
  row(opcodes({0x80, 0x81}), group, per_byte,  // ALU group with an immediate of its width
      []<uint8_t op, int form>() -> Handler { return alu_immediate_group<op, form>; },
      row_facts::alu_group(Immediate::width)),
  row(opcodes({0x82}), plain, one,  // unimplemented
      []<uint8_t, int>() -> Handler { return unimplemented; }, Facts{}),
  row(opcodes({0x83}), group, per_byte,  // ALU group, word with a sign-extended byte
      []<uint8_t op, int form>() -> Handler { return alu_immediate_group<op, form>; },
      row_facts::alu_group(Immediate::byte)),
  row(opcodes({0x84, 0x85}), modrm, per_form,  // TEST r/m, reg
      []<uint8_t op, int form>() -> Handler { return test_rm_reg<op, form>; },
      Facts{.family = Family::arith, .keeps_copies = true, .writes_flags = flag_bit::result}),
  row(opcodes({0x86, 0x87}), modrm, per_form,  // XCHG r/m, reg
      []<uint8_t op, int form>() -> Handler { return xchg_rm_reg<op, form>; },
      Facts{.family = Family::move, .keeps_copies = true, .writes = Writes::operand}),
  row(range(0x88, 0x8B), modrm, per_form,  // MOV between r/m and reg
      []<uint8_t op, int form>() -> Handler { return mov_rm_reg<op, form>; },
      [](uint8_t op) {
        return Facts{.family = Family::move, .keeps_copies = true,
                     .writes = op <= 0x89 ? Writes::operand : Writes::nothing};
      }),
  row(opcodes({0x8C}), modrm, one,  // MOV r/m16, segment register
      []<uint8_t, int>() -> Handler { return mov_rm_sreg; },
      Facts{.family = Family::move, .writes = Writes::operand}),
  row(opcodes({0x8D}), modrm, per_form,  // LEA
      []<uint8_t, int form>() -> Handler { return lea<form>; },
      Facts{.family = Family::move, .forms = Forms::memory, .keeps_copies = true}),
  row(opcodes({0x8E}), modrm, one,  // MOV segment register, r/m16
      []<uint8_t, int>() -> Handler { return mov_sreg_rm; },
      // ES, CS, SS, DS, and again: the reg field's low two bits name the register. A load of
      // CS or SS ends a straight run, and is left to the interpreter.
      std::array<Facts, 8>{Facts{.family = Family::move}, Facts{}, Facts{},
                           Facts{.family = Family::move}, Facts{.family = Family::move}, Facts{},
                           Facts{}, Facts{.family = Family::move}},
      FlowByReg({Flow::runs_on, Flow::loads_cs, Flow::loads_ss, Flow::runs_on,
                 Flow::runs_on, Flow::loads_cs, Flow::loads_ss, Flow::runs_on})),
  row(opcodes({0x8F}), modrm, one,  // POP r/m16
      []<uint8_t, int>() -> Handler { return pop_rm; },
      Facts{.family = Family::stack, .writes = Writes::operand}),
  row(range(0x90, 0x97), plain, one,  // NOP (90), XCHG AX, r16
      []<uint8_t op, int>() -> Handler {
        if constexpr (op == 0x90) return nop; else return xchg_ax_r16<op>;
      },
      Facts{.family = Family::move, .keeps_copies = true}),
  row(opcodes({0x98, 0x99}), plain, one,  // CBW, CWD
      []<uint8_t op, int>() -> Handler { return op == 0x98 ? cbw : cwd; },
      Facts{.family = Family::arith, .keeps_copies = true}),
  row(opcodes({0x9A}), plain, one,  // CALL far, direct
      []<uint8_t, int>() -> Handler { return call_far; },
      Facts{.family = Family::control, .writes = Writes::stack,
            .immediate = Immediate::far_pointer}, Flow::jumps),
  row(opcodes({0x9B}), plain, one,  // unimplemented (WAIT)
      []<uint8_t, int>() -> Handler { return unimplemented; }, Facts{}),
  row(opcodes({0x9C}), plain, one,  // PUSHF
      []<uint8_t, int>() -> Handler { return pushf; },
      Facts{.family = Family::stack, .keeps_copies = true, .writes = Writes::stack,
            .reads = flag_bit::all}),
  row(opcodes({0x9D}), plain, one,  // POPF
      []<uint8_t, int>() -> Handler { return popf; },
      Facts{.family = Family::stack, .keeps_copies = true, .writes_flags = flag_bit::all},
      Flow::may_set_if),
  row(opcodes({0x9E, 0x9F}), plain, one,  // SAHF, LAHF
      []<uint8_t op, int>() -> Handler { return op == 0x9E ? sahf : lahf; },
      [](uint8_t op) {
        constexpr uint16_t low = (flag_bit::result & 0xFF) | flag_bit::AF;
        constexpr auto f = Family::processor_control;
        return op == 0x9E ? Facts{.family = f, .keeps_copies = true, .writes_flags = low}
                          : Facts{.family = f, .keeps_copies = true, .reads = low};
      }),
  row(range(0xA0, 0xA3), plain, one,  // MOV between AL or AX and a direct address
      []<uint8_t op, int>() -> Handler { return mov_accumulator_direct<op>; },
      [](uint8_t op) {
        return Facts{.family = Family::move,
                     .writes = op >= 0xA2 ? Writes::operand : Writes::nothing,
                     .immediate = Immediate::word};
      }),
  row(range(0xA4, 0xA7), plain, one,  // MOVSB, MOVSW, CMPSB, CMPSW
      []<uint8_t op, int>() -> Handler { return op <= 0xA5 ? movs<op> : cmps<op>; },
      [](uint8_t op) {
        if (op <= 0xA5) {
          return Facts{.family = Family::string, .writes = Writes::string_destination,
                       .reads = flag_bit::DF};
        }
        return Facts{.family = Family::string, .reads = flag_bit::DF,
                     .writes_flags = flag_bit::result};
      }),
  row(opcodes({0xA8, 0xA9}), plain, one,  // TEST AL or AX, immediate
      []<uint8_t op, int>() -> Handler { return test_accumulator<op>; },
      Facts{.family = Family::arith, .keeps_copies = true, .writes_flags = flag_bit::result,
            .immediate = Immediate::width}),
  row(range(0xAA, 0xAF), plain, one,  // STOSB, STOSW, LODSB, LODSW, SCASB, SCASW
      []<uint8_t op, int>() -> Handler {
        return op <= 0xAB ? stos<op> : op <= 0xAD ? lods<op> : scas<op>;
      },
      [](uint8_t op) {
        if (op <= 0xAB) {
          return Facts{.family = Family::string, .keeps_copies = true,
                       .writes = Writes::string_destination, .reads = flag_bit::DF};
        }
        if (op <= 0xAD) {
          return Facts{.family = Family::string, .keeps_copies = true, .reads = flag_bit::DF};
        }
        return Facts{.family = Family::string, .reads = flag_bit::DF,
                     .writes_flags = flag_bit::result};
      }),
  row(range(0xB0, 0xB7), plain, one,  // MOV r8, imm8
      []<uint8_t op, int>() -> Handler { return mov_r8_imm<op>; },
      Facts{.family = Family::move, .keeps_copies = true, .immediate = Immediate::byte}),
  row(range(0xB8, 0xBF), plain, one,  // MOV r16, imm16
      []<uint8_t op, int>() -> Handler { return mov_r16_imm<op>; },
      Facts{.family = Family::move, .keeps_copies = true, .immediate = Immediate::word}),
  row(opcodes({0xC0, 0xC1}), group, per_form,  // shift and rotate group, count in a byte
      []<uint8_t op, int form>() -> Handler { return shift_group<op, form>; },
      row_facts::shift_group(Family::shift, false, Immediate::byte)),
  row(opcodes({0xC2, 0xC3}), plain, one,  // RET near, with and without an immediate
      []<uint8_t op, int>() -> Handler { return ret_near<op>; },
      [](uint8_t op) {
        return Facts{.family = Family::control,
                     .immediate = op == 0xC2 ? Immediate::word : Immediate::none};
      }, Flow::jumps),
  row(opcodes({0xC4, 0xC5}), modrm, one,  // LES, LDS
      []<uint8_t op, int>() -> Handler { return op == 0xC4 ? les : lds; },
      Facts{.family = Family::move, .forms = Forms::memory}),
  row(opcodes({0xC6, 0xC7}), modrm, per_form,  // MOV r/m, immediate
      []<uint8_t op, int form>() -> Handler { return mov_rm_imm<op, form>; },
      Facts{.family = Family::move, .keeps_copies = true, .writes = Writes::operand,
            .immediate = Immediate::width}),
  row(opcodes({0xC8, 0xC9}), plain, one,  // ENTER, LEAVE (ENTER of levels 0 and 1 translated)
      []<uint8_t op, int>() -> Handler { return op == 0xC8 ? enter : leave; },
      [](uint8_t op) {
        if (op == 0xC9) return Facts{.family = Family::stack};
        return Facts{.family = Family::stack, .writes = Writes::stack,
                     .immediate = Immediate::enter};
      }),
  row(opcodes({0xCA, 0xCB}), plain, one,  // RET far, with and without an immediate
      []<uint8_t op, int>() -> Handler { return ret_far<op>; },
      [](uint8_t op) {
        return Facts{.family = Family::control,
                     .immediate = op == 0xCA ? Immediate::word : Immediate::none};
      }, Flow::jumps),
  row(range(0xCC, 0xCE), plain, one,  // INT3, INT imm8, INTO
      []<uint8_t op, int>() -> Handler {
        constexpr Handler h[] = {int3, int_imm, into};
        return h[op - 0xCC];
      },
      [](uint8_t op) {
        if (op == 0xCE) return row_facts::interrupt_entry(Family::none);
        return row_facts::interrupt_entry(Family::control,
                                          op == 0xCD ? Immediate::byte : Immediate::none);
      }, Flow::interrupts),
  row(opcodes({0xCF}), plain, one,  // IRET
      []<uint8_t, int>() -> Handler { return iret; },
      Facts{.family = Family::control, .writes_flags = flag_bit::all},
      Flow::returns_from_interrupt),
  row(opcodes({0xD0, 0xD1}), group, per_form,  // shift and rotate group, count 1
      []<uint8_t op, int form>() -> Handler { return shift_group<op, form>; },
      row_facts::shift_group(Family::shift, true, Immediate::none)),
  row(opcodes({0xD2, 0xD3}), group, per_form,  // shift and rotate group, count CL
      []<uint8_t op, int form>() -> Handler { return shift_group<op, form>; },
      row_facts::shift_group(Family::shift, false, Immediate::none)),
  row(range(0xD4, 0xD6), plain, one,  // unimplemented (AAM, AAD, and D6h)
      []<uint8_t, int>() -> Handler { return unimplemented; }, Facts{}),
  row(opcodes({0xD7}), plain, one,  // XLAT
      []<uint8_t, int>() -> Handler { return xlat; }, Facts{.family = Family::move}),
  row(range(0xD8, 0xDF), modrm, one,  // ESC
      []<uint8_t, int>() -> Handler { return esc; }, Facts{}),
  row(range(0xE0, 0xE3), plain, one,  // LOOPNZ, LOOPZ, LOOP, JCXZ
      []<uint8_t op, int>() -> Handler {
        constexpr Handler h[] = {loopnz, loopz, loop, jcxz};
        return h[op - 0xE0];
      },
      [](uint8_t op) {
        return Facts{.family = Family::control, .keeps_copies = true,
                     .reads = op <= 0xE1 ? flag_bit::ZF : uint16_t{0},
                     .immediate = Immediate::byte};
      }, Flow::branches),
  row(range(0xE4, 0xE7), plain, one,  // IN and OUT, port in an immediate byte
      []<uint8_t op, int>() -> Handler { return op <= 0xE5 ? in_imm<op> : out_imm<op>; },
      Facts{.family = Family::ports, .immediate = Immediate::byte}),
  row(range(0xE8, 0xEB), plain, one,  // CALL near, JMP near, JMP far, JMP short
      []<uint8_t op, int>() -> Handler {
        constexpr Handler h[] = {call_near, jmp_near, jmp_far, jmp_short};
        return h[op - 0xE8];
      },
      [](uint8_t op) {
        constexpr Immediate immediate[] = {Immediate::word, Immediate::word,
                                           Immediate::far_pointer, Immediate::byte};
        return Facts{.family = Family::control, .keeps_copies = op == 0xE9 || op == 0xEB,
                     .writes = op == 0xE8 ? Writes::stack : Writes::nothing,
                     .immediate = immediate[op - 0xE8]};
      }, Flow::jumps),
  row(range(0xEC, 0xEF), plain, one,  // IN and OUT, port in DX
      []<uint8_t op, int>() -> Handler { return op <= 0xED ? in_dx<op> : out_dx<op>; },
      Facts{.family = Family::ports}),
  row(opcodes({0xF0, 0xF1}), plain, one,  // unimplemented (LOCK, and F1h)
      []<uint8_t, int>() -> Handler { return unimplemented; }, Facts{}),
  row(opcodes({0xF2, 0xF3}), Operands::repeat_prefix, one,  // REPNE and REP/REPE
      []<uint8_t, int>() -> Handler { return prefix; }, Facts{}),
  row(opcodes({0xF4}), plain, one,  // HLT
      []<uint8_t, int>() -> Handler { return hlt; }, Facts{}, Flow::halts),
  row(opcodes({0xF5}), plain, one,  // CMC
      []<uint8_t, int>() -> Handler { return cmc; },
      Facts{.family = Family::processor_control, .keeps_copies = true, .reads = flag_bit::CF,
            .writes_flags = flag_bit::CF}),
  row(opcodes({0xF6, 0xF7}), group, per_form,  // TEST, NOT, NEG, MUL, IMUL, DIV, IDIV
      []<uint8_t op, int form>() -> Handler { return group_f6_f7<op, form>; },
      // TEST, not provided, NOT, NEG, MUL, IMUL, DIV, IDIV: a divide error is an interrupt
      std::array<Facts, 8>{
          Facts{.family = Family::arith, .keeps_copies = true,
                .writes_flags = flag_bit::result, .immediate = Immediate::width},
          Facts{.immediate = Immediate::width},
          Facts{.family = Family::arith, .keeps_copies = true, .writes = Writes::operand},
          Facts{.family = Family::arith, .keeps_copies = true, .writes = Writes::operand,
                .writes_flags = flag_bit::result},
          Facts{.family = Family::muldiv, .keeps_copies = true,
                .writes_flags = flag_bit::CF | flag_bit::OF},
          Facts{.family = Family::muldiv, .keeps_copies = true,
                .writes_flags = flag_bit::CF | flag_bit::OF},
          row_facts::divide(), row_facts::divide()}),
  row(range(0xF8, 0xFA), plain, one,  // CLC, STC, CLI
      []<uint8_t op, int>() -> Handler {
        constexpr Handler h[] = {set_flag<&Machine::CF, 0>, set_flag<&Machine::CF, 1>,
                                 set_flag<&Machine::IF, 0>};
        return h[op - 0xF8];
      },
      [](uint8_t op) {
        return Facts{.family = Family::processor_control, .keeps_copies = true,
                     .writes_flags = op == 0xFA ? flag_bit::IF : flag_bit::CF};
      }),
  row(opcodes({0xFB}), plain, one,  // STI
      []<uint8_t, int>() -> Handler { return sti; }, Facts{.writes_flags = flag_bit::IF},
      Flow::may_set_if),
  row(opcodes({0xFC, 0xFD}), plain, one,  // CLD, STD
      []<uint8_t op, int>() -> Handler { return set_flag<&Machine::DF, op - 0xFC>; },
      Facts{.family = Family::processor_control, .keeps_copies = true,
            .writes_flags = flag_bit::DF}),
  row(opcodes({0xFE}), group, per_form,  // INC, DEC of r/m8
      []<uint8_t, int form>() -> Handler { return group_fe<form>; },
      std::array<Facts, 8>{
          Facts{.family = Family::arith, .keeps_copies = true, .writes = Writes::operand,
                .writes_flags = flag_bit::result & ~flag_bit::CF},
          Facts{.family = Family::arith, .keeps_copies = true, .writes = Writes::operand,
                .writes_flags = flag_bit::result & ~flag_bit::CF},
          Facts{}, Facts{}, Facts{}, Facts{}, Facts{}, Facts{}}),
  row(opcodes({0xFF}), group, per_byte,  // INC, DEC, CALL, JMP, PUSH of r/m16
      []<uint8_t, int form>() -> Handler { return group_ff<form>; },
      // INC, DEC, CALL near, CALL far, JMP near, JMP far, PUSH, and 7 not provided
      std::array<Facts, 8>{
          Facts{.family = Family::arith, .keeps_copies = true, .writes = Writes::operand,
                .writes_flags = flag_bit::result & ~flag_bit::CF},
          Facts{.family = Family::arith, .keeps_copies = true, .writes = Writes::operand,
                .writes_flags = flag_bit::result & ~flag_bit::CF},
          Facts{.family = Family::control, .writes = Writes::stack},
          Facts{.family = Family::control, .forms = Forms::memory, .writes = Writes::stack},
          Facts{.family = Family::control, .keeps_copies = true},
          Facts{.family = Family::control, .forms = Forms::memory},
          Facts{.family = Family::stack, .writes = Writes::stack}, Facts{}},
      FlowByReg({Flow::runs_on, Flow::runs_on, Flow::jumps, Flow::jumps,
                 Flow::jumps, Flow::jumps, Flow::runs_on, Flow::runs_on})));
// clang-format on

inline constexpr size_t opcode_row_count = std::tuple_size_v<decltype(opcode_map)>;

// What the rows say of each opcode, gathered once: its row, what follows it and its copies.
struct OpcodeTraits {
  size_t row = opcode_row_count;
  unsigned rows_holding = 0;  // 1 for every opcode: each is on exactly one line of the map
  Operands operands = Operands::plain;
  Copies copies = Copies::one;
  std::array<Flow, 8> flow{};  // for each value of the reg field
};

// Both, as the rows give them; kept in two tables, so that the dispatch's table of small
// records is not spread by the translator's.
struct GatheredRows {
  std::array<OpcodeTraits, 256> traits{};
  std::array<std::array<Facts, 8>, 256> facts{};  // for each value of the reg field
};

inline constexpr GatheredRows gathered_rows = [] {
  GatheredRows g{};
  [&]<size_t... R>(std::index_sequence<R...>) {
    auto gather = [&](size_t r, const auto& line) {
      for (unsigned op = 0; op < 256; ++op) {
        if (!line.set.has(static_cast<uint8_t>(op))) continue;
        OpcodeTraits& t = g.traits[op];
        t.row = r;
        ++t.rows_holding;
        t.operands = line.operands;
        if (t.operands == Operands::alu_row) {
          t.operands = (op & 7) < 4 ? Operands::modrm : Operands::plain;
        }
        t.copies = line.copies;
        t.flow = line.flow.of;
        g.facts[op] = line.facts.of(static_cast<uint8_t>(op));
        if (line.operands == Operands::alu_row) {
          // Only the first two forms write their r/m operand; the last two have an immediate.
          for (Facts& f : g.facts[op]) {
            if ((op & 7) >= 2) f.writes = Writes::nothing;
            if ((op & 7) >= 4) f.immediate = Immediate::width;
          }
        }
      }
    };
    (gather(R, std::get<R>(opcode_map)), ...);
  }
  (std::make_index_sequence<opcode_row_count>{});
  return g;
}();

inline constexpr std::array<OpcodeTraits, 256> opcode_traits = gathered_rows.traits;
inline constexpr std::array<std::array<Facts, 8>, 256> opcode_facts = gathered_rows.facts;

constexpr bool every_opcode_on_one_row() {
  for (const OpcodeTraits& t : opcode_traits) {
    if (t.rows_holding != 1) return false;
  }
  return true;
}
static_assert(every_opcode_on_one_row());

// What the rows say of the translator, checked: an opcode without a ModRM byte has one set of
// Facts whatever byte follows it; only an opcode with one can leave its register forms to the
// interpreter; an instruction after which the run loop must look at the machine (HLT, a load
// of SS or CS) is never translated. One that may set IF (POPF) is translated by an emitter that
// leaves the run where the interpreter's chained step ends the chain (step_end()): when IF is
// 1 after it while a request waits.
constexpr bool translator_columns_are_consistent() {
  for (unsigned op = 0; op < 256; ++op) {
    const OpcodeTraits& t = opcode_traits[op];
    bool has_modrm = t.operands == Operands::modrm || t.operands == Operands::group;
    for (unsigned reg = 0; reg < 8; ++reg) {
      const Facts& f = opcode_facts[op][reg];
      if (!has_modrm) {
        const Facts& first = opcode_facts[op][0];
        if (f.family != first.family || f.writes != first.writes || f.reads != first.reads ||
            f.writes_flags != first.writes_flags || f.immediate != first.immediate ||
            f.keeps_copies != first.keeps_copies || f.forms != Forms::all) {
          return false;
        }
      }
      if (f.family == Family::none) {
        if (f.keeps_copies) return false;
        continue;
      }
      switch (t.flow[reg]) {
        case Flow::halts:
        case Flow::loads_ss:
        case Flow::loads_cs:
        case Flow::faults: return false;
        default: break;
      }
      if (t.operands == Operands::segment_prefix || t.operands == Operands::repeat_prefix) {
        return false;
      }
    }
  }
  return true;
}
static_assert(translator_columns_are_consistent());

// What follows the opcode byte, for this one opcode of its row.
constexpr Operands operands_of(uint8_t op) { return opcode_traits[op].operands; }

// Whether the opcode is a prefix byte of the instruction after it: a segment override, whose
// segment register is bits 3 and 4 of the byte, or a repeat prefix.
constexpr bool is_segment_prefix(uint8_t op) { return operands_of(op) == Operands::segment_prefix; }
constexpr bool is_repeat_prefix(uint8_t op) { return operands_of(op) == Operands::repeat_prefix; }
constexpr bool is_prefix(uint8_t op) { return is_segment_prefix(op) || is_repeat_prefix(op); }
constexpr unsigned override_segment(uint8_t op) { return (op >> 3) & 3; }

// Whether the reg field of the opcode's ModRM byte selects the operation (a group opcode).
constexpr bool reg_selects_operation(uint8_t op) { return operands_of(op) == Operands::group; }

// The opcodes whose handlers are compiled for each form of their ModRM byte.
constexpr bool has_forms(uint8_t op) {
  return operands_of(op) != Operands::plain && opcode_traits[op].copies != Copies::one;
}

// The group opcodes compiled for every value of their ModRM byte.
constexpr bool has_copy_per_byte(uint8_t op) {
  return operands_of(op) == Operands::group && opcode_traits[op].copies == Copies::per_byte;
}

// How control leaves the instruction with this opcode (after any prefixes) and this next byte
// (the ModRM byte of a group).
constexpr Flow flow_of(uint8_t op, uint8_t next = 0) {
  return opcode_traits[op].flow[(next >> 3) & 7];
}

// What the translator and the run loop know of the instruction with this opcode (after any
// prefixes) and this next byte (the ModRM byte of a group).
constexpr const Facts& facts_of(uint8_t op, uint8_t next = 0) {
  return opcode_facts[op][(next >> 3) & 7];
}

// Whether a family translates the instruction with this opcode and ModRM byte (after a repeat
// prefix, only where family_translates_repeated() says so; ENTER of a nesting level above 1
// is left to the interpreter by its emitter).
constexpr bool family_translates(uint8_t op, uint8_t next) {
  const Facts& f = facts_of(op, next);
  return f.family != Family::none && (f.forms == Forms::all || (next >> 6) != 3);
}

// Whether a family translates the instruction after a repeat prefix too: the string family
// takes every instruction it translates repeated as well; a repeat prefix leaves any other
// instruction to the interpreter.
constexpr bool family_translates_repeated(uint8_t op, uint8_t next) {
  return family_translates(op, next) && facts_of(op, next).family == Family::string;
}

// The bytes of the instruction's immediate (an address or a far pointer included).
constexpr unsigned immediate_bytes(uint8_t op, uint8_t next) {
  switch (facts_of(op, next).immediate) {
    case Immediate::none: return 0;
    case Immediate::byte: return 1;
    case Immediate::word: return 2;
    case Immediate::width: return (op & 1) + 1;
    case Immediate::far_pointer: return 4;
    case Immediate::enter: return 3;
  }
  return 0;
}

// How a chained step of the opcode ends (cpu/chain.h). The step is the opcode's, whatever
// its reg field: none of these is a group.
constexpr StepEnd step_end(uint8_t op) {
  switch (flow_of(op)) {
    case Flow::halts: return StepEnd::halt;
    case Flow::may_set_if:
    case Flow::returns_from_interrupt: return StepEnd::may_enable_interrupts;
    default: return StepEnd::plain;
  }
}

// Whether the instruction transfers control, to an address it names or computes: never,
// always, or when its condition holds (it is then two bytes long, and runs on past them when
// the condition fails). An interrupt is not counted: it never arrives at 0000:00nn, where a
// vector is a native one, whose service runs in place and comes back past the instruction.
enum class Transfers : uint8_t { never, always, when_taken };
constexpr Transfers transfers_control(uint8_t op, uint8_t next) {
  switch (flow_of(op, next)) {
    case Flow::jumps:
    case Flow::returns_from_interrupt: return Transfers::always;
    case Flow::branches: return Transfers::when_taken;
    default: return Transfers::never;
  }
}

// Whether a straight run of code ends with this instruction, for a tier that runs such runs
// whole: control may go elsewhere (a transfer, an interrupt, HLT, a load of CS), or the run
// loop must see the boundary after it (IF may be set, or SS is loaded and holds a request off
// for one more instruction). BOUND and the divisions do not end one: they raise an interrupt
// only when a check fails, and a tier must notice that as it runs them.
constexpr bool ends_straight_run(uint8_t op, uint8_t next) {
  Flow f = flow_of(op, next);
  return f != Flow::runs_on && f != Flow::faults;
}

// Whether a tier that runs straight runs whole may run the instruction inside one by calling
// the interpreter for it, the run going on after it: the instruction runs on, raises an
// interrupt only as it runs (BOUND, the divisions, INTO, INT: the tier sees where ip went), or
// may set IF (STI, POPF: the tier leaves the run when a request then waits). Not HLT, nor a load
// of SS or CS, after which the run loop must see the boundary, nor a transfer of control.
constexpr bool runs_within_run(uint8_t op, uint8_t next) {
  switch (flow_of(op, next)) {
    case Flow::runs_on:
    case Flow::faults:
    case Flow::interrupts:
    case Flow::may_set_if: return true;
    default: return false;
  }
}

// Whether the interrupt the instruction raises returns to the instruction itself, prefixes
// included, so that it runs again (BOUND): after prefixes it needs the address of the first.
constexpr bool reruns_after_interrupt(uint8_t op) { return flow_of(op) == Flow::faults; }

// The handler of opcode I, compiled for ModRM form F (generic_form for the table of
// execute_instruction, which decodes the byte as it runs).
template <uint8_t I, int F = generic_form>
constexpr Handler handler_of() {
  return std::get<opcode_traits[I].row>(opcode_map).bind.template operator()<I, F>();
}

}  // namespace tty86
