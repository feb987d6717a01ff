// Data movement in host code: MOV in all its forms, LEA, XCHG, LES, LDS and XLAT. None of them
// changes a flag, and none of the host instructions written for them does.
#include "jit/emitter.h"

namespace tty86::jit {

namespace {

void mov_rm_reg(Emitter& e, Decoded& d) {
  bool is_word = d.opcode & 1;
  Emitter::Place rm = e.rm_place();
  Xbyak::Reg a = Emitter::acc(is_word);
  if (d.opcode & 2) {
    if (is_word && e.has_copy(d.reg)) {
      // Straight into the copy, written whole.
      e.load_place(Emitter::copy32(d.reg), rm, true);
      e.copy_valid[d.reg] = e.copy_dirty[d.reg] = true;
      return;
    }
    if (!is_word && rm.memory && d.reg < 4 && e.has_copy(d.reg)) {
      // Into the copy's low byte from memory: to_register() takes that way without rcx.
      e.to_register(
          d.reg, false, [&](const Xbyak::Operand& dest) { e.mov(dest, e.byte[rm.at]); }, true);
      return;
    }
    e.load_place(a, rm, is_word);
    if (is_word) {
      e.set16(d.reg, e.eax);
    } else {
      e.to_register(
          d.reg, false, [&](const Xbyak::Operand& dest) { e.mov(dest, a); }, true);
    }
    return;
  }
  if (!rm.memory && is_word && e.has_copy(d.rm)) {
    e.load_reg(Emitter::copy32(d.rm), d.reg, true);
    e.copy_valid[d.rm] = e.copy_dirty[d.rm] = true;
    return;
  }
  if (rm.memory) {
    e.mov(e.at_place(rm, is_word), e.source_reg(d.reg, is_word, a));
    e.check_place(rm, is_word);
    return;
  }
  e.load_reg(a, d.reg, is_word);
  if (is_word) {
    e.set16(d.rm, e.eax);
    return;
  }
  e.to_place(
      rm, is_word, [&](const Xbyak::Operand& dest) { e.mov(dest, a); }, true);
  e.check_place(rm, is_word);
}

// XCHG r/m, reg: the register gets the r/m value, then r/m the register's, as the
// interpreter writes them (the same register twice comes out unchanged). Through eax and edx,
// a memory operand's address in r9 (the host's XCHG with memory would lock the bus), keeping
// the copies.
void xchg_rm_reg(Emitter& e, Decoded& d) {
  bool is_word = d.opcode & 1;
  Emitter::Place rm = e.rm_place();
  if (rm.memory) {
    e.lea(e.r9, e.ptr[rm.at]);
    rm.at = RegExp(e.r9);
  }
  e.load_reg(Emitter::acc(is_word), d.reg, is_word);
  if (rm.memory) {
    e.movzx(e.edx, e.at_place(rm, is_word));
    e.mov(e.at_place(rm, is_word), Emitter::acc(is_word));
  } else {
    e.load_reg(is_word ? Xbyak::Reg(e.dx) : Xbyak::Reg(e.dl), d.rm, is_word);
  }
  // eax = the register's old value, edx = the r/m operand's.
  if (is_word) {
    e.set16(d.reg, e.edx);
    if (!rm.memory) e.set16(d.rm, e.eax);
  } else {
    e.to_register(
        d.reg, false, [&](const Xbyak::Operand& dest) { e.mov(dest, e.dl); }, true);
    if (!rm.memory) {
      e.to_register(
          d.rm, false, [&](const Xbyak::Operand& dest) { e.mov(dest, e.al); }, true);
    }
  }
  e.check_place(rm, is_word);
}

// LES, LDS: both words are read before either is written.
void load_far_pointer(Emitter& e, Decoded& d, unsigned s) {
  Emitter::Place rm = e.rm_place();
  e.lea(e.rsi, e.ptr[rm.at]);
  e.movzx(e.edi, e.word[e.rsi]);
  e.movzx(e.esi, e.word[e.rsi + 2]);
  e.mov(e.reg16(d.reg), e.di);
  e.load_segment_from(s, e.rsi);
}

}  // namespace

Emitted emit_move(Emitter& e, Decoded& d) {
  uint8_t op = d.opcode;
  if (op >= 0x88 && op <= 0x8B) {
    mov_rm_reg(e, d);
    return Emitted::goes_on;
  }
  if (op >= 0xB0 && op <= 0xB7) {
    uint32_t imm = d.byte_at(d.operands_end);
    e.to_register(
        op & 7, false, [&](const Xbyak::Operand& dest) { e.mov(dest, imm); }, true);
    return Emitted::goes_on;
  }
  if (op >= 0xB8 && op <= 0xBF) {
    e.set16_to(op & 7, d.word_at(d.operands_end));
    return Emitted::goes_on;
  }
  if (op >= 0x91 && op <= 0x97) {
    e.load16(e.eax, AX);
    e.load16(e.edx, op & 7);
    e.set16(AX, e.edx);
    e.set16(op & 7, e.eax);
    return Emitted::goes_on;
  }
  switch (op) {
    case 0x90: return Emitted::goes_on;
    case 0x86:
    case 0x87: xchg_rm_reg(e, d); return Emitted::goes_on;
    case 0x8C: {
      Emitter::Place rm = e.rm_place();
      e.mov(e.ax, e.seg_selector(d.reg & 3));
      e.mov(e.at_place(rm, true), e.ax);
      e.check_place(rm, true);
      return Emitted::goes_on;
    }
    case 0x8D: {
      // Memory forms only: LEA of a register form is the interpreter's (its row says so).
      if (d.rm == 6 && d.mod == 0) {
        e.mov(e.ecx, static_cast<uint16_t>(d.displacement));
        e.set16(d.reg, e.ecx);
        return Emitted::goes_on;
      }
      RegExp sum = e.offset_sum();
      if (e.has_copy(d.reg)) {
        e.lea(Emitter::copy32(d.reg), e.ptr[sum]);
        e.movzx(Emitter::copy32(d.reg), Emitter::copy16(d.reg));
        e.copy_valid[d.reg] = e.copy_dirty[d.reg] = true;
        return Emitted::goes_on;
      }
      e.lea(e.ecx, e.ptr[sum]);
      e.movzx(e.ecx, e.cx);
      e.set16(d.reg, e.ecx);
      return Emitted::goes_on;
    }
    case 0x8E: {
      // ES and DS only: MOV CS jumps and MOV SS holds interrupts off, and their row leaves
      // both to the interpreter.
      unsigned s = d.reg & 3;
      Emitter::Place rm = e.rm_place();
      e.movzx(e.esi, e.at_place(rm, true));
      e.load_segment_from(s, e.rsi);
      return Emitted::goes_on;
    }
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3: {
      bool is_word = op & 1;
      e.mov(e.rdx, e.seg_base(e.segment_or(DS)));
      RegExp at = e.rdx + d.word_at(d.operands_end);
      Xbyak::Reg a = Emitter::acc(is_word);
      Address mem = is_word ? e.word[at] : e.byte[at];
      if (op & 2) {
        e.mov(a, e.reg_of(AX, is_word));
        e.mov(mem, a);
        e.check_store(at, is_word ? 2 : 1);
      } else {
        e.mov(a, mem);
        e.to_register(
            AX, is_word, [&](const Xbyak::Operand& dest) { e.mov(dest, a); }, true);
      }
      return Emitted::goes_on;
    }
    case 0xC4:
    case 0xC5:  // memory forms only
      load_far_pointer(e, d, op == 0xC4 ? ES : DS);
      return Emitted::goes_on;
    case 0xC6:
    case 0xC7: {
      bool is_word = op & 1;
      uint16_t imm = is_word ? d.word_at(d.operands_end) : d.byte_at(d.operands_end);
      Emitter::Place rm = e.rm_place();
      uint32_t value = Emitter::plain_immediate(imm, is_word);
      e.to_place(
          rm, is_word, [&](const Xbyak::Operand& dest) { e.mov(dest, value); }, true);
      e.check_place(rm, is_word);
      return Emitted::goes_on;
    }
    case 0xD7: {  // XLAT: AL = [BX + AL]
      e.movzx(e.ecx, e.reg8(AL));
      e.movzx(e.eax, e.reg16(BX));
      e.lea(e.ecx, e.ptr[e.rcx + e.rax]);
      e.movzx(e.ecx, e.cx);
      e.mov(e.rdx, e.seg_base(e.segment_or(DS)));
      e.mov(e.al, e.byte[e.rdx + e.rcx]);
      e.to_register(
          AL, false, [&](const Xbyak::Operand& dest) { e.mov(dest, e.al); }, true);
      return Emitted::goes_on;
    }
    default: return Emitted::none;
  }
}

}  // namespace tty86::jit
