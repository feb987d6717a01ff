// The instruction handlers of every family, as the dispatch table names them.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/flags.h"
#include "machine/machine.h"

namespace tty86 {

// Segment-override and repeat prefixes: collected in a loop, then the instruction runs.
void prefix(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);
// Opcodes the processor does not provide.
void unimplemented(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);

// Arithmetic and logic.
template <AluOp op>
void alu_forms(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);  // 00h-3Dh rows
void alu_immediate_group(Machine& m, uint8_t, SegReg* segment_override);      // 80h, 81h, 83h
void test_rm_reg(Machine& m, uint8_t, SegReg* segment_override);              // 84h, 85h
void test_accumulator(Machine& m, uint8_t, SegReg*);                          // A8h, A9h
void inc_r16(Machine& m, uint8_t, SegReg*);                                   // 40h-47h
void dec_r16(Machine& m, uint8_t, SegReg*);                                   // 48h-4Fh
void cbw(Machine& m, uint8_t, SegReg*);
void cwd(Machine& m, uint8_t, SegReg*);

// Operations of the group opcodes on an operand already decoded, ip already advanced.
template <class T>
void inc_dec(Machine& m, const Operand& op, bool decrement);
template <class T>
void not_neg(Machine& m, const Operand& op, bool negate);
template <class T>
void test_immediate(Machine& m, const Operand& op, T imm);
template <class T>
void mul_div(Machine& m, const Operand& op, unsigned reg_field);

// Shifts and rotates: D0h-D3h, C0h, C1h.
void shift_group(Machine& m, uint8_t, SegReg* segment_override);

// Groups F6h/F7h, FEh, FFh: decode the operand, then select by the reg field.
void group_f6_f7(Machine& m, uint8_t, SegReg* segment_override);
void group_fe(Machine& m, uint8_t, SegReg* segment_override);
void group_ff(Machine& m, uint8_t, SegReg* segment_override);

// Data movement.
void mov_rm_reg(Machine& m, uint8_t, SegReg* segment_override);              // 88h-8Bh
void mov_rm_sreg(Machine& m, uint8_t, SegReg* segment_override);             // 8Ch
void lea(Machine& m, uint8_t, SegReg* segment_override);                     // 8Dh
void mov_sreg_rm(Machine& m, uint8_t, SegReg* segment_override);             // 8Eh
void xchg_rm_reg(Machine& m, uint8_t, SegReg* segment_override);             // 86h, 87h
void xchg_ax_r16(Machine& m, uint8_t, SegReg*);                              // 91h-97h
void mov_accumulator_direct(Machine& m, uint8_t, SegReg* segment_override);  // A0h-A3h
void mov_r8_imm(Machine& m, uint8_t, SegReg*);                               // B0h-B7h
void mov_r16_imm(Machine& m, uint8_t, SegReg*);                              // B8h-BFh
void les(Machine& m, uint8_t, SegReg* segment_override);                     // C4h
void lds(Machine& m, uint8_t, SegReg* segment_override);                     // C5h
void mov_rm_imm(Machine& m, uint8_t, SegReg* segment_override);              // C6h, C7h
void xlat(Machine& m, uint8_t, SegReg* segment_override);                    // D7h
void in_imm(Machine& m, uint8_t, SegReg*);                                   // E4h, E5h
void out_imm(Machine& m, uint8_t, SegReg*);                                  // E6h, E7h
void in_dx(Machine& m, uint8_t, SegReg*);                                    // ECh, EDh
void out_dx(Machine& m, uint8_t, SegReg*);                                   // EEh, EFh

// Stack.
void push_sreg(Machine& m, uint8_t, SegReg*);                // 06h, 0Eh, 16h, 1Eh
void pop_sreg(Machine& m, uint8_t, SegReg*);                 // 07h, 17h, 1Fh
void push_r16(Machine& m, uint8_t, SegReg*);                 // 50h-57h
void pop_r16(Machine& m, uint8_t, SegReg*);                  // 58h-5Fh
void pop_rm(Machine& m, uint8_t, SegReg* segment_override);  // 8Fh
void pushf(Machine& m, uint8_t, SegReg*);
void popf(Machine& m, uint8_t, SegReg*);
void enter(Machine& m, uint8_t, SegReg*);
void leave(Machine& m, uint8_t, SegReg*);
void push_operand(Machine& m, const Operand& op);  // FFh /6

// Flag instructions and processor control.
template <uint8_t Machine::*flag, uint8_t value>
void set_flag(Machine& m, uint8_t, SegReg*) {  // CLC STC CLI STI CLD STD
  m.ip = static_cast<uint16_t>(m.ip + 1);
  m.*flag = value;
}
void cmc(Machine& m, uint8_t, SegReg*);
void sahf(Machine& m, uint8_t, SegReg*);
void lahf(Machine& m, uint8_t, SegReg*);
void nop(Machine& m, uint8_t, SegReg*);
void hlt(Machine& m, uint8_t, SegReg*);
void esc(Machine& m, uint8_t, SegReg* segment_override);  // D8h-DFh

// Control transfer.
template <unsigned cc>
void jcc(Machine& m, uint8_t, SegReg*);  // 70h-7Fh: condition cc = opcode - 70h
void loopnz(Machine& m, uint8_t, SegReg*);
void loopz(Machine& m, uint8_t, SegReg*);
void loop(Machine& m, uint8_t, SegReg*);
void jcxz(Machine& m, uint8_t, SegReg*);
void jmp_short(Machine& m, uint8_t, SegReg*);
void jmp_near(Machine& m, uint8_t, SegReg*);
void jmp_far(Machine& m, uint8_t, SegReg*);
void call_near(Machine& m, uint8_t, SegReg*);
void call_far(Machine& m, uint8_t, SegReg*);
void ret_near(Machine& m, uint8_t, SegReg*);  // C2h, C3h
void ret_far(Machine& m, uint8_t, SegReg*);   // CAh, CBh
void int3(Machine& m, uint8_t, SegReg*);
void int_imm(Machine& m, uint8_t, SegReg*);
void into(Machine& m, uint8_t, SegReg*);
void iret(Machine& m, uint8_t, SegReg*);
// FFh /2-/5 on an operand already decoded, ip already advanced.
void call_indirect(Machine& m, const Operand& op);
void call_far_indirect(Machine& m, const Operand& op);
void jmp_indirect(Machine& m, const Operand& op);
void jmp_far_indirect(Machine& m, const Operand& op);

// String instructions, singly or repeated.
void movs(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);  // A4h, A5h
void cmps(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);  // A6h, A7h
void stos(Machine& m, uint8_t repeat_prefix, SegReg*);                   // AAh, ABh
void lods(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);  // ACh, ADh
void scas(Machine& m, uint8_t repeat_prefix, SegReg*);                   // AEh, AFh

// Ends the run with "%04x:%04x %02x%02x%02x not implemented" for the instruction whose opcode
// is at CS:opcode_ip (group opcodes call it after decoding, with ip already advanced).
[[noreturn]] void unimplemented_opcode(Machine& m, uint16_t opcode_ip);

}  // namespace tty86
