// Flag instructions in host code: CLC, STC and CMC on the host's own CF (the other flags stay
// as they are), CLI, CLD and STD on their bytes. STI, HLT and the rest stay with the
// interpreter, since the run loop has work after them.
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
    case 0xFA: e.mov(e.flag(offsetof(Machine, IF)), 0); return Emitted::goes_on;
    case 0xFC: e.mov(e.flag(offsetof(Machine, DF)), 0); return Emitted::goes_on;
    case 0xFD: e.mov(e.flag(offsetof(Machine, DF)), 1); return Emitted::goes_on;
    default: return Emitted::none;
  }
}

}  // namespace tty86::jit
