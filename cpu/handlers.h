// The instruction handlers of every family, as the dispatch table names them.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace tty86 {

using Handler = void (*)(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);

// Segment-override and repeat prefixes: collected in a loop, then the instruction runs.
void prefix(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);
// Opcodes the processor does not provide.
void unimplemented(Machine& m, uint8_t repeat_prefix, SegReg* segment_override);

// Ends the run with "%04x:%04x %02x%02x%02x not implemented" for the instruction whose opcode
// is at CS:opcode_ip (group opcodes call it after decoding, with ip already advanced).
[[noreturn]] void unimplemented_opcode(Machine& m, uint16_t opcode_ip);

}  // namespace tty86
