// Where tty86 differs from the 8086 by design, a test is skipped or some of its flags are
// compared with this machine's own rule instead of the hardware's. Every such rule is one row
// of a table in rules.cpp, with its reason. There is one table for each set of tests: the
// 8086's own, and the 80186 additions, which were captured on an 80286 in real mode.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "suite.h"

namespace tty86::conformance {

// The test's instruction as the rules look at it: prefixes, opcode and ModRM fields.
struct Instruction {
  uint8_t prefixes = 0;        // the bytes before the opcode
  uint8_t repeat = 0;          // the last F2h or F3h prefix, or 0
  uint8_t segment_prefix = 0;  // the last of 26h, 2Eh, 36h, 3Eh, or 0
  uint8_t opcode = 0;
  uint8_t modrm = 0;  // the byte after the opcode (meaningful for opcodes with a ModRM byte)
  uint8_t mod = 0, reg = 0, rm = 0;
};

Instruction decode_instruction(const TestCase& t);

// skip: the test is not run. own_flags: the named flags are compared with what this machine's
// own rule makes of them, not with the hardware's. undefined_flags: the flags that the suite's
// metadata marks undefined are not compared. relocate: listed bytes are moved to where this
// machine keeps them (address_here). unanswered_ports: every port cell reads FFh during the
// test. pushed_flags: bits 12-15 of the FLAGS word that the instruction's interrupt pushed are
// expected as this machine pushes them.
enum class RuleKind { skip, own_flags, undefined_flags, relocate, unanswered_ports, pushed_flags };

struct Rule {
  RuleKind kind;
  uint16_t own_flags;  // own_flags rows: the FLAGS bits this machine sets by its own rule
  const char* reason;
  bool (*applies)(const TestCase& t, const Instruction& in);
  // own_flags rows: the FLAGS word as this machine's rule leaves it (the own_flags bits count).
  uint16_t (*flags_here)(const TestCase& t, const Instruction& in) = nullptr;
};

enum class TestSet { i8086, i80186 };

// The set that a directory's metadata names by its processor: "8086" (or no metadata at all)
// for the 8086 set, "286" for the 80186 additions; none for any other processor.
std::optional<TestSet> test_set_of(const Metadata& meta);
const char* name_of(TestSet set);

std::span<const Rule> rules(TestSet set = TestSet::i8086);

struct Verdict {
  int skipped_by = -1;            // index of the first skip row that applies, or -1
  uint16_t flags_mask = 0xFFFF;   // the FLAGS bits to compare
  uint16_t own_mask = 0;          // of those, the bits expected as this machine's rule sets them
  uint16_t own_flags = 0;         // their values by that rule
  bool relocate = false;          // some listed byte lives elsewhere here: see address_here()
  uint8_t segments = 0xF;         // the segment registers the instruction reaches memory by
  bool unanswered_ports = false;  // the port cells read FFh, as the hardware's bus did
  // The listed byte that holds bits 8-15 of a pushed FLAGS word, or -1; its high four bits are
  // expected as this machine pushes them, all 1.
  int64_t pushed_flags_high_byte = -1;

  // The FLAGS word expected after the test, given the hardware's.
  uint16_t expected_flags(uint16_t hardware) const {
    return static_cast<uint16_t>((hardware & ~own_mask) | (own_flags & own_mask));
  }
};

// By the rules of the set that the metadata names (test_set_of() must name one).
Verdict judge(const TestCase& t, const Metadata& meta);

// Where this machine keeps a byte that the test lists at a linear address of the 8086.
// `segments`: those the instruction reaches memory through (Verdict::segments).
uint32_t address_here(const TestCase& t, uint32_t address, uint8_t segments = 0xF);

}  // namespace tty86::conformance
