// String instructions without a repeat prefix in host code: MOVS, CMPS, STOS, LODS and SCAS,
// one element each. Repeated ones stay with the interpreter, which runs them in bulk.
#include "jit/emitter.h"

namespace tty86::jit {

namespace {

// The index register r moved by the element size, down when DF is 1, without touching the
// host's flags: 1 - 2 DF is 2 NOT DF + 3 (and twice that for words).
void step_index(Emitter& e, unsigned r, bool is_word) {
  e.movzx(e.eax, e.flag(offsetof(Machine, DF)));
  e.not_(e.eax);
  e.movzx(e.ecx, e.reg16(r));
  if (is_word) {
    e.lea(e.ecx, e.ptr[e.rcx + e.rax * 4 + 6]);
  } else {
    e.lea(e.ecx, e.ptr[e.rcx + e.rax * 2 + 3]);
  }
  e.mov(e.reg16(r), e.cx);
}

// The host address of the element at segment s, index register r, into `into`.
void element(Emitter& e, unsigned s, unsigned r, const Xbyak::Reg64& into) {
  e.movzx(e.ecx, e.reg16(r));
  e.mov(into, e.seg_base(s));
  e.lea(into, e.ptr[into + e.rcx]);
}

Address sized(Emitter& e, const RegExp& at, bool is_word) {
  return is_word ? e.word[at] : e.byte[at];
}

}  // namespace

Emitted emit_string(Emitter& e, Decoded& d) {
  uint8_t op = d.opcode;
  bool is_word = op & 1;
  unsigned width = is_word ? 2 : 1;
  Xbyak::Reg b = is_word ? Xbyak::Reg(Xbyak::util::si) : Xbyak::Reg(Xbyak::util::sil);
  unsigned source = e.segment_or(DS);
  switch (op & 0xFE) {
    case 0xA4:  // MOVS
      element(e, source, SI, e.r10);
      element(e, ES, DI, e.r9);
      e.mov(b, sized(e, e.r10, is_word));
      e.mov(sized(e, e.r9, is_word), b);
      step_index(e, SI, is_word);
      step_index(e, DI, is_word);
      e.check_store(e.r9, width);
      break;
    case 0xA6:  // CMPS: the source element less the destination's
      element(e, source, SI, e.r10);
      element(e, ES, DI, e.r9);
      e.mov(b, sized(e, e.r9, is_word));
      e.cmp(sized(e, e.r10, is_word), b);
      e.flags_set();
      step_index(e, SI, is_word);
      step_index(e, DI, is_word);
      break;
    case 0xAA:  // STOS
      element(e, ES, DI, e.r9);
      e.mov(b, e.reg_of(AX, is_word));
      e.mov(sized(e, e.r9, is_word), b);
      step_index(e, DI, is_word);
      e.check_store(e.r9, width);
      break;
    case 0xAC: {  // LODS, with rax, rcx and rdx only, so that it keeps copies of registers
      e.load16(e.ecx, SI);
      e.mov(e.rdx, e.seg_base(source));
      e.movzx(e.eax, sized(e, e.rdx + e.rcx, is_word));
      e.movzx(e.edx, e.flag(offsetof(Machine, DF)));
      e.not_(e.edx);
      e.lea(e.ecx, is_word ? e.ptr[e.rcx + e.rdx * 4 + 6] : e.ptr[e.rcx + e.rdx * 2 + 3]);
      e.movzx(e.ecx, e.cx);
      e.set16(SI, e.ecx);
      Xbyak::Reg a = Emitter::acc(is_word);
      e.to_register(
          AX, is_word, [&](const Xbyak::Operand& dest) { e.mov(dest, a); }, true);
      break;
    }
    default:  // SCAS: the accumulator less the destination element
      element(e, ES, DI, e.r9);
      e.mov(b, sized(e, e.r9, is_word));
      e.cmp(e.reg_of(AX, is_word), b);
      e.flags_set();
      step_index(e, DI, is_word);
      break;
  }
  return Emitted::goes_on;
}

}  // namespace tty86::jit
