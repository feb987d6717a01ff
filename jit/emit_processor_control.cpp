// Flag instructions in host code: CLC, STC and CMC on the host's own CF (the other flags stay
// as they are), CLI, CLD and STD on their bytes, LAHF and SAHF. STI, HLT and the rest stay
// with the interpreter, since the run loop has work after them.
#include "jit/emitter.h"

namespace tty86::jit {

Emitted emit_processor_control(Emitter& e, Decoded& d) {
  switch (d.opcode) {
    case 0xF5:
    case 0xF8:
    case 0xF9:
      e.flags_to_host();
      if (d.opcode == 0xF5) e.cmc();
      if (d.opcode == 0xF8) e.clc();
      if (d.opcode == 0xF9) e.stc();
      e.flags_set();
      return Emitted::goes_on;
    case 0x9E: {
      // SAHF: SF, ZF, PF and CF from AH into the host's flags (whose OF the host's SAHF keeps)
      // or into m.translated_flags, and AF into its byte: bit 4 of AH, looked up where
      // unpack_flags() finds it, so that the host's flags are left alone.
      e.movzx(e.ecx, e.reg8(AH));
      e.mov(e.rdx, reinterpret_cast<uint64_t>(flag_word::low_bytes.data()));
      e.movzx(e.edx, e.byte[e.rdx + e.rcx * 8 + 2]);
      e.mov(e.flag(offsetof(Machine, AF)), e.dl);
      if (e.flags_in_host) {
        e.mov(e.ah, e.cl);
        e.sahf();
        e.flags_set();
      } else {
        e.mov(e.byte[e.rbx + static_cast<int>(offsetof(Machine, translated_flags)) + 1], e.cl);
      }
      return Emitted::goes_on;
    }
    case 0x9F: {
      // LAHF: SF, ZF, PF and CF as m.translated_flags holds them, AF from its byte, bit 1 set.
      e.flags_to_memory();
      e.movzx(e.eax, e.byte[e.rbx + static_cast<int>(offsetof(Machine, translated_flags)) + 1]);
      e.and_(e.eax, 0xC5);
      e.movzx(e.edx, e.flag(offsetof(Machine, AF)));
      e.shl(e.edx, 4);
      e.lea(e.eax, e.ptr[e.rax + e.rdx + 2]);
      auto store = [&](const Xbyak::Operand& to) { e.mov(to, e.al); };
      e.to_register(AH, false, store, true);
      return Emitted::goes_on;
    }
    case 0xFA: e.mov(e.flag(offsetof(Machine, IF)), 0); return Emitted::goes_on;
    case 0xFC: e.mov(e.flag(offsetof(Machine, DF)), 0); return Emitted::goes_on;
    case 0xFD: e.mov(e.flag(offsetof(Machine, DF)), 1); return Emitted::goes_on;
    default: return Emitted::none;
  }
}

}  // namespace tty86::jit
