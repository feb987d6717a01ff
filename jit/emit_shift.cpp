// Shifts and rotates by 1 (D0h, D1h) in host code. The host's rotates and SAR by 1 set CF and
// OF as the guest's do; for SHL and SHR the guest takes OF from the exact result, so those
// write the flags to m.translated_flags with OF of their own. Counts in CL or an immediate stay
// with the interpreter.
#include "jit/emitter.h"

namespace tty86::jit {

Emitted emit_shift(Emitter& e, Decoded& d) {
  bool is_word = d.opcode & 1;
  if (d.reg == 6) return Emitted::goes_on;  // no operation: nothing written, no flag changed
  // The rotates change CF and OF only, and RCL and RCR read CF.
  if (d.reg <= 3) e.flags_to_host();
  Emitter::Place rm = e.rm_place();
  Address at = e.at_place(rm, is_word);
  auto shift = [&](auto how) {
    e.to_place(rm, is_word, [&](const Xbyak::Operand& dest) { (e.*how)(dest, 1); });
  };
  using Shift = void (Xbyak::CodeGenerator::*)(const Xbyak::Operand&, int);
  if ((d.reg == 4 || d.reg == 5) && d.overflow_unseen) {
    Shift how = d.reg == 4 ? static_cast<Shift>(&Xbyak::CodeGenerator::shl)
                           : static_cast<Shift>(&Xbyak::CodeGenerator::shr);
    shift(how);
    e.flags_set();
    return Emitted::goes_on;
  }
  switch (d.reg) {
    case 0: shift(static_cast<Shift>(&Xbyak::CodeGenerator::rol)); break;
    case 1: shift(static_cast<Shift>(&Xbyak::CodeGenerator::ror)); break;
    case 2: shift(static_cast<Shift>(&Xbyak::CodeGenerator::rcl)); break;
    case 3: shift(static_cast<Shift>(&Xbyak::CodeGenerator::rcr)); break;
    case 7: shift(static_cast<Shift>(&Xbyak::CodeGenerator::sar)); break;
    case 4: {
      // OF: the doubled value does not fit the signed width unless the top two bits are 0.
      Xbyak::Reg a = Emitter::acc(is_word);
      e.mov(a, at);
      e.test(a, is_word ? 0xC000 : 0xC0);
      e.setnz(e.r9b);
      e.shl(a, 1);
      e.to_place(
          rm, is_word, [&](const Xbyak::Operand& dest) { e.mov(dest, a); }, true);
      e.lahf();
      e.mov(e.al, e.r9b);
      e.mov(e.saved_flags(), e.ax);
      e.flags_stored();
      e.check_place(rm, is_word);
      return Emitted::goes_on;
    }
    default:
      // SHR by 1 halves the value, which always fits: OF is 0.
      shift(static_cast<Shift>(&Xbyak::CodeGenerator::shr));
      e.lahf();
      e.mov(e.al, 0);
      e.mov(e.saved_flags(), e.ax);
      e.flags_stored();
      e.check_place(rm, is_word);
      return Emitted::goes_on;
  }
  e.flags_set();
  e.check_place(rm, is_word);
  return Emitted::goes_on;
}

}  // namespace tty86::jit
