#include "jit/emitter.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace tty86::jit {

RegExp Emitter::offset_sum() {
  const Decoded& d = *insn;
  const MemoryForm& form = memory_forms[d.rm];
  Xbyak::Reg64 base = address_reg(form.base, rcx);
  if (form.index == no_register) return base + d.displacement;
  return base + address_reg(form.index, rax) + d.displacement;
}

RegExp Emitter::memory_operand() {
  const Decoded& d = *insn;
  mov(rdx, seg_base(memory_segment(d)));
  if (d.direct_address()) return rdx + static_cast<uint16_t>(d.displacement);
  RegExp sum = offset_sum();
  // One register alone is the offset as it stands: its copy, or its word loaded into rcx.
  if (sum.getIndex().isNone() && sum.getDisp() == 0) return rdx + sum.getBase();
  // Offsets wrap at 64 KiB; LEA and MOVZX leave the host's flags alone. (A 16-bit LEA would
  // save the MOVZX, but valgrind cannot run it, and callgrind measures this code.)
  lea(ecx, ptr[sum]);
  movzx(ecx, cx);
  return rdx + rcx;
}

void Emitter::load_marks(const RegExp& at, unsigned width) {
  RegExp marks = rax + r12;
  if (at.getIndex().isNone() && at.getDisp() == 0) {
    marks = at.getBase() + r12;
  } else {
    lea(rax, ptr[at]);
  }
  if (width == 2) {
    movzx(ecx, word[marks]);
  } else {
    movzx(ecx, byte[marks]);
  }
}

void Emitter::leave_when_ecx_is_set() {
  WrittenExit& exit = written_exits.emplace_back();
  exit.next_ip = insn->next_ip();
  exit.executed = count_with_this();
  if (flags_in_ax) throw std::logic_error("a written exit with the flags in ax");
  exit.flags_unsaved = flags_in_host && !flags_in_memory;
  std::copy(std::begin(copy_dirty), std::end(copy_dirty), exit.dirty);
  Xbyak::Label clean;
  jecxz(clean);
  jmp(exit.label, T_NEAR);
  L(clean);
}

void Emitter::check_store(const RegExp& at, unsigned width) {
  load_marks(at, width);
  leave_when_ecx_is_set();
}

void Emitter::check_noted() {
  mov(ecx, r8d);
  leave_when_ecx_is_set();
}

void Emitter::note_store(const RegExp& at, unsigned width) {
  load_marks(at, width);
  Xbyak::Label clean;
  jecxz(clean);
  mov(r8d, 1);
  L(clean);
}

void Emitter::push16(const Xbyak::Reg16& value, bool ends_run) {
  movzx(ecx, reg16(SP));
  lea(ecx, ptr[rcx - 2]);
  movzx(ecx, cx);
  mov(reg16(SP), cx);
  mov(rdx, seg_base(SS));
  mov(word[rdx + rcx], value);
  if (ends_run) {
    note_store(rdx + rcx, 2);
  } else {
    check_store(rdx + rcx, 2);
  }
}

void Emitter::push_frame(const Xbyak::Reg16& flags, const Xbyak::Reg16& cs,
                         const Xbyak::Reg16& ip) {
  // Three words in a row below SP, unless they wrap at the bottom of the segment: one move of
  // SP and one look at the marks of all six bytes (the map has room past its end for the
  // eight read). The host's flags are free: the guest's are saved.
  Xbyak::Label wraps, done;
  movzx(ecx, reg16(SP));
  cmp(ecx, 6);
  jb(wraps, T_NEAR);
  sub(ecx, 6);
  mov(reg16(SP), cx);
  mov(rdx, seg_base(SS));
  mov(word[rdx + rcx + 4], flags);
  mov(word[rdx + rcx + 2], cs);
  mov(word[rdx + rcx], ip);
  lea(rax, ptr[rdx + rcx]);
  mov(rax, qword[rax + r12]);
  shl(rax, 16);
  jz(done, T_NEAR);
  mov(r8d, 1);
  jmp(done, T_NEAR);
  L(wraps);
  push16(flags, true);
  push16(cs, true);
  push16(ip, true);
  L(done);
}

