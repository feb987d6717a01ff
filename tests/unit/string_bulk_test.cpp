// Repeated string instructions against the same instruction run one element at a time: over
// random runs, overlapping or not, near the end of a segment or not, in both directions, the
// machine must end up the same byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "bios/bios.h"
#include "cpu/cpu.h"
#include "support/case_names.h"
#include "support/fake_host.h"

namespace tty86::testing {
namespace {

struct StringRun {
  uint8_t opcode, repeat;
  unsigned seed;
};

struct Outcome {
  std::vector<uint8_t> mem;
  std::vector<uint16_t> regs;
  std::vector<uint8_t> flags;
  std::vector<uint8_t> ports;
  bool operator==(const Outcome&) const = default;
};

bool compares(uint8_t opcode) { return opcode == 0xA6 || opcode == 0xA7 || opcode >= 0xAE; }

Outcome execute(const StringRun& run, bool element_by_element) {
  FakeHost host;
  auto owner = std::make_unique<Machine>();
  Machine& m = *owner;
  init_machine(m, &host);
  std::mt19937 r(run.seed);
  // Few distinct byte values, so comparisons match often enough to run on; every other run
  // has long equal stretches with a rare odd byte, so scans run far before they stop.
  bool sparse = run.seed % 2 == 1;
  for (uint32_t a = 0x10000; a < 0x40000; ++a) {
    m.mem[a] = static_cast<uint8_t>(sparse ? (r() % 500 == 0 ? 1 + r() % 2 : 0) : r() % 3);
  }
  load_segment(m, DS, 0x1000);
  load_segment(m, ES, run.seed % 3 == 0 ? 0x1000 : 0x1100);  // same segment: overlapping runs
  bool near_end = run.seed % 5 == 0;
  m.regs[SI] = static_cast<uint16_t>((near_end ? 0xFF00 : 0) + r() % 0x1000);
  m.regs[DI] = static_cast<uint16_t>(run.seed % 4 == 1 ? m.regs[SI] + r() % 6 - 2
                                                       : (near_end ? 0xF800 : 0) + r() % 0x1000);
  m.regs[CX] = static_cast<uint16_t>(r() % (run.seed % 7 == 0 ? 0x4000 : 200));
  m.regs[AX] = static_cast<uint16_t>(sparse ? (r() % 2) * 0x0101 : r() % 3 | (r() % 3) << 8);
  m.DF = run.seed % 6 == 5;
  m.regs[DX] = static_cast<uint16_t>(r() % 3);
  for (unsigned p = 0; p < 4; ++p) m.ports[p] = static_cast<uint8_t>(r());
  m.ip = 0x0100;
  if (element_by_element) {
    while (m.regs[CX] != 0) {
      m.ip = 0x0100;
      m.mem[0x100] = run.opcode;
      execute_instruction(m);
      m.regs[CX] = static_cast<uint16_t>(m.regs[CX] - 1);
      if (compares(run.opcode) && m.ZF != (run.repeat == 0xF3)) break;
    }
  } else {
    m.mem[0x100] = run.repeat;
    m.mem[0x101] = run.opcode;
    execute_instruction(m);
  }
  return Outcome{std::vector<uint8_t>(m.mem + 0x10000, m.mem + 0x40000),
                 std::vector<uint16_t>(std::begin(m.regs), std::end(m.regs)),
                 {m.CF, m.PF, m.AF, m.ZF, m.SF, m.OF},
                 std::vector<uint8_t>(m.ports, m.ports + 4)};
}

class RepeatedString : public ::testing::TestWithParam<uint8_t> {};

TEST_P(RepeatedString, GivesTheSameMachineAsOneElementAtATime) {
  for (unsigned seed = 0; seed < 120; ++seed) {
    for (uint8_t repeat : {uint8_t{0xF2}, uint8_t{0xF3}}) {
      StringRun run{GetParam(), repeat, seed * 31 + GetParam()};
      ASSERT_TRUE(execute(run, false) == execute(run, true))
          << "opcode " << std::hex << int{run.opcode} << " repeat " << int{repeat} << " seed "
          << std::dec << run.seed;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Opcodes, RepeatedString,
                         ::testing::Values(0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE,
                                           0xAF, 0x6C, 0x6D, 0x6E, 0x6F),
                         hex_name{"Opcode"});

}  // namespace
}  // namespace tty86::testing
