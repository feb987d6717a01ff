// Stack instructions in host code: PUSH and POP of registers, segment registers (not POP SS,
// which holds interrupts off), memory and immediates, PUSHF and POPF, ENTER of levels 0 and 1,
// and LEAVE.
#include "jit/emitter.h"

namespace tty86::jit {

Emitted emit_stack(Emitter& e, Decoded& d) {
  uint8_t op = d.opcode;
  if (op >= 0x50 && op <= 0x57) {
    // The register is read before SP moves: PUSH SP pushes SP as it was. Its copy is pushed
    // as it stands; else its word goes through r9, which push16() leaves alone.
    unsigned r = op & 7;
    if (e.has_copy(r)) {
      e.ensure_copy(r);
      e.push16(Emitter::copy16(r));
    } else {
      e.mov(e.r9w, e.reg16(r));
      e.push16(e.r9w);
    }
    return Emitted::goes_on;
  }
  if (op >= 0x58 && op <= 0x5F) {
    // Stored after SP has moved: POP SP leaves SP equal to the word.
    unsigned r = op & 7;
    if (e.has_copy(r)) {
      e.pop16(Emitter::copy32(r));
      e.copy_valid[r] = e.copy_dirty[r] = true;
    } else {
      e.pop16(e.r9d);
      e.mov(e.reg16(r), e.r9w);
    }
    return Emitted::goes_on;
  }
  switch (op) {
    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E:
      e.mov(e.si, e.seg_selector((op >> 3) & 3));
      e.push16(e.si);
      return Emitted::goes_on;
    case 0x07:
    case 0x1F:
      e.pop16(e.esi);
      e.load_segment_from((op >> 3) & 3, e.rsi);
      return Emitted::goes_on;
    case 0x68:
      e.mov(e.si, Emitter::plain_immediate(d.word_at(d.operands_end), true));
      e.push16(e.si);
      return Emitted::goes_on;
    case 0x6A:
      e.mov(e.si, Emitter::plain_immediate(
                      static_cast<uint16_t>(static_cast<int8_t>(d.byte_at(d.operands_end))), true));
      e.push16(e.si);
      return Emitted::goes_on;
    case 0x8F: {
      // The destination's address is computed before the pop.
      Emitter::Place rm = e.rm_place();
      if (rm.memory) e.lea(e.rsi, e.ptr[rm.at]);
      e.pop16(e.edi);
      if (!rm.memory) {
        e.mov(e.reg16(d.rm), e.di);
        return Emitted::goes_on;
      }
      e.mov(e.word[e.rsi], e.di);
      e.check_store(e.rsi, 2);
      return Emitted::goes_on;
    }
    case 0xFF: {  // PUSH r/m16: the operand is read before SP moves
      Emitter::Place rm = e.rm_place();
      e.mov(e.si, e.at_place(rm, true));
      e.push16(e.si);
      return Emitted::goes_on;
    }
    case 0xC8: {  // ENTER of nesting level 0 or 1
      uint16_t size = d.word_at(d.operands_end);
      uint8_t level = d.byte_at(d.operands_end + 2);
      if (level > 1) return Emitted::none;
      // The pushes are only noted: the run may leave only once the whole frame is made.
      e.written_none();
      e.mov(e.si, e.reg16(BP));
      e.push16(e.si, true);
      e.movzx(e.edi, e.reg16(SP));  // the frame
      if (level == 1) e.push16(e.di, true);
      e.mov(e.reg16(BP), e.di);
      e.movzx(e.eax, e.reg16(SP));
      e.lea(e.eax, e.ptr[e.rax - size]);
      e.mov(e.reg16(SP), e.ax);
      e.check_noted();
      return Emitted::goes_on;
    }
    case 0x9C:  // PUSHF: the flags as pack_flags() builds them
      e.flags_to_memory();
      pack_flags_into_eax(e);
      e.push16(e.ax);
      return Emitted::goes_on;
    case 0x9D: {
      // POPF sets every flag, IF and TF included (TF only as stored: it never traps). Where IF
      // is then 1 while a request waits, the run ends after it and the run loop takes the
      // request at this boundary, as a chain of interpreted steps ends there.
      e.pop16(e.r9d);
      unpack_flags_from_r9(e);
      e.flags_stored();
      Xbyak::Label goes_on;
      e.movzx(e.eax, e.flag(offsetof(Machine, IF)));
      e.and_(e.al, e.flag(offsetof(Machine, request_waiting)));
      e.jz(goes_on, Xbyak::CodeGenerator::T_NEAR);
      e.set_ip(d.next_ip());
      if (uint32_t{e.run_cs} * 16 + d.next_ip() < 32) e.mark_arrival();
      e.refund_rest_of_run();
      e.exit_back();
      e.L(goes_on);
      return Emitted::goes_on;
    }
    case 0xC9:  // LEAVE
      e.mov(e.ax, e.reg16(BP));
      e.mov(e.reg16(SP), e.ax);
      e.pop16(e.esi);
      e.mov(e.reg16(BP), e.si);
      return Emitted::goes_on;
    default: return Emitted::none;
  }
}

}  // namespace tty86::jit