void Emitter::pop_frame(const Xbyak::Reg32& ip, const Xbyak::Reg32& cs, const Xbyak::Reg32& flags) {
  Xbyak::Label wraps, done;
  movzx(ecx, reg16(SP));
  cmp(ecx, 0xFFFA);
  ja(wraps, T_NEAR);
  mov(rdx, seg_base(SS));
  movzx(ip, word[rdx + rcx]);
  movzx(cs, word[rdx + rcx + 2]);
  movzx(flags, word[rdx + rcx + 4]);
  add(ecx, 6);
  mov(reg16(SP), cx);
  jmp(done, T_NEAR);
  L(wraps);
  pop16(ip);
  pop16(cs);
  pop16(flags);
  L(done);
}

void Emitter::pop16(const Xbyak::Reg32& into) {
  movzx(ecx, reg16(SP));
  mov(rdx, seg_base(SS));
  movzx(into, word[rdx + rcx]);
  lea(ecx, ptr[rcx + 2]);
  mov(reg16(SP), cx);
}

void Emitter::load_segment_from(unsigned s, const Xbyak::Reg64& selector) {
  Xbyak::Reg32 low(selector.getIdx());
  Xbyak::Reg16 low16(selector.getIdx());
  movzx(low, low16);
  mov(seg_selector(s), low16);
  // base = mem + selector * 16, without touching the host's flags.
  lea(selector, ptr[selector * 8]);
  lea(selector, ptr[rbx + selector * 2 + static_cast<int>(offsetof(Machine, mem))]);
  mov(seg_base(s), selector);
}

void Emitter::back_to_run_loop(bool written) {
  mov(edx, written ? 1 : 0);
  mov(r15d, 0);
  jmp(common_exit, T_NEAR);
}

void Emitter::exit_to(uint16_t ip, bool noted, bool early) {
  exit_flags();
  store_copies();
  if (early) refund_rest_of_run();
  lowest_target = std::min(lowest_target, ip);
  highest_target = std::max(highest_target, ip);
  if (noted) {
    set_ip(ip);
    test(r8d, r8d);
    jnz(written_out, T_NEAR);
  }
  if (uint32_t{run_cs} * 16 + ip < 32) {
    // The stop or a native service in segment 0: the run loop's, never linked.
    set_ip(ip);
    mark_arrival();
    back_to_run_loop(false);
    return;
  }
  // A jump to the code right after it until the run loop links it to the run at `ip`; a run
  // needs no ip on the way in, only the way back does.
  Xbyak::Label site, unlinked;
  L(site);
  jmp(unlinked, T_NEAR);
  L(unlinked);
  set_ip(ip);
  lea(r15, ptr[rip + site]);
  mov(edx, 0);
  jmp(common_exit, T_NEAR);
}

void Emitter::exit_dynamic(Target target, bool noted) {
  // The target is in esi, a copy's register: the copies must be home already.
  if (any_dirty()) throw std::logic_error("a dynamic exit with copies not stored home");
  exit_flags();
  if (target == Target::in_machine) movzx(esi, ip_field());
  if (noted) {
    mov(ip_field(), si);
    test(r8d, r8d);
    jnz(written_out, T_NEAR);
  }
  // On to the run at the new CS:IP when the run loop entered it last (the host's flags are
  // free: the guest's are saved).
  // The key, CS << 16 | ip: CS's selector with the two bytes before it, the top of its base
  // (zero in a user-space address), below.
  static_assert(offsetof(SegReg, selector) == sizeof(uint8_t*));
  Xbyak::Label not_recent;
  mov(eax, dword[rbx + seg_at(CS) + static_cast<int>(offsetof(SegReg, selector)) - 2]);
  or_(eax, esi);
  mov(ecx, esi);
  and_(ecx, (1u << recent_bits) - 1);
  shl(ecx, 4);
  mov(rdx, reinterpret_cast<uint64_t>(recent));
  cmp(eax, dword[rdx + rcx]);
  jne(not_recent);
  jmp(qword[rdx + rcx + static_cast<int>(offsetof(Recent, body))]);
  L(not_recent);
  mov(ip_field(), si);
  // A near transfer reaches a native vector only in segment 0, which holds no run that starts
  // at 10000h or above.
  if (target != Target::near_in_esi || uint32_t{run_cs} * 16 + run_ip < 0x10000) {
    mark_arrival();
  }
  back_to_run_loop(false);
}

