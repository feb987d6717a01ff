// IN and OUT on the plain port store: a word moves its high byte to or from the next port, a
// port given in the immediate byte reaches port 100h for that high byte, and a word at port
// FFFFh takes its high byte from port 0000h.
#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "support/case_names.h"
#include "support/machine_fixture.h"

namespace tty86::testing {
namespace {

using Ports = std::vector<std::pair<uint16_t, uint8_t>>;

struct PortCase {
  const char* name;
  std::vector<uint8_t> code;
  uint16_t ax, dx;
  Ports ports_before;
  uint16_t ax_after;
  Ports ports_after;  // cells that differ afterwards
  uint16_t length;
};
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

const PortCase port_cases[] = {
    {"OutWordImmediateStoresLowThenHighPort",
     {0xE7, 0x60},
     0x1234,
     0,
     {},
     0x1234,
     {{0x60, 0x34}, {0x61, 0x12}},
     2},
    {"OutWordImmediateAtFFhReachesPort100h",
     {0xE7, 0xFF},
     0x1234,
     0,
     {},
     0x1234,
     {{0xFF, 0x34}, {0x100, 0x12}},
     2},
    {"OutByteImmediateStoresAlOnly", {0xE6, 0x60}, 0x1234, 0, {}, 0x1234, {{0x60, 0x34}}, 2},
    {"InByteImmediateKeepsAh", {0xE4, 0x61}, 0xAAAA, 0, {{0x61, 0x12}}, 0xAA12, {}, 2},
    {"InWordImmediateAtFFhReadsPort100h",
     {0xE5, 0xFF},
     0,
     0,
     {{0xFF, 0x34}, {0x100, 0x12}},
     0x1234,
     {},
     2},
    {"InFromAPortNeverWrittenGivesZero", {0xEC}, 0xFFFF, 0x03F8, {}, 0xFF00, {}, 1},
    {"OutByteDxUsesTheWholeDx", {0xEE}, 0x0055, 0x03F8, {}, 0x0055, {{0x03F8, 0x55}}, 1},
    {"InWordDxReadsTwoPorts", {0xED}, 0, 0x1000, {{0x1000, 0xCD}, {0x1001, 0xAB}}, 0xABCD, {}, 1},
    {"OutWordAtPortFFFFhPutsTheHighByteAtPortZero",
     {0xEF},
     0xABCD,
     0xFFFF,
     {},
     0xABCD,
     {{0xFFFF, 0xCD}, {0x0000, 0xAB}},
     1},
    {"InWordAtPortFFFFhTakesTheHighByteFromPortZero",
     {0xED},
     0,
     0xFFFF,
     {{0xFFFF, 0xCD}, {0x0000, 0xAB}},
     0xABCD,
     {},
     1},
};

class PortInstruction : public MachineTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortInstruction, MovesBytesBetweenAccumulatorAndPorts) {
  const PortCase& c = GetParam();
  m.regs[AX] = c.ax;
  m.regs[DX] = c.dx;
  for (auto [port, v] : c.ports_before) m.ports[port] = v;
  code(c.code);
  std::vector<uint8_t> expected(m.ports, m.ports + port_count);
  for (auto [port, v] : c.ports_after) expected[port] = v;
  step();
  EXPECT_EQ(m.regs[AX], c.ax_after);
  EXPECT_EQ(m.regs[DX], c.dx);
  EXPECT_EQ(m.ip, 0x7C00 + c.length);
  for (uint32_t p = 0; p < port_count; ++p) {
    if (m.ports[p] == expected[p]) continue;
    ADD_FAILURE() << std::hex << "port " << p << " holds " << int{m.ports[p]} << ", expected "
                  << int{expected[p]};
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PortInstruction, ::testing::ValuesIn(port_cases), case_name);

using PortStore = MachineTest;

TEST_F(PortStore, InReturnsWhatTheLastOutStored) {
  m.regs[AX] = 0x1234;
  code({0xE7, 0x60, 0xB8, 0x00, 0x00, 0xE4, 0x61});  // OUT 60h, AX; MOV AX, 0; IN AL, 61h
  step();
  step();
  step();
  EXPECT_EQ(m.regs[AX], 0x0012);
}

}  // namespace
}  // namespace tty86::testing
