// The service table, teletype output on the stream, the equipment word, the memory size and the
// empty user timer hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "bios/bios.h"
#include "bios/service_table.h"
#include "support/bios_fixture.h"
#include "support/case_names.h"

namespace tty86::testing {
namespace {

using Services = BiosTest;

class UnservedNumber : public BiosTest, public ::testing::WithParamInterface<int> {};

TEST_P(UnservedNumber, EndsTheRunWithTheUnimplementedServiceLine) {
  uint8_t n = static_cast<uint8_t>(GetParam());
  load_segment(m, CS, 0x1234);
  m.ip = 0x7C52;
  m.regs[AX] = 0x8800;
  char want[64];
  std::snprintf(want, sizeof want, "1234:7c52 int %02x,88 not implemented\n", n);
  EXPECT_EQ(failure_of_call(n), want);
}

INSTANTIATE_TEST_SUITE_P(NoRoutine, UnservedNumber,
                         ::testing::Values(0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0A,
                                           0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x18, 0x19, 0x1B, 0x1D),
                         hex_name{"Int"});

TEST_F(Services, ServedNumbersHaveARoutineAndNoOthers) {
  const std::array<int, 12> served = {0x08, 0x09, 0x10, 0x11, 0x12, 0x13,
                                      0x14, 0x15, 0x16, 0x17, 0x1A, 0x1C};
  for (int n = 0; n < 32; ++n) {
    bool listed = std::find(served.begin(), served.end(), n) != served.end();
    EXPECT_EQ(service_rows[n].routine != nullptr, listed) << n;
  }
}

TEST_F(Services, RoutineIsChosenByTheVectorOffsetNotTheInterruptNumber) {
  set_vector(0x40, 0x0000, 0x0013);
  m.regs[AX] = 0x0800;  // drive parameters
  call(0x40);
  EXPECT_EQ(m.regs[CX], 0x4F12);
  EXPECT_EQ(m.CF, 0);
}

class Teletype : public BiosTest, public ::testing::WithParamInterface<int> {};

TEST_P(Teletype, WritesTheByteInAlOnceAndUninterpretedAndKeepsTheRegisters) {
  uint8_t byte = static_cast<uint8_t>(GetParam());
  m.regs[AX] = static_cast<uint16_t>(0x0E00 | byte);
  m.regs[BX] = 0x0007;
  set_all_flags(true);
  GuestState want = state();
  call(0x10);
  EXPECT_EQ(host.output, std::string(1, static_cast<char>(byte)));
  // The byte also goes into the text screen, whose cells the screen tests check.
  want.mem.assign(m.mem, m.mem + memory_size);
  expect_state(want);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Teletype,
                         ::testing::Values(0x41, 0x0A, 0x0D, 0x00, 0x08, 0x07, 0x1B, 0xFF),
                         hex_name{"Byte"});

class VideoRequest : public BiosTest, public ::testing::WithParamInterface<int> {};

TEST_P(VideoRequest, NotProvidedChangesNothing) {
  m.regs[AX] = static_cast<uint16_t>(GetParam() << 8 | 0x41);
  m.regs[BX] = 0x1234;
  m.regs[CX] = 0x5678;
  m.regs[DX] = 0x9ABC;
  GuestState want = state();
  call(0x10);
  EXPECT_EQ(host.output, "");
  expect_state(want);
}

INSTANTIATE_TEST_SUITE_P(Requests, VideoRequest,
                         ::testing::Values(0x04, 0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x1A, 0xFF),
                         hex_name{"Ah"});

TEST_F(Services, EquipmentListSaysOneDisketteDriveAndAColourDisplay) {
  EXPECT_EQ(word_at(0x410), 0x0021);
  m.regs[AX] = 0xFFFF;
  GuestState want = state();
  want.regs[AX] = 0x0021;
  call(0x11);
  expect_state(want);
}

TEST_F(Services, EquipmentListAndMemorySizeAnswerWhatTheDataAreaHolds) {
  put_word(0x410, 0x4461);
  put_word(0x413, 639);
  call(0x11);
  EXPECT_EQ(m.regs[AX], 0x4461);
  call(0x12);
  EXPECT_EQ(m.regs[AX], 639);
}

TEST_F(Services, MemorySizeIs640KiB) {
  EXPECT_EQ(word_at(0x413), 640);
  m.regs[AX] = 0x1234;
  GuestState want = state();
  want.regs[AX] = 640;
  call(0x12);
  expect_state(want);
}

TEST_F(Services, UserTimerHookWithItsStartUpVectorChangesNothing) {
  m.regs[AX] = 0xFFFF;
  set_all_flags(true);
  GuestState want = state();
  call(0x1C);
  expect_state(want);
}

}  // namespace
}  // namespace tty86::testing
