// Instructions that no family translates, run inside a translated run by a call of the
// interpreter: the guest's flags go to their bytes and back around the call, the copies of
// registers are forgotten (emit_instruction() does that for an instruction that keeps none),
// and the interpreter runs exactly one instruction as its own run loop would, prefixes,
// interrupts and all. The run goes on after it unless the run loop has work: control went
// elsewhere (an interrupt entered a guest handler), the processor halted, IF is 1 with a
// request waiting, the string iterations are due for a clock poll, or code was written.
#include <bit>
#include <cstddef>
#include <exception>

#include "cpu/cpu.h"
#include "jit/code_writes.h"
#include "jit/emitter.h"

namespace tty86::jit {

namespace {

// What the call tells the run: go on, or leave (after a store into translated code).
enum : uint32_t { goes_on = 0, leaves = 1, leaves_written = 2 };

// ip is the instruction's own; the flags are in m.translated_flags. One copy for each kind of
// write, so that each keeps only its own look at what was written.
template <WriteKind kind>
uint32_t run_interpreted(Machine* m, uint32_t next_ip, uint64_t shape_bits, uint32_t left) {
  try {
    note_chain_left(*m, left);
    auto shape = std::bit_cast<WriteShape>(shape_bits);
    shape.kind = kind;
    WriteStart start = write_start(*m, shape);
    uint16_t cs = m->seg[CS].selector;
    flags_from_translated(*m);
    execute_chain(*m, 1);
    flags_to_translated(*m);
    if (wrote_code(*m, shape, start)) return leaves_written;
    bool on = m->ip == next_ip && m->seg[CS].selector == cs && !at_native_vector(*m) &&
              !m->halted && !(m->IF & m->request_waiting) && m->string_work < 0x10000;
    return on ? goes_on : leaves;
  } catch (...) {
    keep_failure(*m, std::current_exception());
    return leaves;
  }
}

using Interpreted = uint32_t (*)(Machine*, uint32_t, uint64_t, uint32_t);
constexpr Interpreted run_interpreted_of(WriteKind kind) {
  switch (kind) {
    case WriteKind::nothing: return run_interpreted<WriteKind::nothing>;
    case WriteKind::pushes: return run_interpreted<WriteKind::pushes>;
    case WriteKind::operand: return run_interpreted<WriteKind::operand>;
    case WriteKind::string: return run_interpreted<WriteKind::string>;
    case WriteKind::interrupt: return run_interpreted<WriteKind::interrupt>;
    case WriteKind::anything: return run_interpreted<WriteKind::anything>;
  }
  return run_interpreted<WriteKind::anything>;
}

}  // namespace

Emitted emit_interpreted(Emitter& e, Decoded& d) {
  e.flags_to_memory();
  e.set_ip(d.ip);
  e.mov(e.rdi, e.rbx);
  e.ip_into(e.esi, d.next_ip());
  WriteShape shape = write_shape(d);
  e.mov(e.rdx, std::bit_cast<uint64_t>(shape));
  e.left_after_this(e.ecx);
  e.mov(e.rax, reinterpret_cast<uint64_t>(run_interpreted_of(shape.kind)));
  e.call(e.rax);
  Xbyak::Label on, written;
  e.test(e.eax, e.eax);
  e.jz(on, Xbyak::CodeGenerator::T_NEAR);
  // The instruction counts as run; ip is where the interpreter left it.
  e.refund_rest_of_run();
  e.cmp(e.eax, leaves_written);
  e.je(written, Xbyak::CodeGenerator::T_NEAR);
  e.exit_back();
  e.L(written);
  e.exit_back(true);
  e.L(on);
  e.flags_stored();
  return Emitted::goes_on;
}

}  // namespace tty86::jit
