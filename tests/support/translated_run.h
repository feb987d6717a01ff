// Straight runs of translated code against the interpreter: the same code from the same state,
// run as translated runs (and again from where a run ends early) and as single interpreted
// steps, must leave the same registers, flags and memory. Each family's tests give their cases
// to expect_translated_as_interpreted().
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "bios/bios.h"
#include "cpu/cpu.h"
#include "jit/jit.h"
#include "machine/machine.h"
#include "support/fake_host.h"

namespace tty86::testing {

inline constexpr uint16_t code_at = 0x1000;     // 0000:1000
inline constexpr uint16_t handler_at = 0x2000;  // INT 60h's handler
inline constexpr uint16_t data_at = 0x3000;     // DS:SI, DS:BX
inline constexpr uint16_t stack_top = 0x6000;
inline constexpr uint32_t compared = 0x30000;  // the memory compared: everything the cases reach

// Eight NOPs before the code: a run long enough to keep copies of registers.
inline std::vector<uint8_t> long_run(std::initializer_list<uint8_t> code) {
  std::vector<uint8_t> bytes(8 + code.size(), 0x90);
  std::copy(code.begin(), code.end(), bytes.begin() + 8);
  return bytes;
}

struct RunCase {
  const char* name;
  std::vector<uint8_t> code;
  unsigned steps;
  std::vector<uint8_t> handler = {};
};

struct Side {
  std::unique_ptr<Machine> owner = std::make_unique<Machine>();
  Machine& m = *owner;
  FakeHost host;

  Side(const RunCase& c, uint16_t flags) {
    init_machine(m, &host);
    std::copy(c.code.begin(), c.code.end(), m.mem + code_at);
    std::copy(c.handler.begin(), c.handler.end(), m.mem + handler_at);
    for (unsigned i = 0; i < 64; ++i) m.mem[data_at + i] = static_cast<uint8_t>(0x81 + 37 * i);
    store_word(m.mem + 4 * 0x60, handler_at);
    store_word(m.mem + 4 * 0x60 + 2, 0);
    const uint16_t regs[8] = {0x8001,    0x0003,    0x7FFF,  data_at + 8,
                              stack_top, stack_top, data_at, 0x00FF};
    std::memcpy(m.regs, regs, sizeof regs);
    unpack_flags(m, flags);
    m.ip = code_at;
  }
};

// Runs c both ways from each of two sets of flags (IF alone, and IF with CF, PF, AF, ZF, SF, OF)
// and compares what they leave.
inline void expect_translated_as_interpreted(const RunCase& c) {
  for (uint16_t flags : {uint16_t{0xF202}, uint16_t{0xFAD7}}) {
    SCOPED_TRACE(flags);
    Side interpreted(c, flags), translated(c, flags);
    Translations* t = create_translations(translated.m);
    ASSERT_NE(t, nullptr);
    for (unsigned i = 0; i < c.steps; ++i) ASSERT_EQ(execute_chain(interpreted.m, 1), 1u);
    unsigned ran = 0, runs = 0;
    while (ran < c.steps) {
      ASSERT_TRUE(instruction_translated(translated.m)) << "at " << translated.m.ip;
      ran += run_one_translation(translated.m, c.steps - ran);
      ++runs;
    }
    EXPECT_EQ(ran, c.steps);
    const Machine& a = interpreted.m;
    const Machine& b = translated.m;
    for (unsigned r = 0; r < 8; ++r) EXPECT_EQ(a.regs[r], b.regs[r]) << "register " << r;
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(a.seg[s].selector, b.seg[s].selector);
    EXPECT_EQ(a.ip, b.ip);
    EXPECT_EQ(pack_flags(a), pack_flags(b));
    EXPECT_EQ(std::memcmp(a.mem, b.mem, compared), 0);
    destroy_translations(t);
  }
}

class TranslatedRun : public ::testing::TestWithParam<RunCase> {};

}  // namespace tty86::testing
