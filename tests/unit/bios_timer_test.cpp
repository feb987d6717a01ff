// The timer tick, its user hook, and the tick count and real-time clock service.
#include <gtest/gtest.h>

#include <cstdio>

#include "bios/bios.h"
#include "support/bios_fixture.h"
#include "support/case_names.h"

namespace tty86::testing {
namespace {

class Timer : public BiosTest {
 protected:
  uint16_t low() const { return word_at(tick_count); }
  uint16_t high() const { return word_at(tick_count + 2); }
  uint8_t flag() const { return m.mem[midnight_flag]; }
  void set_count(uint16_t cx, uint16_t dx) {
    m.regs[AX] = 0x0100;
    m.regs[CX] = cx;
    m.regs[DX] = dx;
    call(0x1A);
  }
  void tick(unsigned n = 1) {
    for (unsigned i = 0; i < n; ++i) call(0x08);
  }
};

TEST(Bcd, PacksTensAndUnits) {
  EXPECT_EQ(to_bcd(0), 0x00);
  EXPECT_EQ(to_bcd(9), 0x09);
  EXPECT_EQ(to_bcd(10), 0x10);
  EXPECT_EQ(to_bcd(59), 0x59);
  EXPECT_EQ(to_bcd(60), 0x60);
  EXPECT_EQ(to_bcd(99), 0x99);
  EXPECT_EQ(to_bcd(100), 0xA0);  // truncated to a byte
}

TEST_F(Timer, TickAdvancesOnlyTheCount) {
  m.regs[AX] = 0x1234;
  set_all_flags(true);
  GuestState want = state();
  want.mem[tick_count] = 1;
  tick();
  expect_state(want);
}

TEST_F(Timer, TickRaisesTheUserHookAfterAdvancingTheCount) {
  // Vector 1Ch pointed at the clock service reads the count back when the hook is raised.
  set_vector(0x1C, 0x0000, 0x001A);
  set_count(0x0003, 0x0041);
  m.regs[AX] = 0x0000;
  tick();
  EXPECT_EQ(m.regs[CX], 0x0003);
  EXPECT_EQ(m.regs[DX], 0x0042);
}

TEST_F(Timer, TickEntersAGuestUserHookOncePerTick) {
  set_vector(0x1C, 0x0800, 0x0010);
  load_segment(m, SS, 0x3000);
  m.regs[SP] = 0x1000;
  load_segment(m, CS, 0x0000);
  m.ip = 0x7C40;
  tick();
  EXPECT_EQ(m.regs[SP], 0x1000 - 6);
  EXPECT_EQ(m.seg[CS].selector, 0x0800);
  EXPECT_EQ(m.ip, 0x0010);
  EXPECT_EQ(word_at(0x30000 + 0x1000 - 6), 0x7C40);
  EXPECT_EQ(low(), 1);
}

TEST_F(Timer, SixtyFiveThousandFiveHundredThirtySixTicksAreOneHour) {
  tick(65536);
  m.regs[AX] = 0x0000;
  call(0x1A);
  EXPECT_EQ(m.regs[CX], 0x0001);
  EXPECT_EQ(m.regs[DX], 0x0000);
  EXPECT_EQ(byte_reg(m, AL), 0);
}

TEST_F(Timer, ReadingTheCountJustAfterStartUpGivesTheTicksSoFar) {
  tick(5);
  m.regs[AX] = 0x00FF;
  m.regs[CX] = 0xFFFF;
  set_all_flags(true);
  GuestState want = state();
  want.regs[AX] = 0x0000;
  want.regs[CX] = 0x0000;
  want.regs[DX] = 0x0005;
  call(0x1A);
  expect_state(want);
}

TEST_F(Timer, CountPassesMidnightAfterTwentyFourHours) {
  set_count(0x0017, 0xFFFF);
  tick();
  EXPECT_EQ(low(), 0);
  EXPECT_EQ(high(), 0);
  EXPECT_EQ(flag(), 1);
  m.regs[AX] = 0x0000;
  call(0x1A);
  EXPECT_EQ(m.regs[AX], 0x0001);
  EXPECT_EQ(m.regs[CX], 0x0000);
  EXPECT_EQ(m.regs[DX], 0x0000);
  m.regs[AX] = 0x0000;
  call(0x1A);
  EXPECT_EQ(byte_reg(m, AL), 0x00) << "reading clears the flag";
}

TEST_F(Timer, MidnightFlagIsSetNotCounted) {
  set_count(0x0017, 0xFFFF);
  tick();
  put_word(tick_count, 0xFFFF);
  put_word(tick_count + 2, 0x0017);
  tick();
  EXPECT_EQ(flag(), 1);
}

TEST_F(Timer, HourSetAboveTwentyThreeWrapsAtTheNextCarry) {
  set_count(0x0030, 0xFFFF);
  tick();
  EXPECT_EQ(high(), 0x0001);  // 49 mod 24
  EXPECT_EQ(flag(), 1);
}

TEST_F(Timer, HourSetAboveTwentyThreeStaysUntilTheLowWordWraps) {
  set_count(0x0030, 0x0000);
  tick(1000);
  EXPECT_EQ(high(), 0x0030);
  EXPECT_EQ(low(), 1000);
  EXPECT_EQ(flag(), 0);
}

TEST_F(Timer, SettingTheCountClearsTheFlagAndKeepsRegisters) {
  m.mem[midnight_flag] = 1;
  m.regs[AX] = 0x0100;
  m.regs[CX] = 0x0012;
  m.regs[DX] = 0x3456;
  set_all_flags(true);
  GuestState want = state();
  want.mem[tick_count] = 0x56;
  want.mem[tick_count + 1] = 0x34;
  want.mem[tick_count + 2] = 0x12;
  want.mem[midnight_flag] = 0;
  call(0x1A);
  expect_state(want);
}

// AH = 02h reads the time, AH = 04h the date, both from the host's local time in BCD.
struct ClockCase {
  const char* name;
  uint8_t ah;
  CalendarTime at;
  uint16_t cx, dx;
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class ClockRead : public Timer, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockRead, ReadsTheHostTimeOrDateInBcd) {
  host.calendar = GetParam().at;
  m.regs[AX] = static_cast<uint16_t>(GetParam().ah << 8 | 0xAA);
  m.CF = 1;
  GuestState want = state();
  want.regs[CX] = GetParam().cx;
  want.regs[DX] = GetParam().dx;
  set_flag(want, cf_bit, false);
  call(0x1A);
  expect_state(want);
}

INSTANTIATE_TEST_SUITE_P(
    TimesAndDates, ClockRead,
    ::testing::Values(
        ClockCase{"TimeInSummer", 0x02, {2024, 3, 7, 14, 5, 9, 1}, 0x1405, 0x0901},
        ClockCase{"TimeInWinter", 0x02, {2024, 3, 7, 14, 5, 9, 0}, 0x1405, 0x0900},
        ClockCase{"TimeWithSummerUnknown", 0x02, {2024, 3, 7, 14, 5, 9, -1}, 0x1405, 0x0900},
        ClockCase{"TimeInALeapSecond", 0x02, {1999, 12, 31, 23, 59, 60, 0}, 0x2359, 0x6000},
        ClockCase{"TimeAtMidnight", 0x02, {2000, 1, 1, 0, 0, 0, 0}, 0x0000, 0x0000},
        ClockCase{"DateIn2024", 0x04, {2024, 3, 7, 14, 5, 9, 1}, 0x2024, 0x0307},
        ClockCase{"DateIn1999", 0x04, {1999, 12, 31, 0, 0, 0, 0}, 0x1999, 0x1231},
        ClockCase{"DateIn2000", 0x04, {2000, 1, 1, 0, 0, 0, 0}, 0x2000, 0x0101},
        ClockCase{"DateIn2100", 0x04, {2100, 2, 28, 0, 0, 0, 0}, 0x2100, 0x0228}),
    case_name);

TEST_F(Timer, SettingTimeOrDateChangesNothing) {
  for (uint16_t ax : {0x0300, 0x0500}) {
    m.regs[AX] = ax;
    m.regs[CX] = 0x1234;
    m.regs[DX] = 0x5678;
    for (bool flags : {false, true}) {
      set_all_flags(flags);
      GuestState want = state();
      call(0x1A);
      expect_state(want);
    }
  }
}

class ClockRequest : public Timer, public ::testing::WithParamInterface<int> {};

TEST_P(ClockRequest, NotProvidedEndsTheRunWithTheUnimplementedLine) {
  m.regs[AX] = static_cast<uint16_t>(GetParam() << 8);
  m.ip = 0x7C08;
  char want[64];
  std::snprintf(want, sizeof want, "0000:7c08 int 1a,%02x not implemented\n", GetParam());
  EXPECT_EQ(failure_of_call(0x1A), want);
}

INSTANTIATE_TEST_SUITE_P(Requests, ClockRequest, ::testing::Values(0x06, 0x07, 0x0A, 0x80, 0xFF),
                         hex_name{"Ah"});

}  // namespace
}  // namespace tty86::testing
