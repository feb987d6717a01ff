// Shifts and rotates (C0h, C1h, D0h-D3h) in host code, by the guest's rules: the count is taken
// whole (0-255, where the host's shifts use only its low 5 bits), a shift or an RCR by 0 changes
// nothing, ROL, ROR and RCL by 0 still set OF from CF, SHL's OF comes from the exact product and
// SHR's and SAR's are 0.
//
// The host's shifts by a count below the width set CF, SF, ZF and PF as the guest's do, and its
// shifts and rotates by 1 set OF by the rule that the guest's last step follows; past 1 the
// host leaves OF undefined. So a count of c mostly runs as c - 1 steps and a last one, whose
// flags stand. An immediate count gets the code for that count; a count in CL the code for
// every count, around which JECXZ (which leaves the flags alone) skips for 0.
#include <algorithm>
#include <array>

#include "jit/emitter.h"

namespace tty86::jit {

namespace {

using Xbyak::Operand;

// The operations by the reg field; 6 does nothing.
enum : unsigned { rol_op, ror_op, rcl_op, rcr_op, shl_op, shr_op, no_op, sar_op };

// c mod 9 and c mod 17: RCL and RCR of a byte or a word rotate through one bit more, CF.
template <unsigned n>
constexpr std::array<uint8_t, 256> remainders = [] {
  std::array<uint8_t, 256> r{};
  for (unsigned c = 0; c < 256; ++c) r[c] = static_cast<uint8_t>(c % n);
  return r;
}();

// The host's operation of that reg field on dest, by an immediate or by CL.
template <class Count>
void host_op(Emitter& e, unsigned op, const Operand& dest, const Count& count) {
  switch (op) {
    case rol_op: e.rol(dest, count); break;
    case ror_op: e.ror(dest, count); break;
    case rcl_op: e.rcl(dest, count); break;
    case rcr_op: e.rcr(dest, count); break;
    case shl_op: e.shl(dest, count); break;
    case shr_op: e.shr(dest, count); break;
    default: e.sar(dest, count); break;
  }
}

struct Shift {
  Emitter& e;
  const Decoded& d;
  unsigned op = d.reg;
  bool is_word = d.opcode & 1;
  unsigned width = is_word ? 16 : 8;
  Emitter::Place rm{};
  // The operand is worked on in DL, loaded before and stored after: a byte register that
  // to_place() would change through CX, while CL holds the count.
  bool in_dl = false;
  bool relocated = false;

  Xbyak::Reg value() const { return is_word ? Xbyak::Reg(e.dx) : Xbyak::Reg(e.dl); }

  // A memory operand's address moved out of RDX + RCX, for code that uses those.
  void free_rcx_rdx() {
    if (!rm.memory || relocated) return;
    e.lea(e.r9, e.ptr[rm.at]);
    rm.at = RegExp(e.r9);
    relocated = true;
  }

  // The operand, zero- or sign-extended into `into`.
  void load_extended(const Xbyak::Reg32& into, bool sign) {
    free_rcx_rdx();
    auto extend = [&](const Operand& from) {
      if (sign) {
        e.movsx(into, from);
      } else {
        e.movzx(into, from);
      }
    };
    e.with_place(rm, is_word, extend);
  }

  void store_value() {
    e.to_place(
        rm, is_word, [&](const Operand& dest) { e.mov(dest, value()); }, true);
  }

  // op(dest) on the operand: where it is, or in DL.
  template <class Op>
  void on_operand(Op&& op_on) {
    if (in_dl) {
      op_on(value());
    } else {
      e.to_place(rm, is_word, op_on);
    }
  }

  // `steps` steps of the operation, then the last one, by 1, whose CF and OF stand.
  void then_last_step(unsigned steps) {
    on_operand([&](const Operand& dest) {
      if (steps != 0) host_op(e, op, dest, static_cast<int>(steps));
      host_op(e, op, dest, 1);
    });
  }
  void then_last_step_by_cl() {
    on_operand([&](const Operand& dest) {
      host_op(e, op, dest, e.cl);
      host_op(e, op, dest, 1);
    });
  }

  // ROL and RCL by 0 (or RCL by a multiple of 9 or 17): OF = top bit XOR CF, the rest as it
  // was. RCR by 1 and back by RCL by 1 give just that: the RCL's OF.
  void keep_with_overflow() {
    on_operand([&](const Operand& dest) {
      e.rcr(dest, 1);
      e.rcl(dest, 1);
    });
  }

