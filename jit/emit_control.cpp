// Control transfer in host code: conditional jumps, loops, near and far jumps, calls and
// returns, INT and IRET. Each ends its translated run, but a conditional jump in its middle,
// which leaves it only where taken; the run's exits leave ip (and CS) where the guest goes
// next. INTO, BOUND and the rest stay with the interpreter.
#include "jit/emitter.h"

namespace tty86::jit {

namespace {

// The host's conditions are numbered as the guest's 70h-7Fh are.
void jump_if(Emitter& e, unsigned cc, const Xbyak::Label& to) {
  using T = Xbyak::CodeGenerator::LabelType;
  constexpr T near = T::T_NEAR;
  switch (cc) {
    case 0x0: e.jo(to, near); break;
    case 0x1: e.jno(to, near); break;
    case 0x2: e.jb(to, near); break;
    case 0x3: e.jnb(to, near); break;
    case 0x4: e.jz(to, near); break;
    case 0x5: e.jnz(to, near); break;
    case 0x6: e.jbe(to, near); break;
    case 0x7: e.ja(to, near); break;
    case 0x8: e.js(to, near); break;
    case 0x9: e.jns(to, near); break;
    case 0xA: e.jp(to, near); break;
    case 0xB: e.jnp(to, near); break;
    case 0xC: e.jl(to, near); break;
    case 0xD: e.jge(to, near); break;
    case 0xE: e.jle(to, near); break;
    default: e.jg(to, near); break;
  }
}

// Two ways out: to `taken` when the host code before jumped to the label, else on.
void two_exits(Emitter& e, Decoded& d, Xbyak::Label& taken, uint16_t target) {
  e.exit_to(d.next_ip());
  e.L(taken);
  e.jump_to(target);
}

// CX - 1 into CX, and into ecx for JECXZ.
void decrement_cx(Emitter& e) {
  e.load16(e.ecx, CX);
  e.lea(e.ecx, e.ptr[e.rcx - 1]);
  e.movzx(e.ecx, e.cx);
  e.set16(CX, e.ecx);
}

Emitted loop_family(Emitter& e, Decoded& d) {
  uint16_t target = e.relative_target(static_cast<int8_t>(d.byte_at(d.operands_end)));
  Xbyak::Label taken, not_taken;
  if (d.opcode == 0xE3) {  // JCXZ
    e.load16(e.ecx, CX);
    e.jecxz(taken);
    e.jmp(not_taken, Xbyak::CodeGenerator::T_NEAR);
  } else if (d.opcode == 0xE2) {
    // LOOP: both ways leave with the flags saved, so they are saved first (or held in AX,
    // where the loop's next turn overwrites them) and the host's flags test CX. A 16-bit SUB
    // keeps a copy's upper half 0.
    e.hold_flags();
    if (e.has_copy(CX)) {
      e.ensure_copy(CX);
      e.sub(Emitter::copy16(CX), 1);
      e.copy_dirty[CX] = true;
    } else {
      e.sub(e.reg16(CX), 1);
    }
    // Taken (the way a loop goes on) first, without a jump.
    e.jz(not_taken, Xbyak::CodeGenerator::T_NEAR);
    Emitter::State at_test = e.state();
    e.jump_to(target);
    e.restore(at_test);
    e.L(not_taken);
    e.exit_to(d.next_ip());
    return Emitted::ends_run;
  } else {
    e.flags_to_host();
    decrement_cx(e);
    e.jecxz(not_taken);
    if (d.opcode == 0xE0) e.jnz(taken, Xbyak::CodeGenerator::T_NEAR);  // LOOPNZ
    if (d.opcode == 0xE1) e.jz(taken, Xbyak::CodeGenerator::T_NEAR);   // LOOPZ
  }
  e.L(not_taken);
  two_exits(e, d, taken, target);
  return Emitted::ends_run;
}

// The far pointer at host address r9: offset into esi, selector into edi.
void read_far_pointer(Emitter& e) {
  e.movzx(e.esi, e.word[e.r9]);
  e.movzx(e.edi, e.word[e.r9 + 2]);
}

// CS = the selector in rdi, ip = si, and out.
void far_exit(Emitter& e, bool noted) {
  e.load_segment_from(CS, e.rdi);
  e.exit_dynamic(Emitter::Target::far_in_esi, noted);
}

// The return ip is found with the host's flags (Emitter::ip_into()): the guest's are saved first,
// as the exit after the push would save them.
void push_return_address(Emitter& e, bool far) {
  e.flags_to_memory();
  e.written_none();
  if (far) {
    e.mov(e.si, e.seg_selector(CS));
    e.push16(e.si, true);
  }
  e.ip_into(e.esi, e.insn->next_ip());
  e.push16(e.si, true);
}

// FFh /2-/5 (the far ones in memory forms only): the operand's address is found first; a call
// pushes before the operand is read, so a pointer on the stack it overwrites is read as pushed.
Emitted group_ff(Emitter& e, Decoded& d) {
  bool far = d.reg == 3 || d.reg == 5;
  Emitter::Place rm = e.rm_place();
  if (rm.memory) e.lea(e.r9, e.ptr[rm.at]);
  bool call = d.reg == 2 || d.reg == 3;
  if (call) push_return_address(e, far);
  if (far) {
    read_far_pointer(e);
    far_exit(e, call);
    return Emitted::ends_run;
  }
  e.copies_home();  // esi, the target, is a copy's register
  if (rm.memory) {
    e.movzx(e.esi, e.word[e.r9]);
  } else {
    e.load16(e.esi, d.rm);  // a copy, for JMP (CALL keeps none)
  }
  e.exit_dynamic(Emitter::Target::near_in_esi, call);
  return Emitted::ends_run;
}

// RET and RETF, with the immediate that releases more of the stack.
Emitted ret(Emitter& e, Decoded& d, bool far, bool release) {
  e.pop16(e.esi);
  if (far) e.pop16(e.edi);
  if (release) {
    e.movzx(e.eax, e.reg16(SP));
    e.lea(e.eax, e.ptr[e.rax + d.word_at(d.operands_end)]);
    e.mov(e.reg16(SP), e.ax);
  }
  if (far) {
    far_exit(e, false);
  } else {
    e.exit_dynamic(Emitter::Target::near_in_esi);
  }
  return Emitted::ends_run;
}

}  // namespace

// The FLAGS word of the guest into eax: CF, PF, ZF and SF from the high byte of
// m.translated_flags (laid out as FLAGS' low byte), OF from its low byte, and AF, TF, IF and DF
// from their bytes, gathered as pack_flags() gathers them. Uses rcx and rdx.
void pack_flags_into_eax(Emitter& e) {
  constexpr uint64_t af_tf_if_df = 0x0101010000010000;  // the low bit of bytes 2, 5, 6, 7
  e.mov(e.rcx, e.qword[e.rbx + static_cast<int>(offsetof(Machine, CF))]);
  e.mov(e.rdx, af_tf_if_df);
  e.and_(e.rcx, e.rdx);
  e.mov(e.rdx, uint64_t{0x0102040810204080});
  e.imul(e.rcx, e.rdx);
  e.shr(e.rcx, 56);
  e.mov(e.rdx, reinterpret_cast<uint64_t>(flag_word::spread.data()));
  e.movzx(e.eax, e.word[e.rdx + e.rcx * 2]);
  e.movzx(e.ecx, e.byte[e.rbx + static_cast<int>(offsetof(Machine, translated_flags)) + 1]);
  e.and_(e.ecx, 0xC5);  // SF ZF PF CF
  e.or_(e.eax, e.ecx);
  e.movzx(e.ecx, e.byte[e.rbx + static_cast<int>(offsetof(Machine, translated_flags))]);
  e.shl(e.ecx, 11);  // OF
  e.or_(e.eax, e.ecx);
  e.or_(e.eax, 0xF002);
}

// The FLAGS word in r9d into m.translated_flags and the bytes CF to DF, spread as
// unpack_flags() spreads them (the bytes of CF, PF, ZF and SF are not looked at while
// translated code runs, but they are written too). Uses rax, rcx and rdx.
void unpack_flags_from_r9(Emitter& e) {
  e.movzx(e.eax, e.r9b);
  e.mov(e.rcx, reinterpret_cast<uint64_t>(flag_word::low_bytes.data()));
  e.mov(e.rax, e.qword[e.rcx + e.rax * 8]);
  e.mov(e.edx, e.r9d);
  e.shr(e.edx, 8);
  e.and_(e.edx, 7);
  e.mov(e.rcx, reinterpret_cast<uint64_t>(flag_word::high_bytes.data()));
  e.or_(e.rax, e.qword[e.rcx + e.rdx * 8]);
  e.mov(e.qword[e.rbx + static_cast<int>(offsetof(Machine, CF))], e.rax);
  e.mov(e.ecx, e.r9d);
  e.shl(e.ecx, 8);
  e.and_(e.ecx, 0xD500);
  e.or_(e.ecx, 0x0200);
  e.mov(e.eax, e.r9d);
  e.shr(e.eax, 11);
  e.and_(e.eax, 1);
  e.or_(e.eax, e.ecx);
  e.mov(e.saved_flags(), e.ax);
}

// Interrupt n from the current instruction (INT n, INT3, a divide error). A guest handler is
// entered here as the machine enters it (FLAGS, CS, IP pushed, TF and IF cleared), which ends
// the run; a native service behind the vector runs through a call into the machine's own entry.
void interrupt_entry(Emitter& e, unsigned n, NativeEntry native_entry) {
  const Decoded& d = *e.insn;
  e.flags_to_memory();
  // The copies home first: the code below takes their host registers, and the service reads
  // the Machine's registers. Those copies are clean from here on; the caller loads again what
  // it keeps.
  e.copies_home();
  int vector = static_cast<int>(offsetof(Machine, mem) + 4 * n);
  Xbyak::Label native, guest;
  e.movzx(e.esi, e.word[e.rbx + vector]);
  e.movzx(e.edi, e.word[e.rbx + vector + 2]);
  e.test(e.edi, e.edi);
  e.jnz(guest, Xbyak::CodeGenerator::T_NEAR);
  e.cmp(e.esi, 32);
  e.jb(native, Xbyak::CodeGenerator::T_NEAR);
  e.L(guest);
  e.written_none();
  pack_flags_into_eax(e);
  e.mov(e.r9d, e.eax);
  e.mov(e.flag(offsetof(Machine, TF)), 0);
  e.mov(e.flag(offsetof(Machine, IF)), 0);
  e.mov(e.r10w, e.seg_selector(CS));
  e.ip_into(e.r11d, d.next_ip());
  e.push_frame(e.r9w, e.r10w, e.r11w);
  e.load_segment_from(CS, e.rdi);
  e.refund_rest_of_run();
  e.exit_dynamic(Emitter::Target::far_in_esi, true);
  // A native service returns to the instruction after the INT, so the run goes on there,
  // unless the service may have written translated code, halted, or failed.
  e.L(native);
  e.set_ip(d.next_ip());
  e.mov(e.rdi, e.rbx);
  e.mov(e.esi, n);
  e.mov(e.rax, reinterpret_cast<uint64_t>(native_entry));
  e.call(e.rax);
  Xbyak::Label goes_on;
  e.test(e.eax, e.eax);
  e.jz(goes_on, Xbyak::CodeGenerator::T_NEAR);
  e.refund_rest_of_run();
  e.exit_back(true);
  e.L(goes_on);
  e.flags_stored();
}

namespace {

Emitted interrupt(Emitter& e, Decoded& d) {
  interrupt_entry(e, d.opcode == 0xCD ? d.byte_at(d.operands_end) : 3, translated_interrupt);
  return Emitted::goes_on;
}

// IRET: IP, CS and FLAGS popped; when it sets IF while a request waits, back to the run loop,
// which takes the request at this boundary.
Emitted iret(Emitter& e) {
  e.flags_to_memory();
  e.pop_frame(e.esi, e.edi, e.r9d);
  unpack_flags_from_r9(e);
  e.load_segment_from(CS, e.rdi);
  Xbyak::Label goes_on;
  e.movzx(e.eax, e.flag(offsetof(Machine, IF)));
  e.and_(e.al, e.byte[e.rbx + static_cast<int>(offsetof(Machine, request_waiting))]);
  e.jz(goes_on, Xbyak::CodeGenerator::T_NEAR);
  e.mov(e.ip_field(), e.si);
  e.mark_arrival();
  e.exit_back();
  e.L(goes_on);
  e.exit_dynamic(Emitter::Target::far_in_esi);
  return Emitted::ends_run;
}

}  // namespace

Emitted emit_control(Emitter& e, Decoded& d) {
  uint8_t op = d.opcode;
  if (op >= 0x70 && op <= 0x7F) {
    uint16_t target = e.relative_target(static_cast<int8_t>(d.byte_at(d.operands_end)));
    e.flags_to_host();
    if (d.falls_through) {
      // Taken, the run leaves from here, or runs the run's last instructions from the target
      // on and loops; not taken, it goes on.
      Xbyak::Label not_taken;
      jump_if(e, (op & 0xF) ^ 1, not_taken);
      if (d.side_from < 0) {
        e.exit_to(target, false, true);
      } else {
        Emitter::State at_jump = e.state();
        uint32_t after_jump = e.done + 1;
        e.on_side_way = true;
        for (int i = d.side_from;; ++i) {
          Decoded& s = e.run_insns[i];
          e.done = after_jump + static_cast<uint32_t>(i - d.side_from);
          e.insn = &s;
          bool last = e.emit_one(e, s) == Emitted::ends_run;
          e.note_copies_used();
          if (last) break;
        }
        e.on_side_way = false;
        e.restore(at_jump);
      }
      e.L(not_taken);
      return Emitted::goes_on;
    }
    Xbyak::Label taken;
    jump_if(e, op & 0xF, taken);
    two_exits(e, d, taken, target);
    return Emitted::ends_run;
  }
  if (op >= 0xE0 && op <= 0xE3) return loop_family(e, d);
  switch (op) {
    case 0xEB:
      e.jump_to(e.relative_target(static_cast<int8_t>(d.byte_at(d.operands_end))));
      return Emitted::ends_run;
    case 0xE9: e.jump_to(e.relative_target(d.word_at(d.operands_end))); return Emitted::ends_run;
    case 0xE8:
      push_return_address(e, false);
      e.exit_to(e.relative_target(d.word_at(d.operands_end)), true);
      return Emitted::ends_run;
    case 0xEA:
      e.mov(e.esi, d.word_at(d.operands_end));
      e.mov(e.edi, d.word_at(d.operands_end + 2));
      far_exit(e, false);
      return Emitted::ends_run;
    case 0x9A:
      push_return_address(e, true);
      e.mov(e.esi, d.word_at(d.operands_end));
      e.mov(e.edi, d.word_at(d.operands_end + 2));
      far_exit(e, true);
      return Emitted::ends_run;
    case 0xC2: return ret(e, d, false, true);
    case 0xC3: return ret(e, d, false, false);
    case 0xCA: return ret(e, d, true, true);
    case 0xCB: return ret(e, d, true, false);
    case 0xFF: return group_ff(e, d);
    case 0xCC:
    case 0xCD: return interrupt(e, d);
    case 0xCF: return iret(e);
    default: return Emitted::none;
  }
}

}  // namespace tty86::jit
