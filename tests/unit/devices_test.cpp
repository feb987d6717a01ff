// The devices behind the ports: the timer chip's channel 0 counting down from the host's clock,
// its latch and byte order, and the display's retrace status.
#include <gtest/gtest.h>

#include "devices/ports.h"
#include "support/machine_fixture.h"

namespace tty86::testing {
namespace {

class DevicePorts : public MachineTest {
 protected:
  uint16_t read_count() {
    uint8_t low = read_port(m, 0x40);
    return static_cast<uint16_t>(low | read_port(m, 0x40) << 8);
  }
};

// 1,193,182 input clocks a second: after 1 ms, 1193 of them; after 55 ms, 65,625, one more
// than a whole period of 65,536.
TEST_F(DevicePorts, CountRunsDownFrom65536ByTheHostClock) {
  host.now = 1;
  EXPECT_EQ(read_count(), 0x10000 - 1193);
  host.now = 55;
  EXPECT_EQ(read_count(), 0x10000 - (65625 - 65536));
}

TEST_F(DevicePorts, LatchedCountIsHeldUntilBothBytesAreRead) {
  host.now = 1;
  write_port(m, 0x43, 0x00);
  host.now = 2;
  EXPECT_EQ(read_count(), 0x10000 - 1193) << "the count as it was when latched";
  EXPECT_EQ(read_count(), 0x10000 - 2386) << "then the running count again";
}

TEST_F(DevicePorts, ModeSetStartsAgainWithTheLowByte) {
  host.now = 1;
  EXPECT_EQ(read_port(m, 0x40), (0x10000 - 1193) & 0xFF);
  write_port(m, 0x43, 0x36);  // channel 0, low then high byte, mode 3
  EXPECT_EQ(read_port(m, 0x40), (0x10000 - 1193) & 0xFF);
}

TEST_F(DevicePorts, CommandForAnotherChannelLeavesChannel0Alone) {
  host.now = 1;
  write_port(m, 0x43, 0x00);
  EXPECT_EQ(read_port(m, 0x40), (0x10000 - 1193) & 0xFF);
  write_port(m, 0x43, 0x80);  // latch channel 2
  host.now = 2;
  EXPECT_EQ(read_port(m, 0x40), (0x10000 - 1193) >> 8) << "channel 0's latch goes on";
  EXPECT_EQ(m.ports[0x43], 0x80) << "the port still holds what was written";
}

TEST_F(DevicePorts, InInstructionReadsTheCount) {
  host.now = 1;
  code({0xE4, 0x40, 0x88, 0xC4, 0xE4, 0x40, 0x86, 0xC4});  // in al, 40h; mov ah, al; ...
  step();
  step();
  step();
  step();
  EXPECT_EQ(m.regs[AX], 0x10000 - 1193);
}

// 60 frames a second: the retrace is the last 1.2 ms of each 16.67 ms frame.
TEST_F(DevicePorts, DisplayStatusShowsTheRetraceAndTogglesOutsideIt) {
  for (uint16_t port : {0x3DA, 0x3BA}) {
    host.now = 16;  // 16,000 us into the first frame: in the retrace
    EXPECT_EQ(read_port(m, port), 0x09) << port;
    host.now = 20;  // 3,333 us into the second: drawing
    uint8_t first = read_port(m, port);
    uint8_t second = read_port(m, port);
    EXPECT_EQ(first & 0x08, 0) << port;
    EXPECT_EQ(first ^ second, 0x01) << port;
  }
}

TEST_F(DevicePorts, OtherPortsHoldWhatWasWritten) {
  write_port(m, 0x1234, 0x5A);
  EXPECT_EQ(read_port(m, 0x1234), 0x5A);
  write_port(m, 0x40, 0x12);  // the reload value is taken, the count keeps its period
  host.now = 1;
  EXPECT_EQ(read_count(), 0x10000 - 1193);
}

}  // namespace
}  // namespace tty86::testing
