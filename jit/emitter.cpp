#include "jit/emitter.h"

namespace tty86::jit {

namespace {

// The registers that the r/m field adds, first and second (8 when there is none), and the
// default segment of each form.
constexpr uint8_t base_first[8] = {BX, BX, BP, BP, SI, DI, BP, BX};
constexpr uint8_t base_second[8] = {SI, DI, SI, DI, 8, 8, 8, 8};
constexpr uint8_t default_segment[8] = {DS, DS, SS, SS, DS, DS, SS, DS};

}  // namespace

RegExp Emitter::memory_operand() {
  const Decoded& d = *insn;
  if (d.mod == 0 && d.rm == 6) {
    mov(rdx, seg_base(segment_or(DS)));
    return rdx + static_cast<uint16_t>(d.displacement);
  }
  mov(rdx, seg_base(segment_or(default_segment[d.rm])));
  movzx(ecx, reg16(base_first[d.rm]));
  bool second = base_second[d.rm] != 8;
  if (second) movzx(eax, reg16(base_second[d.rm]));
  if (!second && d.displacement == 0) return rdx + rcx;
  // Offsets wrap at 64 KiB; LEA and MOVZX leave the host's flags alone.
  if (second) {
    lea(ecx, ptr[rcx + rax + d.displacement]);
  } else {
    lea(ecx, ptr[rcx + d.displacement]);
  }
  movzx(ecx, cx);
  return rdx + rcx;
}

void Emitter::check_store(const RegExp& at, unsigned width) {
  lea(rax, ptr[at]);
  if (width == 2) {
    movzx(ecx, word[rax + r12]);
  } else {
    movzx(ecx, byte[rax + r12]);
  }
  auto* exit =
      new WrittenExit{{}, insn->next_ip(), count_with_this(), flags_in_host && !flags_in_memory};
  written_exits.push_back(exit);
  Xbyak::Label clean;
  jecxz(clean);
  jmp(exit->label, T_NEAR);
  L(clean);
}

void Emitter::note_store(const RegExp& at, unsigned width) {
  lea(rax, ptr[at]);
  if (width == 2) {
    movzx(ecx, word[rax + r12]);
  } else {
    movzx(ecx, byte[rax + r12]);
  }
  Xbyak::Label clean;
  jecxz(clean);
  mov(r8d, code_written);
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

void Emitter::exit_to(uint16_t ip, uint32_t count, bool noted) {
  mov(ip_field(), plain_immediate(ip, true));
  exit_stored(count, noted);
}

void Emitter::exit_stored(uint32_t count, bool noted) {
  exit_flags();
  if (noted) {
    lea(eax, ptr[r8 + count]);
  } else {
    mov(eax, count);
  }
  pop(r12);
  pop(rbx);
  ret();
}

void Emitter::prologue() {
  push(rbx);
  push(r12);
  mov(rbx, rdi);
  mov(r12, rsi);
  flags_stored();
}

void Emitter::written_exits_code() {
  for (WrittenExit* e : written_exits) {
    L(e->label);
    if (e->flags_unsaved) write_flags_to_memory();
    mov(ip_field(), plain_immediate(e->next_ip, true));
    mov(eax, e->count | code_written);
    pop(r12);
    pop(rbx);
    ret();
  }
}

}  // namespace tty86::jit
