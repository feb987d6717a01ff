#include <array>
#include <span>
#include <utility>

#include "cpu/arith.h"
#include "cpu/chain.h"
#include "cpu/control.h"
#include "cpu/cpu.h"
#include "cpu/forms.h"
#include "cpu/groups.h"
#include "cpu/handlers.h"
#include "cpu/move.h"
#include "cpu/muldiv.h"
#include "cpu/operands.h"
#include "cpu/ports.h"
#include "cpu/processor_control.h"
#include "cpu/shift.h"
#include "cpu/stack.h"
#include "cpu/string.h"
#include "host/host.h"

namespace tty86 {

// The one place that maps an opcode to its handler, in the order of the opcode map.
constexpr std::array<Handler, 256> dispatch_table = {
    /* 00 */ alu_row<0x00>,
    /* 01 */ alu_row<0x01>,
    /* 02 */ alu_row<0x02>,
    /* 03 */ alu_row<0x03>,
    /* 04 */ alu_row<0x04>,
    /* 05 */ alu_row<0x05>,
    /* 06 */ push_sreg<0x06>,
    /* 07 */ pop_sreg<0x07>,
    /* 08 */ alu_row<0x08>,
    /* 09 */ alu_row<0x09>,
    /* 0A */ alu_row<0x0A>,
    /* 0B */ alu_row<0x0B>,
    /* 0C */ alu_row<0x0C>,
    /* 0D */ alu_row<0x0D>,
    /* 0E */ push_sreg<0x0E>,
    /* 0F */ unimplemented,
    /* 10 */ alu_row<0x10>,
    /* 11 */ alu_row<0x11>,
    /* 12 */ alu_row<0x12>,
    /* 13 */ alu_row<0x13>,
    /* 14 */ alu_row<0x14>,
    /* 15 */ alu_row<0x15>,
    /* 16 */ push_sreg<0x16>,
    /* 17 */ pop_sreg<0x17>,
    /* 18 */ alu_row<0x18>,
    /* 19 */ alu_row<0x19>,
    /* 1A */ alu_row<0x1A>,
    /* 1B */ alu_row<0x1B>,
    /* 1C */ alu_row<0x1C>,
    /* 1D */ alu_row<0x1D>,
    /* 1E */ push_sreg<0x1E>,
    /* 1F */ pop_sreg<0x1F>,
    /* 20 */ alu_row<0x20>,
    /* 21 */ alu_row<0x21>,
    /* 22 */ alu_row<0x22>,
    /* 23 */ alu_row<0x23>,
    /* 24 */ alu_row<0x24>,
    /* 25 */ alu_row<0x25>,
    /* 26 */ prefix,
    /* 27 */ unimplemented,
    /* 28 */ alu_row<0x28>,
    /* 29 */ alu_row<0x29>,
    /* 2A */ alu_row<0x2A>,
    /* 2B */ alu_row<0x2B>,
    /* 2C */ alu_row<0x2C>,
    /* 2D */ alu_row<0x2D>,
    /* 2E */ prefix,
    /* 2F */ unimplemented,
    /* 30 */ alu_row<0x30>,
    /* 31 */ alu_row<0x31>,
    /* 32 */ alu_row<0x32>,
    /* 33 */ alu_row<0x33>,
    /* 34 */ alu_row<0x34>,
    /* 35 */ alu_row<0x35>,
    /* 36 */ prefix,
    /* 37 */ unimplemented,
    /* 38 */ alu_row<0x38>,
    /* 39 */ alu_row<0x39>,
    /* 3A */ alu_row<0x3A>,
    /* 3B */ alu_row<0x3B>,
    /* 3C */ alu_row<0x3C>,
    /* 3D */ alu_row<0x3D>,
    /* 3E */ prefix,
    /* 3F */ unimplemented,
    /* 40 */ inc_r16<0x40>,
    /* 41 */ inc_r16<0x41>,
    /* 42 */ inc_r16<0x42>,
    /* 43 */ inc_r16<0x43>,
    /* 44 */ inc_r16<0x44>,
    /* 45 */ inc_r16<0x45>,
    /* 46 */ inc_r16<0x46>,
    /* 47 */ inc_r16<0x47>,
    /* 48 */ dec_r16<0x48>,
    /* 49 */ dec_r16<0x49>,
    /* 4A */ dec_r16<0x4A>,
    /* 4B */ dec_r16<0x4B>,
    /* 4C */ dec_r16<0x4C>,
    /* 4D */ dec_r16<0x4D>,
    /* 4E */ dec_r16<0x4E>,
    /* 4F */ dec_r16<0x4F>,
    /* 50 */ push_r16<0x50>,
    /* 51 */ push_r16<0x51>,
    /* 52 */ push_r16<0x52>,
    /* 53 */ push_r16<0x53>,
    /* 54 */ push_r16<0x54>,
    /* 55 */ push_r16<0x55>,
    /* 56 */ push_r16<0x56>,
    /* 57 */ push_r16<0x57>,
    /* 58 */ pop_r16<0x58>,
    /* 59 */ pop_r16<0x59>,
    /* 5A */ pop_r16<0x5A>,
    /* 5B */ pop_r16<0x5B>,
    /* 5C */ pop_r16<0x5C>,
    /* 5D */ pop_r16<0x5D>,
    /* 5E */ pop_r16<0x5E>,
    /* 5F */ pop_r16<0x5F>,
    /* 60 */ pusha,
    /* 61 */ popa,
    /* 62 */ bound,
    /* 63 */ unimplemented,
    /* 64 */ unimplemented,
    /* 65 */ unimplemented,
    /* 66 */ unimplemented,
    /* 67 */ unimplemented,
    /* 68 */ push_imm<0x68>,
    /* 69 */ imul_imm<0x69>,
    /* 6A */ push_imm<0x6A>,
    /* 6B */ imul_imm<0x6B>,
    /* 6C */ ins<0x6C>,
    /* 6D */ ins<0x6D>,
    /* 6E */ outs<0x6E>,
    /* 6F */ outs<0x6F>,
    /* 70 */ jcc<0>,
    /* 71 */ jcc<1>,
    /* 72 */ jcc<2>,
    /* 73 */ jcc<3>,
    /* 74 */ jcc<4>,
    /* 75 */ jcc<5>,
    /* 76 */ jcc<6>,
    /* 77 */ jcc<7>,
    /* 78 */ jcc<8>,
    /* 79 */ jcc<9>,
    /* 7A */ jcc<10>,
    /* 7B */ jcc<11>,
    /* 7C */ jcc<12>,
    /* 7D */ jcc<13>,
    /* 7E */ jcc<14>,
    /* 7F */ jcc<15>,
    /* 80 */ alu_immediate_group<0x80>,
    /* 81 */ alu_immediate_group<0x81>,
    /* 82 */ unimplemented,
    /* 83 */ alu_immediate_group<0x83>,
    /* 84 */ test_rm_reg<0x84>,
    /* 85 */ test_rm_reg<0x85>,
    /* 86 */ xchg_rm_reg<0x86>,
    /* 87 */ xchg_rm_reg<0x87>,
    /* 88 */ mov_rm_reg<0x88>,
    /* 89 */ mov_rm_reg<0x89>,
    /* 8A */ mov_rm_reg<0x8A>,
    /* 8B */ mov_rm_reg<0x8B>,
    /* 8C */ mov_rm_sreg,
    /* 8D */ lea<>,
    /* 8E */ mov_sreg_rm,
    /* 8F */ pop_rm,
    /* 90 */ nop,
    /* 91 */ xchg_ax_r16<0x91>,
    /* 92 */ xchg_ax_r16<0x92>,
    /* 93 */ xchg_ax_r16<0x93>,
    /* 94 */ xchg_ax_r16<0x94>,
    /* 95 */ xchg_ax_r16<0x95>,
    /* 96 */ xchg_ax_r16<0x96>,
    /* 97 */ xchg_ax_r16<0x97>,
    /* 98 */ cbw,
    /* 99 */ cwd,
    /* 9A */ call_far,
    /* 9B */ unimplemented,
    /* 9C */ pushf,
    /* 9D */ popf,
    /* 9E */ sahf,
    /* 9F */ lahf,
    /* A0 */ mov_accumulator_direct<0xA0>,
    /* A1 */ mov_accumulator_direct<0xA1>,
    /* A2 */ mov_accumulator_direct<0xA2>,
    /* A3 */ mov_accumulator_direct<0xA3>,
    /* A4 */ movs<0xA4>,
    /* A5 */ movs<0xA5>,
    /* A6 */ cmps<0xA6>,
    /* A7 */ cmps<0xA7>,
    /* A8 */ test_accumulator<0xA8>,
    /* A9 */ test_accumulator<0xA9>,
    /* AA */ stos<0xAA>,
    /* AB */ stos<0xAB>,
    /* AC */ lods<0xAC>,
    /* AD */ lods<0xAD>,
    /* AE */ scas<0xAE>,
    /* AF */ scas<0xAF>,
    /* B0 */ mov_r8_imm<0xB0>,
    /* B1 */ mov_r8_imm<0xB1>,
    /* B2 */ mov_r8_imm<0xB2>,
    /* B3 */ mov_r8_imm<0xB3>,
    /* B4 */ mov_r8_imm<0xB4>,
    /* B5 */ mov_r8_imm<0xB5>,
    /* B6 */ mov_r8_imm<0xB6>,
    /* B7 */ mov_r8_imm<0xB7>,
    /* B8 */ mov_r16_imm<0xB8>,
    /* B9 */ mov_r16_imm<0xB9>,
    /* BA */ mov_r16_imm<0xBA>,
    /* BB */ mov_r16_imm<0xBB>,
    /* BC */ mov_r16_imm<0xBC>,
    /* BD */ mov_r16_imm<0xBD>,
    /* BE */ mov_r16_imm<0xBE>,
    /* BF */ mov_r16_imm<0xBF>,
    /* C0 */ shift_group<0xC0>,
    /* C1 */ shift_group<0xC1>,
    /* C2 */ ret_near<0xC2>,
    /* C3 */ ret_near<0xC3>,
    /* C4 */ les,
    /* C5 */ lds,
    /* C6 */ mov_rm_imm<0xC6>,
    /* C7 */ mov_rm_imm<0xC7>,
    /* C8 */ enter,
    /* C9 */ leave,
    /* CA */ ret_far<0xCA>,
    /* CB */ ret_far<0xCB>,
    /* CC */ int3,
    /* CD */ int_imm,
    /* CE */ into,
    /* CF */ iret,
    /* D0 */ shift_group<0xD0>,
    /* D1 */ shift_group<0xD1>,
    /* D2 */ shift_group<0xD2>,
    /* D3 */ shift_group<0xD3>,
    /* D4 */ unimplemented,
    /* D5 */ unimplemented,
    /* D6 */ unimplemented,
    /* D7 */ xlat,
    /* D8 */ esc,
    /* D9 */ esc,
    /* DA */ esc,
    /* DB */ esc,
    /* DC */ esc,
    /* DD */ esc,
    /* DE */ esc,
    /* DF */ esc,
    /* E0 */ loopnz,
    /* E1 */ loopz,
    /* E2 */ loop,
    /* E3 */ jcxz,
    /* E4 */ in_imm<0xE4>,
    /* E5 */ in_imm<0xE5>,
    /* E6 */ out_imm<0xE6>,
    /* E7 */ out_imm<0xE7>,
    /* E8 */ call_near,
    /* E9 */ jmp_near,
    /* EA */ jmp_far,
    /* EB */ jmp_short,
    /* EC */ in_dx<0xEC>,
    /* ED */ in_dx<0xED>,
    /* EE */ out_dx<0xEE>,
    /* EF */ out_dx<0xEF>,
    /* F0 */ unimplemented,
    /* F1 */ unimplemented,
    /* F2 */ prefix,
    /* F3 */ prefix,
    /* F4 */ hlt,
    /* F5 */ cmc,
    /* F6 */ group_f6_f7<0xF6>,
    /* F7 */ group_f6_f7<0xF7>,
    /* F8 */ set_flag<&Machine::CF, 0>,
    /* F9 */ set_flag<&Machine::CF, 1>,
    /* FA */ set_flag<&Machine::IF, 0>,
    /* FB */ set_flag<&Machine::IF, 1>,
    /* FC */ set_flag<&Machine::DF, 0>,
    /* FD */ set_flag<&Machine::DF, 1>,
    /* FE */ group_fe<>,
    /* FF */ group_ff<>,
};

namespace {

// The generic form of every opcode with forms is the table's own handler.
template <size_t... I>
constexpr bool forms_agree_with_table(std::index_sequence<I...>) {
  auto agrees = []<uint8_t op>() {
    if constexpr (has_forms(op)) {
      return handler_for_form<op, generic_form>() == dispatch_table[op];
    } else {
      return true;
    }
  };
  return (agrees.template operator()<I>() && ...);
}
static_assert(forms_agree_with_table(std::make_index_sequence<256>{}));

// The step of an opcode without forms: its handler from the table.
template <uint8_t I>
uint32_t chained_plain(Machine& m, uint32_t ip, uint32_t left) {
  return chained_step<dispatch_table[I]>(m, ip, left);
}

template <size_t... I>
constexpr std::array<ChainStep, 256> make_plain_steps(std::index_sequence<I...>) {
  return {&chained_plain<I>...};
}

constexpr std::array<ChainStep, 256> plain_steps =
    make_plain_steps(std::make_index_sequence<256>{});

std::array<std::span<const FormRow>, 7> families() {
  return {add_or_adc_sbb_forms, and_sub_xor_cmp_forms, immediate_forms, move_forms,
          shift_forms,          multiply_forms,        group_forms};
}

// The two-byte table holds 65536 pointers but only a few thousand different ones; it is filled
// from the rows when the program starts rather than stored whole in the executable, where
// each entry would be one more relocation for the loader to apply at every start.
std::array<ChainStep, 65536> build_chained_steps() {
  std::array<ChainStep, 65536> table{};
  for (unsigned opcode = 0; opcode < 256; ++opcode) {
    for (unsigned next = 0; next < 256; ++next) table[opcode | next << 8] = plain_steps[opcode];
  }
  for (std::span<const FormRow> family : families()) {
    for (const FormRow& row : family) {
      for (unsigned modrm = 0; modrm < 256; ++modrm) {
        table[row.opcode | modrm << 8] =
            row.forms[form_index(row.opcode, static_cast<uint8_t>(modrm))].step;
      }
    }
  }
  return table;
}

std::array<const FormRow*, 256> build_form_row_of() {
  std::array<const FormRow*, 256> rows{};
  for (std::span<const FormRow> family : families()) {
    for (const FormRow& row : family) rows[row.opcode] = &row;
  }
  return rows;
}

}  // namespace

const std::array<const FormRow*, 256> form_row_of = build_form_row_of();
const std::array<ChainStep, 65536> chained_steps = build_chained_steps();

uint32_t execute_chain(Machine& m, uint32_t steps) {
  return steps - chained_steps[code_word(m, 0)](m, m.ip, steps);
}

// A prefix belongs to the instruction that follows it: the last segment override and the last
// repeat byte win. They are gathered in a loop so that any run of them costs no host stack. A
// segment holding nothing but prefixes never reaches an instruction; after one whole segment's
// worth the step ends where it began, so the guest spins as in a jump to itself, and the run
// loop still delivers ticks between such steps.
void prefix(Machine& m, uint8_t repeat_prefix, SegReg* segment_override) {
  const uint16_t start_ip = m.ip;
  for (uint32_t seen = 0; seen < 0x10000; ++seen) {
    uint8_t opcode = code_byte(m, 0);
    switch (opcode) {
      case 0x26: segment_override = &m.seg[ES]; break;
      case 0x2E: segment_override = &m.seg[CS]; break;
      case 0x36: segment_override = &m.seg[SS]; break;
      case 0x3E: segment_override = &m.seg[DS]; break;
      case 0xF2:
      case 0xF3: repeat_prefix = opcode; break;
      case 0x62: bound_at(m, segment_override, start_ip); return;
      default: {
        // The instruction runs in the copy of its handler for its ModRM form, where it has one.
        const FormRow* row = form_row_of[opcode];
        Handler h = row != nullptr ? row->forms[form_index(opcode, code_byte(m, 1))].handler
                                   : dispatch_table[opcode];
        h(m, repeat_prefix, segment_override);
        return;
      }
    }
    advance_ip(m, 1);
  }
}

bool instruction_provided(uint8_t opcode, uint8_t next) {
  return dispatch_table[opcode] != unimplemented &&
         group_operation_provided(opcode, (next >> 3) & 7);
}

void unimplemented(Machine& m, uint8_t, SegReg*) { unimplemented_opcode(m, m.ip); }

void unimplemented_opcode(Machine& m, uint16_t opcode_ip) {
  const uint8_t* c = m.seg[CS].base + opcode_ip;
  fail(*m.host, "%04x:%04x %02x%02x%02x not implemented\n", m.seg[CS].selector, opcode_ip, c[0],
       c[1], c[2]);
}

}  // namespace tty86
