// Shifts and rotates by 1 (D0h, D1h) in host code. The host's rotates and SAR by 1 set CF and
// OF as the guest's do; for SHL and SHR the guest takes OF from the exact result, so those
// write the flags to m.translated_flags with OF of their own. Counts in CL or an immediate stay
// with the interpreter.
#include "jit/emitter.h"

namespace tty86::jit {

Emitted emit_shift(Emitter& e, Decoded& d) {
  if (d.opcode != 0xD0 && d.opcode != 0xD1) return Emitted::none;
  bool is_word = d.opcode & 1;
  d.length = d.operands_end;
  if (d.reg == 6) return Emitted::goes_on;  // no operation: nothing written, no flag changed
  // The rotates change CF and OF only, and RCL and RCR read CF.
  if (d.reg <= 3) e.flags_to_host();
  Emitter::Place rm = e.rm_place();
  Address at = e.at_place(rm, is_word);
  switch (d.reg) {
    case 0: e.rol(at, 1); break;
    case 1: e.ror(at, 1); break;
    case 2: e.rcl(at, 1); break;
    case 3: e.rcr(at, 1); break;
    case 7: e.sar(at, 1); break;
    case 4: {
      // OF: the doubled value does not fit the signed width unless the top two bits are 0.
      Xbyak::Reg a = Emitter::acc(is_word);
      e.mov(a, at);
      e.test(a, is_word ? 0xC000 : 0xC0);
      e.setnz(e.r9b);
      e.shl(a, 1);
      e.mov(at, a);
      e.lahf();
      e.mov(e.al, e.r9b);
      e.mov(e.saved_flags(), e.ax);
      e.flags_stored();
      e.check_place(rm, is_word);
      return Emitted::goes_on;
    }
    default:
      // SHR by 1 halves the value, which always fits: OF is 0.
      e.shr(at, 1);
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
