// String instructions in host code: MOVS, CMPS, STOS, LODS and SCAS, one element each, and
// the same under REP, REPE and REPNE: a short count in a host loop of one element a turn, a
// long one through the interpreter's bulk loops.
#include "cpu/string.h"
#include "jit/code_writes.h"
#include "jit/emitter.h"

namespace tty86::jit {

namespace {

// The index register r moved by the element size, down when DF is 1, without touching the
// host's flags.
void step_index(Emitter& e, unsigned r, bool is_word) {
  e.movzx(e.ecx, e.reg16(r));
  e.step_by_df(e.ecx, e.rcx, is_word, e.rax);
  e.mov(e.reg16(r), e.cx);
}

// Index register r, held in `index` (from address_reg()), moved as step_index() moves it;
// uses `scratch`.
void step_index_in(Emitter& e, unsigned r, const Xbyak::Reg64& index, bool is_word,
                   const Xbyak::Reg64& scratch) {
  const Xbyak::Reg32 low(index.getIdx());
  if (e.known_df >= 0 && (!e.flags_in_host || e.flags_in_memory)) {
    // The host's flags hold nothing to keep: a 16-bit ADD wraps the offset itself.
    e.add(Xbyak::Reg16(index.getIdx()), e.known_step(is_word));
    e.flags_in_host = false;
  } else {
    e.step_by_df(low, index, is_word, scratch);
    e.movzx(low, Xbyak::Reg16(index.getIdx()));
  }
  if (index.getIdx() == e.rcx.getIdx()) {
    e.set16(r, e.ecx);
  } else {
    e.copy_dirty[r] = true;
  }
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

// Repeated counts up to this many run in host code, one element a turn; longer ones go to the
// interpreter's bulk loops, whose memory operations win back the call beyond it (a
// comparison takes this many here before it goes on there).
constexpr uint32_t inline_count = 16;

// Whether the bytes of ES that `count` elements of `width` from DI = `first` onward wrote hold
// code (a word at offset FFFFh writes the byte past the segment too).
bool wrote_into_code(const Machine& m, uint16_t first, uint32_t count, unsigned width, bool down) {
  auto low = static_cast<uint16_t>(down ? first - (count - 1) * width : first);
  return segment_range_holds_code(m, static_cast<uint32_t>(m.seg[ES].base - m.mem), low,
                                  count * width, width - 1);
}

// A repeated instruction of more than inline_count elements (or what is left of a comparison
// after them), from translated code with the flags in m.translated_flags: the interpreter's
// own loop, whole. Nonzero when what it stored reached translated code.
template <template <class> class Op, bool compares, class T>
uint32_t in_bulk(Machine* m, uint32_t repeat_prefix, uint32_t source) {
  uint16_t first = m->regs[DI];
  uint32_t count = m->regs[CX];
  if constexpr (compares) flags_from_translated(*m);
  run_string<Op, compares, T>(*m, static_cast<uint8_t>(repeat_prefix), &m->seg[source]);
  if constexpr (compares) flags_to_translated(*m);
  if constexpr (std::is_same_v<Op<T>, Movs<T>> || std::is_same_v<Op<T>, Stos<T>>) {
    return wrote_into_code(*m, first, count, sizeof(T), m->DF != 0);
  }
  return 0;
}

using Bulk = uint32_t (*)(Machine*, uint32_t, uint32_t);

Bulk bulk_of(uint8_t op) {
  switch (op) {
    case 0xA4: return in_bulk<Movs, false, uint8_t>;
    case 0xA5: return in_bulk<Movs, false, uint16_t>;
    case 0xA6: return in_bulk<Cmps, true, uint8_t>;
    case 0xA7: return in_bulk<Cmps, true, uint16_t>;
    case 0xAA: return in_bulk<Stos, false, uint8_t>;
    case 0xAB: return in_bulk<Stos, false, uint16_t>;
    case 0xAC: return in_bulk<Lods, false, uint8_t>;
    case 0xAD: return in_bulk<Lods, false, uint16_t>;
    case 0xAE: return in_bulk<Scas, true, uint8_t>;
    default: return in_bulk<Scas, true, uint16_t>;
  }
}

// Under REP (F3h, and F2h for those that do not compare), REPE (F3h) or REPNE (F2h), as the
// interpreter runs it: nothing with CX = 0; else elements until CX = 0, or for a comparison
// until its ZF disagrees with the prefix. Each turn reads SI, DI and the element afresh and
// wraps the offsets within the segment, so an overlapping MOVS copies as the guest's does.
// A comparison, which often stops early whatever its count, takes its first inline_count
// elements in host code and the rest, if it gets that far, in bulk; the others take a long
// count in bulk from the start. The iterations count toward the clock poll (m.string_work),
// and once they add up the run ends after the instruction, as the run loop ends a chain.
Emitted emit_repeated(Emitter& e, Decoded& d) {
  using namespace Xbyak::util;
  constexpr auto near = Xbyak::CodeGenerator::T_NEAR;
  uint8_t op = d.opcode;
  bool is_word = op & 1;
  unsigned kind = op & 0xFE;
  bool compares = kind == 0xA6 || kind == 0xAE;
  bool stores = kind == 0xA4 || kind == 0xAA;
  bool reads_source = kind == 0xA4 || kind == 0xA6 || kind == 0xAC;
  bool uses_destination = kind != 0xAC;
  bool while_equal = d.repeat == 0xF3;
  unsigned source = e.segment_or(DS);
  const int work_at = static_cast<int>(offsetof(Machine, string_work));
  // LODS and STOS keep copies of registers elsewhere; here the loop takes their host registers.
  e.forget_copies();
  e.flags_to_memory();
  Xbyak::Label in_bulk, zero, join;
  Xbyak::Reg a = Emitter::acc(is_word);
  if (compares) {
    // ecx = the elements taken here, r11d = those after them.
    e.movzx(r11d, e.reg16(CX));
    e.add(e.dword[rbx + work_at], r11d);
    e.mov(ecx, r11d);
    e.test(ecx, ecx);
    e.jz(zero, near);
    e.mov(eax, inline_count);
    e.cmp(ecx, eax);
    e.cmova(ecx, eax);
    e.sub(r11d, ecx);
  } else {
    e.movzx(ecx, e.reg16(CX));
    e.cmp(ecx, inline_count);
    e.ja(in_bulk, near);
    e.add(e.dword[rbx + work_at], ecx);
    e.test(ecx, ecx);
    e.jz(zero, near);
  }
  // edx = the step of an index: 1 - 2 DF elements.
  e.df_step(edx, is_word);
  if (reads_source) {
    e.mov(r10, e.seg_base(source));
    e.movzx(esi, e.reg16(SI));
  }
  if (uses_destination) {
    e.mov(r9, e.seg_base(ES));
    e.movzx(edi, e.reg16(DI));
  }
  if (stores) {
    e.written_none();
    e.lea(r11, e.ptr[r9 + r12]);  // the marks of ES's bytes
  }
  if (kind == 0xAA || kind == 0xAE) e.movzx(eax, e.reg16(AX));
  auto marks = [&](const RegExp& at) {
    if (is_word) {
      e.or_(r8w, e.word[at]);
    } else {
      e.or_(r8b, e.byte[at]);
    }
  };
  auto store_indices = [&] {
    if (reads_source) e.mov(e.reg16(SI), si);
    if (uses_destination) e.mov(e.reg16(DI), di);
  };
  auto call_bulk = [&] {
    e.mov(rdi, rbx);
    e.mov(esi, d.repeat);
    e.mov(edx, source);
    e.mov(rax, reinterpret_cast<uint64_t>(bulk_of(op)));
    e.call(rax);
  };
  Xbyak::Label loop;
  e.L(loop);
  switch (kind) {
    case 0xA4:
      e.mov(a, sized(e, r10 + rsi, is_word));
      e.mov(sized(e, r9 + rdi, is_word), a);
      marks(r11 + rdi);
      break;
    case 0xAA:
      e.mov(sized(e, r9 + rdi, is_word), a);
      marks(r11 + rdi);
      break;
    case 0xAC: e.mov(a, sized(e, r10 + rsi, is_word)); break;
    case 0xA6:
      e.mov(a, sized(e, r10 + rsi, is_word));
      e.cmp(a, sized(e, r9 + rdi, is_word));
      break;
    default: e.cmp(a, sized(e, r9 + rdi, is_word)); break;
  }
  if (compares) {
    // The flags of the comparison stay for the test of ZF and for the guest.
    Xbyak::Label taken, stopped, rest;
    if (reads_source) {
      e.lea(esi, e.ptr[rsi + rdx]);
      e.movzx(esi, si);
    }
    e.lea(edi, e.ptr[rdi + rdx]);
    e.movzx(edi, di);
    e.lea(ecx, e.ptr[rcx - 1]);
    e.jecxz(taken);
    if (while_equal) {
      e.je(loop, near);
    } else {
      e.jne(loop, near);
    }
    e.jmp(stopped);
    // All the elements taken here: on in bulk while the prefix holds and more are left.
    e.L(taken);
    if (while_equal) {
      e.je(rest);
    } else {
      e.jne(rest);
    }
    e.L(stopped);
    e.lea(ecx, e.ptr[rcx + r11]);
    store_indices();
    e.mov(e.reg16(CX), cx);
    // The elements not taken are not counted: string_work - CX, without touching the host's
    // flags (NOT and LEA leave them).
    e.not_(ecx);
    e.mov(eax, e.dword[rbx + work_at]);
    e.lea(eax, e.ptr[rax + rcx + 1]);
    e.mov(e.dword[rbx + work_at], eax);
    e.jmp(join, near);
    e.L(rest);
    e.mov(ecx, r11d);
    e.jecxz(stopped);
    store_indices();
    e.mov(e.reg16(CX), r11w);
    e.sub(e.dword[rbx + work_at], r11d);  // counted already; the bulk loop counts them again
    call_bulk();
    e.flags_stored();
    e.flags_to_host();
    e.jmp(join, near);
  } else {
    // A 16-bit add keeps the upper half of the register 0: the offset wraps in the segment.
    if (reads_source) e.add(si, dx);
    if (uses_destination) e.add(di, dx);
    e.dec(ecx);
    e.jnz(loop, near);
    store_indices();
    e.mov(e.reg16(CX), cx);
    if (kind == 0xAC) e.mov(e.reg_of(AX, is_word), a);
    if (stores) e.check_noted();
    e.jmp(join, near);
    e.L(in_bulk);
    call_bulk();
    if (stores) {
      e.mov(r8d, eax);
      e.check_noted();
    }
    e.jmp(join, near);
  }
  // CX = 0: nothing changes.
  e.L(zero);
  if (compares) {
    e.flags_stored();
    e.flags_to_host();
  }
  e.L(join);
  if (compares) e.flags_set();
  // The iterations add up to a poll: back to the run loop after this instruction. (The high
  // half of the count is tested without touching the host's flags.)
  Xbyak::Label goes_on;
  e.movzx(ecx, e.word[rbx + work_at + 2]);
  e.jecxz(goes_on);
  e.exit_flags();
  e.set_ip(d.next_ip());
  e.refund_rest_of_run();
  e.exit_back();
  e.L(goes_on);
  return Emitted::goes_on;
}

}  // namespace

Emitted emit_string(Emitter& e, Decoded& d) {
  if (d.repeat != 0) return emit_repeated(e, d);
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
    case 0xAA: {  // STOS, with rax, rcx and rdx only, so that it keeps copies of registers
      Xbyak::Reg64 di = e.address_reg(DI, e.rcx);
      e.mov(e.rdx, e.seg_base(ES));
      e.lea(e.rdx, e.ptr[e.rdx + di]);
      if (e.has_copy(AX)) {
        e.ensure_copy(AX);
        e.mov(sized(e, e.rdx, is_word),
              is_word ? Xbyak::Reg(Emitter::copy16(AX)) : Xbyak::Reg(Emitter::copy8(AX)));
      } else {
        Xbyak::Reg a = Emitter::acc(is_word);
        e.load_reg(a, AX, is_word);
        e.mov(sized(e, e.rdx, is_word), a);
      }
      step_index_in(e, DI, di, is_word, e.rax);
      e.check_store(e.rdx, width);
      break;
    }
    case 0xAC: {  // LODS, with rax, rcx and rdx only, so that it keeps copies of registers
      Xbyak::Reg64 si = e.address_reg(SI, e.rcx);
      e.mov(e.rdx, e.seg_base(source));
      if (is_word && e.has_copy(AX)) {
        e.movzx(Emitter::copy32(AX), e.word[e.rdx + si]);
        e.copy_valid[AX] = e.copy_dirty[AX] = true;
        step_index_in(e, SI, si, is_word, e.rdx);
        break;
      }
      e.movzx(e.eax, sized(e, e.rdx + si, is_word));
      step_index_in(e, SI, si, is_word, e.rdx);
      if (is_word) {
        e.set16(AX, e.eax);
      } else {
        e.to_register(
            AX, false, [&](const Xbyak::Operand& dest) { e.mov(dest, e.al); }, true);
      }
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
