// IN and OUT in host code: a call to the interpreter's own port access (cpu/ports.h), with the
// guest's flags in m.translated_flags and its registers in the Machine. No device behind a port
// has work for the run loop after a write, so the run goes on after either, unless the access
// failed (a host clock that fails under a test).
#include <cstddef>
#include <exception>

#include "cpu/ports.h"
#include "jit/emitter.h"

namespace tty86::jit {

namespace {

// A byte or word in from, or out to, `port`, with ip past the instruction. `left` is what the
// budget holds after this instruction: a clock that counts instructions reads from it how far
// the chain has come. Nonzero when the access failed and the run must end.
template <bool out, bool is_word>
uint32_t translated_port(Machine* m, uint32_t port, uint32_t left) {
  try {
    note_chain_left(*m, left);
    if constexpr (out) {
      port_out(*m, is_word, static_cast<uint16_t>(port));
    } else {
      port_in(*m, is_word, static_cast<uint16_t>(port));
    }
    return 0;
  } catch (...) {
    keep_failure(*m, std::current_exception());
    return 1;
  }
}

using PortCall = uint32_t (*)(Machine*, uint32_t, uint32_t);
constexpr PortCall port_calls[2][2] = {
    {translated_port<false, false>, translated_port<false, true>},
    {translated_port<true, false>, translated_port<true, true>},
};

}  // namespace

Emitted emit_ports(Emitter& e, Decoded& d) {
  uint8_t op = d.opcode;
  bool out = (op & 2) != 0, is_word = (op & 1) != 0;
  e.flags_to_memory();
  e.set_ip(d.next_ip());
  e.mov(e.rdi, e.rbx);
  if (op <= 0xE7) {
    e.mov(e.esi, d.byte_at(d.operands_end));
  } else {
    e.movzx(e.esi, e.reg16(DX));
  }
  e.left_after_this(e.edx);
  e.mov(e.rax, reinterpret_cast<uint64_t>(port_calls[out][is_word]));
  e.call(e.rax);
  Xbyak::Label goes_on;
  e.test(e.eax, e.eax);
  e.jz(goes_on, Xbyak::CodeGenerator::T_NEAR);
  e.refund_rest_of_run();
  e.exit_back();
  e.L(goes_on);
  return Emitted::goes_on;
}

}  // namespace tty86::jit
