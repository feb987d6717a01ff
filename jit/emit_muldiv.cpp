// Multiply and divide in host code. MUL is the host's own MUL; IMUL of F6h and F7h multiplies
// in a 32-bit host register, which holds every product exactly; IMUL with an immediate is the
// host's own 16-bit IMUL, whose CF and OF are the 80186's. CF = OF = the product does not fit
// (its upper half is not zero, for IMUL of F6h and F7h too), and SF, ZF and PF stay as they
// were: kept in CH or in m.translated_flags across the multiply, whose word then takes the
// new CF and OF. DIV and IDIV
// divide only where the host's divide cannot fault; a zero divisor, and the word IDIV of 80000000h
// by -1, raise interrupt 0 as INT 0 enters it, with ip past the instruction; a quotient too large
// for AL or AX keeps its low bits. No divide changes a flag.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <stdexcept>

#include "cpu/opcode_map.h"
#include "jit/emitter.h"

namespace tty86::jit {

namespace {

// Guest register r of that width (AH-BH included) zero- or sign-extended into `into`.
void load_register(Emitter& e, const Xbyak::Reg32& into, unsigned r, bool is_word, bool is_signed) {
  unsigned word = is_word ? r : r & 3;
  if (!e.has_copy(word)) {
    const Address at = e.reg_of(r, is_word);
    if (is_signed) {
      e.movsx(into, at);
    } else {
      e.movzx(into, at);
    }
    return;
  }
  e.ensure_copy(word);
  if (is_word) {
    if (is_signed) {
      e.movsx(into, Emitter::copy16(word));
    } else {
      e.mov(into, Emitter::copy32(word));
    }
    return;
  }
  if (r < 4) {
    const Xbyak::Reg8 low(Emitter::copy_of[word], true);
    if (is_signed) {
      e.movsx(into, low);
    } else {
      e.movzx(into, low);
    }
    return;
  }
  // AH-BH: the high byte of the copy.
  if (is_signed) {
    e.movsx(into, Emitter::copy16(word));
    e.sar(into, 8);
  } else {
    e.mov(into, Emitter::copy32(word));
    e.shr(into, 8);
  }
}

// The r/m operand, extended as load_register() extends a register.
void load_operand(Emitter& e, const Xbyak::Reg32& into, const Emitter::Place& rm, bool is_word,
                  bool is_signed) {
  if (!rm.memory) {
    load_register(e, into, e.insn->rm, is_word, is_signed);
  } else if (is_signed) {
    e.movsx(into, e.at_place(rm, is_word));
  } else {
    e.movzx(into, e.at_place(rm, is_word));
  }
}

// Guest word register r = the low half of `value`; `extended`: the upper half is 0 already,
// as a copy must have it.
void store_word(Emitter& e, unsigned r, const Xbyak::Reg32& value, bool extended) {
  if (extended || !e.has_copy(r)) {
    e.set16(r, value);
    return;
  }
  e.movzx(Emitter::copy32(r), Xbyak::Reg16(value.getIdx()));
  e.copy_valid[r] = e.copy_dirty[r] = true;
}

// Whether none of the flags after the instruction is seen: its host code then neither keeps
// the flags before it nor computes its own.
bool no_flag_seen(const Emitter& e) {
  return (e.insn->flags_unseen & flag_bit::result) == flag_bit::result;
}

// Whether CF or OF after the instruction is seen: the multiply then computes them into CL.
bool carry_seen(const Emitter& e) {
  constexpr uint16_t both = flag_bit::CF | flag_bit::OF;
  return (e.insn->flags_unseen & both) != both;
}

// The flags before a multiply moved out of the host's, which its host code changes, unless
// none is seen after it: where its operand is a register and CF or OF is seen after it,
// SF, ZF and PF into CH by LAHF (the multiply leaves RCX but CL alone); else into
// m.translated_flags. Returns whether they went into CH.
bool flags_before_multiply(Emitter& e) {
  if (no_flag_seen(e)) return false;
  if (e.flags_in_host && e.insn->mod == 3 && carry_seen(e)) {
    e.lahf();
    e.mov(e.ch, e.ah);
    e.flags_in_host = false;
    return true;
  }
  e.flags_to_memory();
  return false;
}

// CF = OF = the byte register CL (0 or 1), with SF, ZF and PF as flags_before_multiply() kept
// them (`in_ch`), into m.translated_flags: its word written whole, as flags_to_host() and the
// exits read it (a word read of two byte writes waits for them to reach the cache). Neither
// is written where both are unseen.
void set_carry_and_overflow(Emitter& e, bool in_ch) {
  if (!carry_seen(e)) {
    e.flags_stored();
    return;
  }
  if (in_ch) {
    e.and_(e.ch, 0xFE);
    e.or_(e.ch, e.cl);
    e.mov(e.saved_flags(), e.cx);
  } else {
    e.movzx(e.eax, e.saved_flags());
    e.and_(e.eax, 0xFE00);
    e.movzx(e.ecx, e.cl);
    e.mov(e.ch, e.cl);
    e.or_(e.eax, e.ecx);
    e.mov(e.saved_flags(), e.ax);
  }
  e.flags_stored();
}

// F6h and F7h /4: the host's own MUL, whose CF and OF are the guest's (the upper half is not
// zero), on the operand where it is: memory, the register in the Machine, or its copy.
void unsigned_multiply(Emitter& e, const Emitter::Place& rm, bool is_word, bool in_ch) {
  unsigned r = e.insn->rm;
  load_register(e, e.eax, AX, is_word, false);
  if (rm.memory || !e.has_copy(is_word ? r : r & 3)) {
    e.mul(e.at_place(rm, is_word));
  } else if (is_word) {
    e.ensure_copy(r);
    e.mul(Emitter::copy16(r));
  } else if (r < 4) {
    e.ensure_copy(r);
    e.mul(Emitter::copy8(r));
  } else {
    load_register(e, e.r9d, r, false, false);
    e.mul(e.r9b);
  }
  if (carry_seen(e)) e.setc(e.cl);
  store_word(e, AX, e.eax, true);  // MUL writes AX, and eax was zero-extended
  if (is_word) store_word(e, DX, e.edx, false);
  set_carry_and_overflow(e, in_ch);
}

// F6h and F7h /4 and /5: AX = AL * r/m8, DX:AX = AX * r/m16.
Emitted multiply(Emitter& e, Decoded& d) {
  bool is_word = d.opcode & 1, is_signed = d.reg == 5;
  bool in_ch = flags_before_multiply(e);
  Emitter::Place rm = e.rm_place();
  if (!is_signed) {
    unsigned_multiply(e, rm, is_word, in_ch);
    return Emitted::goes_on;
  }
  load_operand(e, e.r9d, rm, is_word, is_signed);
  load_register(e, e.eax, AX, is_word, is_signed);
  e.imul(e.eax, e.r9d);
  if (is_word) {
    store_word(e, AX, e.eax, false);
    e.shr(e.eax, 16);
    if (carry_seen(e)) e.setnz(e.cl);
    e.set16(DX, e.eax);
  } else {
    if (carry_seen(e)) {
      e.test(e.eax, 0xFF00);
      e.setnz(e.cl);
    }
    store_word(e, AX, e.eax, false);
  }
  set_carry_and_overflow(e, in_ch);
  return Emitted::goes_on;
}

// 69h and 6Bh: reg = r/m16 * an immediate word or sign-extended byte, its low word.
Emitted multiply_immediate(Emitter& e, Decoded& d) {
  int imm = d.opcode == 0x69 ? static_cast<int16_t>(d.word_at(d.operands_end))
                             : static_cast<int8_t>(d.byte_at(d.operands_end));
  bool in_ch = flags_before_multiply(e);
  Emitter::Place rm = e.rm_place();
  if (rm.memory) {
    e.imul(e.r9w, e.at_place(rm, true), imm);
  } else if (e.has_copy(d.rm)) {
    e.ensure_copy(d.rm);
    e.imul(e.r9w, Emitter::copy16(d.rm), imm);
  } else {
    e.imul(e.r9w, e.reg16(d.rm), imm);
  }
  if (carry_seen(e)) e.setc(e.cl);
  store_word(e, d.reg, e.r9d, false);
  set_carry_and_overflow(e, in_ch);
  return Emitted::goes_on;
}

// The copies valid on every way through a divide, and those dirty on any, each way's sets
// taken in turn.
struct CopiesAfter {
  bool valid[8] = {true, true, true, true, true, true, true, true};
  bool dirty[8] = {};
  void take(const Emitter& e) {
    for (unsigned r = 0; r < 8; ++r) {
      valid[r] = valid[r] && e.copy_valid[r];
      dirty[r] = dirty[r] || e.copy_dirty[r];
    }
  }
  void set(Emitter& e) const {
    for (unsigned r = 0; r < 8; ++r) {
      // A copy dirty on one way must be valid on all of them, or its value would be lost.
      if (dirty[r] && !valid[r]) throw std::logic_error("a dirty copy lost where ways join");
      e.copy_valid[r] = valid[r];
      e.copy_dirty[r] = dirty[r];
    }
  }
};

// The divide error: interrupt 0. Where a native service behind vector 0 lets the run go on,
// the copies of `reload` are loaded again, as the service may have changed any register.
void divide_error(Emitter& e, const bool (&reload)[8]) {
  interrupt_entry(e, 0, translated_divide_error);
  for (unsigned r = 0; r < 8; ++r) {
    if (reload[r] && e.has_copy(r)) e.movzx(Emitter::copy32(r), e.home16(r));
  }
}

// F6h and F7h /6 and /7: AL, AH = AX / r/m8 and its remainder; AX, DX = DX:AX / r/m16 and its
// remainder. The divisor goes into r9d, extended as the division takes it; the checks then
// branch to `divides` where the host's divide is safe, and the code after them is the rest:
// the divide error, and for word DIV the quotient too large for AX.
Emitted divide(Emitter& e, Decoded& d) {
  bool is_word = d.opcode & 1, is_signed = d.reg == 7;
  e.flags_to_memory();
  Emitter::Place rm = e.rm_place();
  load_operand(e, e.r9d, rm, is_word, is_signed);
  Xbyak::Label divides, error, done;
  constexpr auto near = Xbyak::CodeGenerator::T_NEAR;
  if (!is_word) {
    load_register(e, e.eax, AX, true, is_signed);
    e.test(e.r9d, e.r9d);
    e.jnz(divides, near);
  } else if (!is_signed) {
    // DX below the divisor: the quotient fits AX, and the host's own 32 / 16 divide serves.
    load_register(e, e.edx, DX, true, false);
    e.cmp(e.edx, e.r9d);
    e.jb(divides, near);
  } else {
    load_register(e, e.eax, AX, true, false);
    load_register(e, e.edx, DX, true, false);
    e.shl(e.edx, 16);
    e.or_(e.eax, e.edx);
    // A divisor of 0 or -1 (0 or 1 once 1 is added) is looked at again.
    e.lea(e.ecx, e.ptr[e.r9 + 1]);
    e.cmp(e.ecx, 1);
    e.ja(divides, near);
    e.test(e.r9d, e.r9d);
    e.jz(error, near);
    e.cmp(e.eax, 0x80000000);
    e.jne(divides, near);
  }
  bool at_branch[8] = {}, dirty_at_branch[8] = {};
  std::copy(std::begin(e.copy_valid), std::end(e.copy_valid), at_branch);
  std::copy(std::begin(e.copy_dirty), std::end(e.copy_dirty), dirty_at_branch);
  bool reload[8] = {};
  std::copy(std::begin(at_branch), std::end(at_branch), reload);
  reload[AX] = true;
  if (is_word) reload[DX] = true;
  CopiesAfter after;
  auto restart = [&] {
    std::copy(std::begin(at_branch), std::end(at_branch), e.copy_valid);
    std::copy(std::begin(dirty_at_branch), std::end(dirty_at_branch), e.copy_dirty);
  };
  if (is_word && !is_signed) {
    // A zero divisor, else a quotient too large for AX: divided whole, its low bits kept.
    e.test(e.r9d, e.r9d);
    e.jz(error, near);
    load_register(e, e.eax, AX, true, false);
    e.shl(e.edx, 16);
    e.or_(e.eax, e.edx);
    e.xor_(e.edx, e.edx);
    e.div(e.r9d);
    store_word(e, AX, e.eax, false);
    e.set16(DX, e.edx);
    after.take(e);
    e.jmp(done, near);
    restart();
  }
  e.L(error);
  divide_error(e, reload);
  std::copy(std::begin(reload), std::end(reload), e.copy_valid);
  after.take(e);
  e.jmp(done, near);
  restart();
  e.L(divides);
  if (!is_word) {
    // AX / the byte in 32 bits: the quotient is at most FFFFh, or -8000h to 8000h.
    if (is_signed) {
      e.cdq();
      e.idiv(e.r9d);
    } else {
      e.xor_(e.edx, e.edx);
      e.div(e.r9d);
    }
    e.mov(e.ah, e.dl);
    store_word(e, AX, e.eax, !is_signed);
  } else if (!is_signed) {
    load_register(e, e.eax, AX, true, false);
    e.div(e.r9w);  // leaves the upper halves of eax and edx 0, as they were
    e.set16(AX, e.eax);
    e.set16(DX, e.edx);
  } else {
    e.cdq();
    e.idiv(e.r9d);
    store_word(e, AX, e.eax, false);
    store_word(e, DX, e.edx, false);
  }
  after.take(e);
  e.L(done);
  after.set(e);
  return Emitted::goes_on;
}

}  // namespace

Emitted emit_muldiv(Emitter& e, Decoded& d) {
  switch (d.opcode) {
    case 0x69:
    case 0x6B: return multiply_immediate(e, d);
    case 0xF6:
    case 0xF7:
      if (d.reg == 4 || d.reg == 5) return multiply(e, d);
      if (d.reg >= 6) return divide(e, d);
      return Emitted::none;
    default: return Emitted::none;
  }
}

}  // namespace tty86::jit