void Emitter::body_start() {
  forget_copies();
  // Bytes found unchanged in this epoch, and room in the budget for the whole run: else back
  // to the run loop, which compares the bytes or interprets the last instructions.
  cmp(r14d, dword[rip + checked]);
  jne(stale_exit, T_NEAR);
  sub(r13d, dword[rip + count_word]);
  jb(low_budget, T_NEAR);
  flags_stored();
  if (!loops) return;
  for (unsigned r = 0; r < 8; ++r) {
    if (looped_copies & (1u << r)) ensure_copy(r);
  }
  if (split_on_df) {
    cmp(flag(offsetof(Machine, DF)), 0);
    jne(df_set_body, T_NEAR);
    known_df = 0;
  }
  L(loop_head());
  for (unsigned r = 0; r < 8; ++r) copy_dirty[r] = copy_valid[r] && (looped_writes & (1u << r));
  at_split = state();
}

void Emitter::second_body() {
  restore(at_split);
  known_df = 1;
  L(df_set_body);
  L(loop_head());
}

void Emitter::jump_to(uint16_t ip) {
  // A jump ends its run: this one is the run's last instruction.
  if (!loops || ip != run_ip) {
    exit_to(ip);
    return;
  }
  // The state each turn starts with: the flags in their word (or nowhere, when the turn
  // writes them all before it needs them), the looped copies valid (those it may have
  // forgotten loaded again), and no copy dirty but those of looped_writes.
  hold_flags();
  for (unsigned r = 0; r < 8; ++r) {
    if (!(looped_copies & looped_writes & (1u << r))) store_copy(r);
    if (looped_copies & (1u << r)) ensure_copy(r);
  }
  // The next turn charged. A conditional jump's way that ran fewer of the turn's instructions
  // gives the rest back first: the two come to the instructions it ran, with the same borrow.
  if (on_side_way) {
    sub(r13d, count_with_this());
  } else {
    sub(r13d, dword[rip + count_word]);
  }
  jae(loop_head(), T_NEAR);
  // No room in the budget for another turn: back to the run loop at the run's start.
  add(r13d, dword[rip + count_word]);
  flags_to_memory();
  for (unsigned r = 0; r < 8; ++r) {
    if (looped_copies & looped_writes & (1u << r)) mov(home16(r), copy16(r));
  }
  set_ip(run_ip);
  back_to_run_loop(false);
}

void Emitter::body_end() {
  for (WrittenExit& e : written_exits) {
    L(e.label);
    if (e.flags_unsaved) write_flags_to_memory();
    for (unsigned r = 0; r < 8; ++r) {
      if (e.dirty[r]) mov(home16(r), copy16(r));
    }
    set_ip(e.next_ip);
    if (run_count > e.executed) add(r13d, run_count - e.executed);
    back_to_run_loop(true);
  }
  L(written_out);
  back_to_run_loop(true);
  L(low_budget);
  add(r13d, dword[rip + count_word]);
  L(stale_exit);
  set_ip(run_ip);
  back_to_run_loop(false);
  align(4);
  L(count_word);
  dd(run_count);
}

}  // namespace tty86::jit
