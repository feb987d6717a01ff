// The instruction handlers of every family, as the dispatch table names them. The families
// are headers so that the one translation unit of the dispatch sees, and inlines, them all.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/flags.h"
#include "machine/machine.h"

namespace tty86 {

// Segment-override and repeat prefixes: collected in a loop, then the instruction runs.
void prefix(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);
// A segment override (ES, CS, SS, DS by s) straight before the instruction, without the loop.
template <unsigned s>
void segment_override(Machine& m, uint8_t repeat_prefix, SegReg*);
// Opcodes the processor does not provide.
void unimplemented(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);

// Arithmetic and logic.
template <uint8_t opcode, int form = generic_form>
void alu_row(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);  // 00h-3Dh
template <uint8_t opcode, int form = generic_form>
void alu_immediate_group(Machine& m, uint8_t, SegReg* segment_override);  // 80h, 81h, 83h
template <uint8_t opcode, int form = generic_form>
void test_rm_reg(Machine& m, uint8_t, SegReg* segment_override);  // 84h, 85h
template <uint8_t opcode>
void test_accumulator(Machine& m, uint8_t, SegReg*);  // A8h, A9h
template <uint8_t opcode>
void inc_r16(Machine& m, uint8_t, SegReg*);  // 40h-47h
template <uint8_t opcode>
void dec_r16(Machine& m, uint8_t, SegReg*);  // 48h-4Fh
inline void cbw(Machine& m, uint8_t, SegReg*);
inline void cwd(Machine& m, uint8_t, SegReg*);

// Operations of the group opcodes on an operand already decoded (at its host address), ip
// already advanced.
template <class T>
void inc_dec(Machine& m, uint8_t* at, bool decrement);
template <class T>
void not_neg(Machine& m, uint8_t* at, bool negate);
template <class T>
void test_immediate(Machine& m, const uint8_t* at, T imm);
template <class T>
void mul_div(Machine& m, const uint8_t* at, unsigned reg_field);
template <uint8_t opcode, int form = generic_form>
void imul_imm(Machine& m, uint8_t, SegReg* segment_override);  // 69h, 6Bh

// Shifts and rotates: D0h-D3h, C0h, C1h.
template <uint8_t opcode, int form = generic_form>
void shift_group(Machine& m, uint8_t, SegReg* segment_override);

// Groups F6h/F7h, FEh, FFh: decode the operand, then select by the reg field.
template <uint8_t opcode, int form = generic_form>
void group_f6_f7(Machine& m, uint8_t, SegReg* segment_override);
template <int form = generic_form>
void group_fe(Machine& m, uint8_t, SegReg* segment_override);
template <int form = generic_form>
void group_ff(Machine& m, uint8_t, SegReg* segment_override);

// Data movement.
template <uint8_t opcode, int form = generic_form>
void mov_rm_reg(Machine& m, uint8_t, SegReg* segment_override);          // 88h-8Bh
inline void mov_rm_sreg(Machine& m, uint8_t, SegReg* segment_override);  // 8Ch
template <int form = generic_form>
void lea(Machine& m, uint8_t, SegReg* segment_override);                 // 8Dh
inline void mov_sreg_rm(Machine& m, uint8_t, SegReg* segment_override);  // 8Eh
template <uint8_t opcode, int form = generic_form>
void xchg_rm_reg(Machine& m, uint8_t, SegReg* segment_override);  // 86h, 87h
template <uint8_t opcode>
void xchg_ax_r16(Machine& m, uint8_t, SegReg*);  // 91h-97h
template <uint8_t opcode>
void mov_accumulator_direct(Machine& m, uint8_t, SegReg* segment_override);  // A0h-A3h
template <uint8_t opcode>
void mov_r8_imm(Machine& m, uint8_t, SegReg*);  // B0h-B7h
template <uint8_t opcode>
void mov_r16_imm(Machine& m, uint8_t, SegReg*);                  // B8h-BFh
inline void les(Machine& m, uint8_t, SegReg* segment_override);  // C4h
inline void lds(Machine& m, uint8_t, SegReg* segment_override);  // C5h
template <uint8_t opcode, int form = generic_form>
void mov_rm_imm(Machine& m, uint8_t, SegReg* segment_override);   // C6h, C7h
inline void xlat(Machine& m, uint8_t, SegReg* segment_override);  // D7h
template <uint8_t opcode>
void in_imm(Machine& m, uint8_t, SegReg*);  // E4h, E5h
template <uint8_t opcode>
void out_imm(Machine& m, uint8_t, SegReg*);  // E6h, E7h
template <uint8_t opcode>
void in_dx(Machine& m, uint8_t, SegReg*);  // ECh, EDh
template <uint8_t opcode>
void out_dx(Machine& m, uint8_t, SegReg*);  // EEh, EFh

// Stack.
template <uint8_t opcode>
void push_sreg(Machine& m, uint8_t, SegReg*);  // 06h, 0Eh, 16h, 1Eh
template <uint8_t opcode>
void pop_sreg(Machine& m, uint8_t, SegReg*);  // 07h, 17h, 1Fh
template <uint8_t opcode>
void push_r16(Machine& m, uint8_t, SegReg*);  // 50h-57h
template <uint8_t opcode>
void pop_r16(Machine& m, uint8_t, SegReg*);                         // 58h-5Fh
inline void pop_rm(Machine& m, uint8_t, SegReg* segment_override);  // 8Fh
inline void pusha(Machine& m, uint8_t, SegReg*);                    // 60h
inline void popa(Machine& m, uint8_t, SegReg*);                     // 61h
template <uint8_t opcode>
void push_imm(Machine& m, uint8_t, SegReg*);  // 68h, 6Ah
inline void pushf(Machine& m, uint8_t, SegReg*);
inline void popf(Machine& m, uint8_t, SegReg*);
inline void enter(Machine& m, uint8_t, SegReg*);
inline void leave(Machine& m, uint8_t, SegReg*);
inline void push_operand(Machine& m, const Operand& op);  // FFh /6

// Flag instructions and processor control.
template <uint8_t Machine::*flag, uint8_t value>
void set_flag(Machine& m, uint8_t, SegReg*) {  // CLC STC CLI CLD STD
  m.ip = static_cast<uint16_t>(m.ip + 1);
  m.*flag = value;
}
inline void cmc(Machine& m, uint8_t, SegReg*);
inline void sahf(Machine& m, uint8_t, SegReg*);
inline void lahf(Machine& m, uint8_t, SegReg*);
inline void nop(Machine& m, uint8_t, SegReg*);
inline void hlt(Machine& m, uint8_t, SegReg*);
inline void sti(Machine& m, uint8_t, SegReg*);
inline void esc(Machine& m, uint8_t, SegReg* segment_override);  // D8h-DFh

// Control transfer.
template <unsigned cc>
void jcc(Machine& m, uint8_t, SegReg*);  // 70h-7Fh: condition cc = opcode - 70h
inline void loopnz(Machine& m, uint8_t, SegReg*);
inline void loopz(Machine& m, uint8_t, SegReg*);
inline void loop(Machine& m, uint8_t, SegReg*);
inline void jcxz(Machine& m, uint8_t, SegReg*);
inline void jmp_short(Machine& m, uint8_t, SegReg*);
inline void jmp_near(Machine& m, uint8_t, SegReg*);
inline void jmp_far(Machine& m, uint8_t, SegReg*);
inline void call_near(Machine& m, uint8_t, SegReg*);
inline void call_far(Machine& m, uint8_t, SegReg*);
template <uint8_t opcode>
void ret_near(Machine& m, uint8_t, SegReg*);  // C2h, C3h
template <uint8_t opcode>
void ret_far(Machine& m, uint8_t, SegReg*);  // CAh, CBh
inline void int3(Machine& m, uint8_t, SegReg*);
inline void int_imm(Machine& m, uint8_t, SegReg*);
inline void into(Machine& m, uint8_t, SegReg*);
inline void bound(Machine& m, uint8_t, SegReg* segment_override);  // 62h
// BOUND after prefixes: start_ip is the offset of the first prefix, where interrupt 5 returns.
inline void bound_at(Machine& m, SegReg* segment_override, uint16_t start_ip);
inline void iret(Machine& m, uint8_t, SegReg*);
// FFh /2-/5 on an operand already decoded, ip already advanced.
inline void call_indirect(Machine& m, const Operand& op);
inline void call_far_indirect(Machine& m, const Operand& op);
inline void jmp_indirect(Machine& m, const Operand& op);
inline void jmp_far_indirect(Machine& m, const Operand& op);

// String instructions, singly or repeated.
template <uint8_t opcode>
void movs(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);  // A4h, A5h
template <uint8_t opcode>
void cmps(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);  // A6h, A7h
template <uint8_t opcode>
void stos(Machine& m, uint8_t repeat_prefix, SegReg*);  // AAh, ABh
template <uint8_t opcode>
void lods(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);  // ACh, ADh
template <uint8_t opcode>
void scas(Machine& m, uint8_t repeat_prefix, SegReg*);  // AEh, AFh
template <uint8_t opcode>
void ins(Machine& m, uint8_t repeat_prefix, SegReg*);  // 6Ch, 6Dh
template <uint8_t opcode>
void outs(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);  // 6Eh, 6Fh

// Ends the run with "%04x:%04x %02x%02x%02x not implemented" for the instruction whose opcode
// is at CS:opcode_ip (group opcodes call it after decoding, with ip already advanced).
[[noreturn]] void unimplemented_opcode(Machine& m, uint16_t opcode_ip);

}  // namespace tty86
