// Where tty86 differs from the 8086 by design, a test is skipped or some of its flags are left
// uncompared. Every such rule is one row of the table in rules.cpp, with its reason.
#pragma once

#include <cstdint>
#include <span>

#include "suite.h"

namespace tty86::conformance {

// The test's instruction as the rules look at it: prefixes, opcode and ModRM fields.
struct Instruction {
  uint8_t repeat = 0;          // the last F2h or F3h prefix, or 0
  uint8_t segment_prefix = 0;  // the last of 26h, 2Eh, 36h, 3Eh, or 0
  uint8_t opcode = 0;
  uint8_t modrm = 0;  // the byte after the opcode (meaningful for opcodes with a ModRM byte)
  uint8_t mod = 0, reg = 0, rm = 0;
};

Instruction decode_instruction(const TestCase& t);

// skip: the test is not run. mask: the named flags are not compared. undefined_flags: the
// flags that the suite's metadata marks undefined are not compared. relocate: listed bytes are
// moved to where this machine keeps them (address_here).
enum class RuleKind { skip, mask, undefined_flags, relocate };

struct Rule {
  RuleKind kind;
  uint16_t masked_flags;  // mask rows: the FLAGS bits not compared
  const char* reason;
  bool (*applies)(const TestCase& t, const Instruction& in);
};

std::span<const Rule> rules();

struct Verdict {
  int skipped_by = -1;           // index of the first skip row that applies, or -1
  uint16_t flags_mask = 0xFFFF;  // the FLAGS bits to compare
  bool relocate = false;         // some listed byte lives elsewhere here: see address_here()
};

Verdict judge(const TestCase& t, const Metadata& meta);

// Where this machine keeps a byte that the test lists at a linear address of the 8086.
uint32_t address_here(const TestCase& t, uint32_t address);

}  // namespace tty86::conformance