  // ROR by 0: OF = bit w-2 XOR CF, the rest as it was. Uses ECX, free when the count is 0.
  void ror_overflow_by_0() {
    if (in_dl) {
      e.mov(e.ecx, e.edx);
    } else {
      load_extended(e.ecx, false);
    }
    e.lahf();
    e.shr(e.ecx, static_cast<int>(width - 2));
    e.xor_(e.cl, e.ah);
    e.and_(e.cl, 1);
    overflow_from(e.cl);
  }

  // The host's flags kept, but OF = the 0 or 1 in `bit` (not AH).
  void overflow_from(const Xbyak::Reg8& bit) {
    e.add(bit, 0x7F);  // 1 + 7Fh overflows
    e.sahf();          // the other flags from AH, as LAHF found them
  }

  void load_count() {
    if (e.has_copy(CX)) {
      e.ensure_copy(CX);
      e.movzx(e.ecx, Xbyak::Reg8(Emitter::copy_of[CX], true));
    } else {
      e.movzx(e.ecx, e.reg8(CL));
    }
  }

  void by_count(unsigned c);
  void shl_by(unsigned c);
  void shr_by(unsigned c);
  void by_cl();
};

void Shift::by_count(unsigned c) {
  if (c == 0 && op >= rcr_op) return;  // a shift or RCR by 0 changes nothing
  // The rotates keep SF, ZF and PF; RCL and RCR read CF, and ROL and ROR by 0 too.
  if (op <= rcr_op) e.flags_to_host();
  rm = e.rm_place();
  switch (op) {
    case rol_op:
      if (c == 0) {
        keep_with_overflow();
      } else {
        then_last_step((c - 1) % width);
      }
      break;
    case ror_op:
      if (c == 0) {
        ror_overflow_by_0();
      } else {
        then_last_step((c - 1) % width);
      }
      break;
    case rcl_op:
      if (c % (width + 1) == 0) {
        keep_with_overflow();
      } else {
        then_last_step(c % (width + 1) - 1);
      }
      break;
    case rcr_op: then_last_step((c - 1) % (width + 1)); break;
    case shl_op: shl_by(c); break;
    case shr_op: shr_by(c); break;
    default: {
      // SAR past the width fills with the sign and carries it out, as by the width does. A
      // last step by 1 leaves OF 0; the host's SAR by more leaves it undefined.
      unsigned k = std::min(c, width);
      if (k == 1 || (d.overflow_unseen && k < width)) {
        on_operand([&](const Operand& dest) { e.sar(dest, static_cast<int>(k)); });
      } else {
        then_last_step(k - 1);
      }
      break;
    }
  }
  e.flags_set();
  e.check_place(rm, is_word);
}

void Shift::shl_by(unsigned c) {
  if (c < width) {
    if (d.overflow_unseen) {
      on_operand([&](const Operand& dest) { e.shl(dest, static_cast<int>(c)); });
      return;
    }
    // OF: the product does not fit the signed width unless the top c + 1 bits are 0.
    uint32_t top = ((1u << (c + 1)) - 1) << (width - 1 - c);
    e.with_place(rm, is_word, [&](const Operand& o) { e.test(o, top); });
    e.setnz(e.al);
    on_operand([&](const Operand& dest) { e.shl(dest, static_cast<int>(c)); });
    e.lahf();
    overflow_from(e.al);
    return;
  }
  // By the width or more: 0, CF the low bit when by the width exactly, OF whether the operand
  // was not 0.
  load_extended(e.edx, false);
  e.test(e.edx, e.edx);
  e.setnz(e.al);
  if (c == width) {
    e.and_(e.edx, 1);
  } else {
    e.xor_(e.edx, e.edx);
  }
  e.mov(e.ah, 0x46);  // ZF, PF and the bit that is always 1
  e.or_(e.ah, e.dl);
  overflow_from(e.al);
  e.to_place(
      rm, is_word, [&](const Operand& dest) { e.mov(dest, 0); }, true);
}

void Shift::shr_by(unsigned c) {
  if (c > width) {
    // 0, with CF, OF and SF 0, ZF and PF 1: the flags of XOR EAX, EAX.
    e.to_place(
        rm, is_word, [&](const Operand& dest) { e.mov(dest, 0); }, true);
    e.xor_(e.eax, e.eax);
    return;
  }
  if (d.overflow_unseen && (c == 1 || c < width)) {
    on_operand([&](const Operand& dest) { e.shr(dest, static_cast<int>(c)); });
    return;
  }
  if (c == 1) {
    // The host's SHR by 1 sets OF to the top bit of its operand: 0 in 32 bits.
    load_extended(e.edx, false);
    e.shr(e.edx, 1);
    store_value();
    return;
  }
  // After a first step the top bit is 0, which the last step's OF is.
  then_last_step(c - 1);
}

void Shift::by_cl() {
  e.flags_to_host();  // a count of 0 keeps every flag
  rm = e.rm_place();
  free_rcx_rdx();
  load_count();
  // The copy of the operand's register loaded before the branches, which may both use it.
  if (!rm.memory) {
    unsigned word = is_word ? d.rm : d.rm & 3u;
    if (e.has_copy(word)) e.ensure_copy(word);
  }
  in_dl = !is_word && !rm.memory && e.copies_allowed;
  bool shifts_edx = op == shl_op || op == shr_op;
  if (in_dl || shifts_edx) load_extended(e.edx, false);
  Xbyak::Label zero, done;
  // The count at most `most` (ECX is not 0): beyond it the guest's result and flags are the
  // same.
  auto clamp = [&](unsigned most) {
    e.mov(e.eax, most);
    e.cmp(e.ecx, e.eax);
    e.cmova(e.ecx, e.eax);
  };
  switch (op) {
    case rol_op:
    case ror_op:
    case rcl_op:
      // The host's ROL and ROR by CL take it mod the width, as the guest's do; its RCL takes
      // the count's low 5 bits first.
      if (op == rcl_op) {
        e.mov(e.rax,
              reinterpret_cast<uint64_t>(is_word ? remainders<17>.data() : remainders<9>.data()));
        e.movzx(e.ecx, e.byte[e.rax + e.rcx]);
      }
      e.jecxz(zero);
      e.lea(e.ecx, e.ptr[e.rcx - 1]);
      then_last_step_by_cl();
      e.jmp(done, Xbyak::CodeGenerator::T_NEAR);
      e.L(zero);
      if (op == ror_op) {
        ror_overflow_by_0();
      } else {
        keep_with_overflow();
      }
      e.L(done);
      if (in_dl) store_value();
      break;
    case rcr_op:
      e.jecxz(done);
      // c steps act as 1 + (c - 1) mod (w + 1).
      e.mov(e.rax,
            reinterpret_cast<uint64_t>(is_word ? remainders<17>.data() : remainders<9>.data()));
      e.movzx(e.ecx, e.byte[e.rax + e.rcx - 1]);
      then_last_step_by_cl();
      e.L(done);
      if (in_dl) store_value();
      break;
    case shl_op:
      e.jecxz(done);
      // The exact product in RDX (below 2^33), and its flags built from it.
      clamp(width + 1);
      e.shl(e.rdx, e.cl);
      if (!d.overflow_unseen) {
        e.cmp(e.rdx, 1u << (width - 1));
        e.setae(e.cl);  // OF: the product does not fit the signed width
      }
      e.bt(e.edx, static_cast<uint8_t>(width));
      e.setc(e.al);
      e.test(value(), value());
      e.lahf();
      e.or_(e.ah, e.al);
      if (d.overflow_unseen) {
        e.sahf();
      } else {
        overflow_from(e.cl);
      }
      store_value();
      e.L(done);
      break;
    case shr_op:
      e.jecxz(done);
      clamp(width + 1);
      if (d.overflow_unseen) {
        e.shr(e.edx, e.cl);
      } else {
        // In 32 bits the last step's OF is the top bit, 0.
        e.dec(e.ecx);
        e.shr(e.edx, e.cl);
        e.shr(e.edx, 1);
      }
      store_value();
      e.L(done);
      break;
    default:
      e.jecxz(done);
      clamp(width);
      e.dec(e.ecx);
      then_last_step_by_cl();
      e.L(done);
      if (in_dl) store_value();
      break;
  }
  e.flags_set();
  e.check_place(rm, is_word);
}

}  // namespace

Emitted emit_shift(Emitter& e, Decoded& d) {
  if (d.reg == no_op) return Emitted::goes_on;  // nothing written, no flag changed
  Shift s{e, d};
  if (d.opcode >= 0xD2) {
    s.by_cl();
  } else {
    s.by_count(d.opcode <= 0xC1 ? d.byte_at(d.operands_end) : 1);
  }
  return Emitted::goes_on;
}

}  // namespace tty86::jit
