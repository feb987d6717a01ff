// Disassembly of guest code with Capstone in 16-bit mode, written as NASM writes it, with the
// guest's labels for branch targets and a mark on what tty86 does not provide.
#pragma once

#include <capstone/capstone.h>

#include <cstdint>
#include <string>

#include "debug/symbols.h"

namespace tty86::debug {

class Disassembler {
 public:
  explicit Disassembler(const Symbols& symbols);
  ~Disassembler();
  Disassembler(const Disassembler&) = delete;
  Disassembler& operator=(const Disassembler&) = delete;

  struct Line {
    std::string text;
    unsigned length;  // bytes taken, at least 1
  };
  // The instruction in `bytes` (`count` of them, at most 16 used), which sits at cs:ip.
  Line decode(const uint8_t* bytes, size_t count, uint16_t cs, uint16_t ip) const;

 private:
  const Symbols& symbols_;
  csh handle_ = 0;
  cs_insn* insn_ = nullptr;
};

// The number of prefix bytes (segment overrides and repeat prefixes) before the opcode, at
// most 15 and at most `count`.
unsigned prefix_length(const uint8_t* code, size_t count = 15);

// "b4 0e" style: the bytes as lower-case hex pairs, no separator.
std::string hex_bytes(const uint8_t* bytes, size_t count);

}  // namespace tty86::debug
