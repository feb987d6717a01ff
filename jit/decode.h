// One guest instruction as the translator sees it: the structural decode of cpu/decode.h, with
// its offset in CS and what the analysis of its run found.
#pragma once

#include <cstdint>

#include "cpu/decode.h"
#include "machine/machine.h"

namespace tty86::jit {

struct Decoded : Instruction {
  uint16_t ip = 0;  // its offset in CS
  // Found by the analysis of the run before it is emitted: the result flags (CF, PF, ZF, SF,
  // OF) whose values after this instruction are never seen, as the instructions after it in
  // the run write them before anything reads them or the run can leave; and of them OF.
  uint16_t flags_unseen = 0;
  bool overflow_unseen = false;
  // Run by a call of the interpreter from the run (no family translates it in this form).
  bool interpreted = false;
  // A conditional jump that the run goes on after, where it is not taken.
  bool falls_through = false;
  // For such a jump in a loop, where taken: the index in the run of its target, the first of
  // the run's last few instructions, which end with the jump back to its start, and which
  // the taken way then runs too (-1 where it leaves the run).
  int side_from = -1;

  uint8_t byte_at(unsigned k) const { return code[k]; }
  uint16_t word_at(unsigned k) const { return load_word(code + k); }
  uint16_t next_ip() const { return static_cast<uint16_t>(ip + length); }
};

// The translator takes apart no instruction with more than this many prefixes.
inline constexpr unsigned most_prefixes = 3;

// Decodes the instruction at `code` (offset ip in CS). Returns false for bytes that are not one
// instruction the translator can take apart: more than a few prefixes.
inline bool decode(const uint8_t* code, uint16_t ip, Decoded& d) {
  d = Decoded{};
  d.ip = ip;
  return decode_instruction(code, d, most_prefixes);
}

}  // namespace tty86::jit
