#include <array>
#include <utility>

#include "cpu/cpu.h"
#include "cpu/handlers.h"
#include "cpu/operands.h"
#include "host/host.h"

namespace tty86 {

// The one place that maps an opcode to its handler, in the order of the opcode map.
constexpr std::array<Handler, 256> dispatch_table = {
    /* 00 */ alu_forms<AluOp::Add>,
    /* 01 */ alu_forms<AluOp::Add>,
    /* 02 */ alu_forms<AluOp::Add>,
    /* 03 */ alu_forms<AluOp::Add>,
    /* 04 */ alu_forms<AluOp::Add>,
    /* 05 */ alu_forms<AluOp::Add>,
    /* 06 */ push_sreg,
    /* 07 */ pop_sreg,
    /* 08 */ alu_forms<AluOp::Or>,
    /* 09 */ alu_forms<AluOp::Or>,
    /* 0A */ alu_forms<AluOp::Or>,
    /* 0B */ alu_forms<AluOp::Or>,
    /* 0C */ alu_forms<AluOp::Or>,
    /* 0D */ alu_forms<AluOp::Or>,
    /* 0E */ push_sreg,
    /* 0F */ unimplemented,
    /* 10 */ alu_forms<AluOp::Adc>,
    /* 11 */ alu_forms<AluOp::Adc>,
    /* 12 */ alu_forms<AluOp::Adc>,
    /* 13 */ alu_forms<AluOp::Adc>,
    /* 14 */ alu_forms<AluOp::Adc>,
    /* 15 */ alu_forms<AluOp::Adc>,
    /* 16 */ push_sreg,
    /* 17 */ pop_sreg,
    /* 18 */ alu_forms<AluOp::Sbb>,
    /* 19 */ alu_forms<AluOp::Sbb>,
    /* 1A */ alu_forms<AluOp::Sbb>,
    /* 1B */ alu_forms<AluOp::Sbb>,
    /* 1C */ alu_forms<AluOp::Sbb>,
    /* 1D */ alu_forms<AluOp::Sbb>,
    /* 1E */ push_sreg,
    /* 1F */ pop_sreg,
    /* 20 */ alu_forms<AluOp::And>,
    /* 21 */ alu_forms<AluOp::And>,
    /* 22 */ alu_forms<AluOp::And>,
    /* 23 */ alu_forms<AluOp::And>,
    /* 24 */ alu_forms<AluOp::And>,
    /* 25 */ alu_forms<AluOp::And>,
    /* 26 */ prefix,
    /* 27 */ unimplemented,
    /* 28 */ alu_forms<AluOp::Sub>,
    /* 29 */ alu_forms<AluOp::Sub>,
    /* 2A */ alu_forms<AluOp::Sub>,
    /* 2B */ alu_forms<AluOp::Sub>,
    /* 2C */ alu_forms<AluOp::Sub>,
    /* 2D */ alu_forms<AluOp::Sub>,
    /* 2E */ prefix,
    /* 2F */ unimplemented,
    /* 30 */ alu_forms<AluOp::Xor>,
    /* 31 */ alu_forms<AluOp::Xor>,
    /* 32 */ alu_forms<AluOp::Xor>,
    /* 33 */ alu_forms<AluOp::Xor>,
    /* 34 */ alu_forms<AluOp::Xor>,
    /* 35 */ alu_forms<AluOp::Xor>,
    /* 36 */ prefix,
    /* 37 */ unimplemented,
    /* 38 */ alu_forms<AluOp::Cmp>,
    /* 39 */ alu_forms<AluOp::Cmp>,
    /* 3A */ alu_forms<AluOp::Cmp>,
    /* 3B */ alu_forms<AluOp::Cmp>,
    /* 3C */ alu_forms<AluOp::Cmp>,
    /* 3D */ alu_forms<AluOp::Cmp>,
    /* 3E */ prefix,
    /* 3F */ unimplemented,
    /* 40 */ inc_r16,
    /* 41 */ inc_r16,
    /* 42 */ inc_r16,
    /* 43 */ inc_r16,
    /* 44 */ inc_r16,
    /* 45 */ inc_r16,
    /* 46 */ inc_r16,
    /* 47 */ inc_r16,
    /* 48 */ dec_r16,
    /* 49 */ dec_r16,
    /* 4A */ dec_r16,
    /* 4B */ dec_r16,
    /* 4C */ dec_r16,
    /* 4D */ dec_r16,
    /* 4E */ dec_r16,
    /* 4F */ dec_r16,
    /* 50 */ push_r16,
    /* 51 */ push_r16,
    /* 52 */ push_r16,
    /* 53 */ push_r16,
    /* 54 */ push_r16,
    /* 55 */ push_r16,
    /* 56 */ push_r16,
    /* 57 */ push_r16,
    /* 58 */ pop_r16,
    /* 59 */ pop_r16,
    /* 5A */ pop_r16,
    /* 5B */ pop_r16,
    /* 5C */ pop_r16,
    /* 5D */ pop_r16,
    /* 5E */ pop_r16,
    /* 5F */ pop_r16,
    /* 60 */ unimplemented,
    /* 61 */ unimplemented,
    /* 62 */ unimplemented,
    /* 63 */ unimplemented,
    /* 64 */ unimplemented,
    /* 65 */ unimplemented,
    /* 66 */ unimplemented,
    /* 67 */ unimplemented,
    /* 68 */ unimplemented,
    /* 69 */ unimplemented,
    /* 6A */ unimplemented,
    /* 6B */ unimplemented,
    /* 6C */ unimplemented,
    /* 6D */ unimplemented,
    /* 6E */ unimplemented,
    /* 6F */ unimplemented,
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
    /* 80 */ alu_immediate_group,
    /* 81 */ alu_immediate_group,
    /* 82 */ unimplemented,
    /* 83 */ alu_immediate_group,
    /* 84 */ test_rm_reg,
    /* 85 */ test_rm_reg,
    /* 86 */ xchg_rm_reg,
    /* 87 */ xchg_rm_reg,
    /* 88 */ mov_rm_reg,
    /* 89 */ mov_rm_reg,
    /* 8A */ mov_rm_reg,
    /* 8B */ mov_rm_reg,
    /* 8C */ mov_rm_sreg,
    /* 8D */ lea,
    /* 8E */ mov_sreg_rm,
    /* 8F */ pop_rm,
    /* 90 */ nop,
    /* 91 */ xchg_ax_r16,
    /* 92 */ xchg_ax_r16,
    /* 93 */ xchg_ax_r16,
    /* 94 */ xchg_ax_r16,
    /* 95 */ xchg_ax_r16,
    /* 96 */ xchg_ax_r16,
    /* 97 */ xchg_ax_r16,
    /* 98 */ cbw,
    /* 99 */ cwd,
    /* 9A */ call_far,
    /* 9B */ unimplemented,
    /* 9C */ pushf,
    /* 9D */ popf,
    /* 9E */ sahf,
    /* 9F */ lahf,
    /* A0 */ mov_accumulator_direct,
    /* A1 */ mov_accumulator_direct,
    /* A2 */ mov_accumulator_direct,
    /* A3 */ mov_accumulator_direct,
    /* A4 */ movs,
    /* A5 */ movs,
    /* A6 */ cmps,
    /* A7 */ cmps,
    /* A8 */ test_accumulator,
    /* A9 */ test_accumulator,
    /* AA */ stos,
    /* AB */ stos,
    /* AC */ lods,
    /* AD */ lods,
    /* AE */ scas,
    /* AF */ scas,
    /* B0 */ mov_r8_imm,
    /* B1 */ mov_r8_imm,
    /* B2 */ mov_r8_imm,
    /* B3 */ mov_r8_imm,
    /* B4 */ mov_r8_imm,
    /* B5 */ mov_r8_imm,
    /* B6 */ mov_r8_imm,
    /* B7 */ mov_r8_imm,
    /* B8 */ mov_r16_imm,
    /* B9 */ mov_r16_imm,
    /* BA */ mov_r16_imm,
    /* BB */ mov_r16_imm,
    /* BC */ mov_r16_imm,
    /* BD */ mov_r16_imm,
    /* BE */ mov_r16_imm,
    /* BF */ mov_r16_imm,
    /* C0 */ shift_group,
    /* C1 */ shift_group,
    /* C2 */ ret_near,
    /* C3 */ ret_near,
    /* C4 */ les,
    /* C5 */ lds,
    /* C6 */ mov_rm_imm,
    /* C7 */ mov_rm_imm,
    /* C8 */ enter,
    /* C9 */ leave,
    /* CA */ ret_far,
    /* CB */ ret_far,
    /* CC */ int3,
    /* CD */ int_imm,
    /* CE */ into,
    /* CF */ iret,
    /* D0 */ shift_group,
    /* D1 */ shift_group,
    /* D2 */ shift_group,
    /* D3 */ shift_group,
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
    /* E4 */ in_imm,
    /* E5 */ in_imm,
    /* E6 */ out_imm,
    /* E7 */ out_imm,
    /* E8 */ call_near,
    /* E9 */ jmp_near,
    /* EA */ jmp_far,
    /* EB */ jmp_short,
    /* EC */ in_dx,
    /* ED */ in_dx,
    /* EE */ out_dx,
    /* EF */ out_dx,
    /* F0 */ unimplemented,
    /* F1 */ unimplemented,
    /* F2 */ prefix,
    /* F3 */ prefix,
    /* F4 */ hlt,
    /* F5 */ cmc,
    /* F6 */ group_f6_f7,
    /* F7 */ group_f6_f7,
    /* F8 */ set_flag<&Machine::CF, 0>,
    /* F9 */ set_flag<&Machine::CF, 1>,
    /* FA */ set_flag<&Machine::IF, 0>,
    /* FB */ set_flag<&Machine::IF, 1>,
    /* FC */ set_flag<&Machine::DF, 0>,
    /* FD */ set_flag<&Machine::DF, 1>,
    /* FE */ group_fe,
    /* FF */ group_ff,
};

namespace {

inline bool at_stop(const Machine& m) { return m.ip == 0 && m.seg[CS].selector == 0; }

Handler const* chained_table();

// The handler of opcode I, then the stop test and the next instruction as a tail call.
template <size_t I>
void chained(Machine& m, uint8_t, SegReg*) {
  dispatch_table[I](m, 0, nullptr);
  if (--m.chain_left == 0 || at_stop(m)) return;
  chained_table()[m.seg[CS].base[m.ip]](m, 0, nullptr);
}

template <size_t... I>
constexpr std::array<Handler, 256> make_chained(std::index_sequence<I...>) {
  return {&chained<I>...};
}

constexpr std::array<Handler, 256> chained_handlers = make_chained(std::make_index_sequence<256>{});

Handler const* chained_table() { return chained_handlers.data(); }

}  // namespace

uint32_t execute_chain(Machine& m, uint32_t steps) {
  m.chain_left = steps;
  chained_handlers[m.seg[CS].base[m.ip]](m, 0, nullptr);
  return steps - m.chain_left;
}

// A prefix belongs to the instruction that follows it: the last segment override and the last
// repeat byte win. They are gathered in a loop so that any run of them costs no host stack. A
// segment holding nothing but prefixes never reaches an instruction; after one whole segment's
// worth the step ends where it began, so the guest spins as in a jump to itself, and the run
// loop still delivers ticks between such steps.
void prefix(Machine& m, uint8_t repeat_prefix, SegReg* segment_override) {
  for (uint32_t seen = 0; seen < 0x10000; ++seen) {
    uint8_t opcode = code_byte(m, 0);
    switch (opcode) {
      case 0x26: segment_override = &m.seg[ES]; break;
      case 0x2E: segment_override = &m.seg[CS]; break;
      case 0x36: segment_override = &m.seg[SS]; break;
      case 0x3E: segment_override = &m.seg[DS]; break;
      case 0xF2:
      case 0xF3: repeat_prefix = opcode; break;
      default: dispatch_table[opcode](m, repeat_prefix, segment_override); return;
    }
    advance_ip(m, 1);
  }
}

void unimplemented(Machine& m, uint8_t, SegReg*) { unimplemented_opcode(m, m.ip); }

void unimplemented_opcode(Machine& m, uint16_t opcode_ip) {
  const uint8_t* c = m.seg[CS].base + opcode_ip;
  fail(*m.host, "%04x:%04x %02x%02x%02x not implemented\n", m.seg[CS].selector, opcode_ip, c[0],
       c[1], c[2]);
}

}  // namespace tty86
