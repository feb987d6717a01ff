#include <array>

#include "cpu/cpu.h"
#include "cpu/handlers.h"
#include "cpu/operands.h"
#include "host/host.h"

namespace tty86 {

namespace {

constexpr Handler _ = unimplemented;

// The one place that maps an opcode to its handler, row by row as the opcode map reads.
constexpr std::array<Handler, 256> dispatch_table = {
    // 00h-0Fh
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    // 10h-1Fh
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    // 20h-2Fh
    _,
    _,
    _,
    _,
    _,
    _,
    prefix,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    prefix,
    _,
    // 30h-3Fh
    _,
    _,
    _,
    _,
    _,
    _,
    prefix,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    prefix,
    _,
    // 40h-4Fh
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    // 50h-5Fh
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    // 60h-6Fh
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    // 70h-7Fh
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    // 80h-8Fh
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    // 90h-9Fh
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    // A0h-AFh
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    // B0h-BFh
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    // C0h-CFh
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    // D0h-DFh
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    // E0h-EFh
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    // F0h-FFh
    _,
    _,
    prefix,
    prefix,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
    _,
};

}  // namespace

void execute_instruction(Machine& m, uint8_t repeat_prefix, SegReg* segment_override) {
  dispatch_table[code_byte(m, 0)](m, repeat_prefix, segment_override);
}

// A prefix belongs to the instruction that follows it: the last segment override and the last
// repeat byte win. They are gathered in a loop so that any run of them costs no host stack. A
// segment holding nothing but prefixes never reaches an instruction; after one whole segment's
// worth the step ends where it began, so the guest spins as in a jump to itself, and the run
// loop still delivers ticks between such steps.
void prefix(Machine& m, uint8_t repeat_prefix, SegReg* segment_override) {
  for (uint32_t seen = 0; seen < 0x10000; ++seen) {
    uint8_t opcode = code_byte(m, 0);
    switch (opcode) {
      case 0x26: segment_override = &m.seg[ES]; break;
      case 0x2E: segment_override = &m.seg[CS]; break;
      case 0x36: segment_override = &m.seg[SS]; break;
      case 0x3E: segment_override = &m.seg[DS]; break;
      case 0xF2:
      case 0xF3: repeat_prefix = opcode; break;
      default: dispatch_table[opcode](m, repeat_prefix, segment_override); return;
    }
    advance_ip(m, 1);
  }
}

void unimplemented(Machine& m, uint8_t, SegReg*) { unimplemented_opcode(m, m.ip); }

void unimplemented_opcode(Machine& m, uint16_t opcode_ip) {
  const uint8_t* c = m.seg[CS].base + opcode_ip;
  fail(*m.host, "%04x:%04x %02x%02x%02x not implemented\n", m.seg[CS].selector, opcode_ip, c[0],
       c[1], c[2]);
}

}  // namespace tty86
