// The rules that skip a test or leave flags uncompared, on hand-made tests.
#include "rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tty86::conformance {
namespace {

constexpr uint16_t CF = 0x0001, PF = 0x0004, AF = 0x0010, ZF = 0x0040, SF = 0x0080, OF = 0x0800;

struct RuleCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<RegSlot, uint16_t>> initial;  // besides the defaults below
  std::vector<RamByte> ram;                           // besides the instruction bytes
  std::vector<std::pair<RegSlot, uint16_t>> final;
  const char* skipped_because;  // a part of the skip row's reason, or nullptr: the test runs
  uint16_t masked;              // FLAGS bits not compared when it runs
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// CS:IP = 1000:0100, DS = 2000h, ES = 3000h, SS:SP = 4000:0100, all flags clear. The
// instruction bytes are listed at CS:IP onwards, wrapping in CS as the 8086 fetches them.
TestCase make_test(const RuleCase& c) {
  TestCase t;
  t.name = c.name;
  t.bytes = c.bytes;
  t.initial.present = (1u << reg_slot_count) - 1;
  t.initial.value[cs] = 0x1000;
  t.initial.value[ip] = 0x0100;
  t.initial.value[ds] = 0x2000;
  t.initial.value[es] = 0x3000;
  t.initial.value[ss] = 0x4000;
  t.initial.value[sp] = 0x0100;
  t.initial.value[flags] = 0xF002;
  for (auto [slot, v] : c.initial) t.initial.value[slot] = v;
  for (size_t k = 0; k < c.bytes.size(); ++k) {
    uint32_t offset = (t.initial.value[ip] + k) & 0xFFFF;
    t.initial_ram.push_back({uint32_t{t.initial.value[cs]} * 16 + offset, c.bytes[k]});
  }
  t.initial_ram.insert(t.initial_ram.end(), c.ram.begin(), c.ram.end());
  t.final_ram = t.initial_ram;
  for (auto [slot, v] : c.final) {
    t.final.value[slot] = v;
    t.final.present |= static_cast<uint16_t>(1u << slot);
  }
  return t;
}

const RuleCase rule_cases[] = {
    {"AddLeavesAfUncompared", {0x00, 0xC0}, {}, {}, {}, nullptr, AF},
    {"IncOfAWordInMemoryLeavesAfUncompared", {0xFF, 0x07}, {}, {}, {}, nullptr, AF},
    {"MovComparesEveryFlag", {0x88, 0xC0}, {}, {}, {}, nullptr, 0},
    {"AndComparesAfWithoutMetadata", {0x20, 0xC0}, {}, {}, {}, nullptr, 0},
    {"PopfComparesAf", {0x9D}, {}, {}, {}, nullptr, 0},
    {"ShlByOneLeavesOfUncompared", {0xD0, 0xE0}, {}, {}, {}, nullptr, OF},
    {"ShrByClLeavesOfUncompared", {0xD3, 0xE8}, {}, {}, {}, nullptr, OF},
    {"RolByOneComparesOf", {0xD0, 0xC0}, {}, {}, {}, nullptr, 0},
    {"MulLeavesSfZfPfUncompared", {0xF6, 0xE0}, {}, {}, {}, nullptr, SF | ZF | PF},
    {"ImulAlsoLeavesCfOfUncompared", {0xF7, 0xE8}, {}, {}, {}, nullptr, CF | OF | SF | ZF | PF},
    {"DivLeavesTheSixArithmeticFlagsUncompared",
     {0xF6, 0xF3},
     {},
     {},
     {},
     nullptr,
     CF | PF | AF | ZF | SF | OF},
    {"DaaIsNotProvided", {0x27}, {}, {}, {}, "does not provide", 0},
    {"F6Reg1IsNotProvided", {0xF6, 0xC8, 0x12}, {}, {}, {}, "does not provide", 0},
    {"FeReg2IsNotProvided", {0xFE, 0xD0}, {}, {}, {}, "does not provide", 0},
    {"D0Reg6IsNotProvided", {0xD0, 0xF0}, {}, {}, {}, "does not provide", 0},
    {"PrefixedEnterIsNotProvided",
     {0x26, 0xC8, 0x10, 0x00, 0x01},
     {},
     {},
     {},
     "does not provide",
     0},
    {"InFromDxIsSkipped", {0xEC}, {}, {}, {}, "IN:", 0},
    {"PushSpIsSkipped", {0x54}, {}, {}, {}, "PUSH SP", 0},
    {"PushSpThroughFfIsSkipped", {0xFF, 0xF4}, {}, {}, {}, "PUSH SP", 0},
    {"PushAxThroughFfRuns", {0xFF, 0xF0}, {}, {}, {}, nullptr, 0},
    {"CallSpIsSkipped", {0xFF, 0xD4}, {}, {}, {}, "CALL SP", 0},
    {"CallThroughBxRuns", {0xFF, 0xD3}, {}, {}, {}, nullptr, 0},
    {"IdivAfterRepIsSkipped", {0xF3, 0xF6, 0xFB}, {}, {}, {}, "repeat prefix", 0},
    {"ImulAfterRepneIsSkipped", {0xF2, 0xF7, 0xEB}, {}, {}, {}, "repeat prefix", 0},
    {"DivAfterRepRuns", {0xF3, 0xF6, 0xF3}, {}, {}, {}, nullptr, CF | PF | AF | ZF | SF | OF},
    {"LeaOfARegisterIsSkipped", {0x8D, 0xC3}, {}, {}, {}, "undefined on the 8086", 0},
    {"JmpFarThroughARegisterIsSkipped", {0xFF, 0xE8}, {}, {}, {}, "undefined on the 8086", 0},
    {"LdsFromMemoryRuns", {0xC5, 0x07}, {}, {}, {}, nullptr, 0},
    {"IntThroughAnUnlistedVectorIsNative", {0xCD, 0x21}, {}, {}, {}, "native service", 0},
    {"IntThroughAGuestVectorRuns",
     {0xCD, 0x21},
     {},
     {{0x84, 0x78}, {0x85, 0x56}, {0x86, 0x34}, {0x87, 0x12}},
     {{cs, 0x1234}, {ip, 0x5678}},
     nullptr,
     0},
    {"Int3ThroughVector0000001FIsNative",
     {0xCC},
     {},
     {{0x0C, 0x1F}, {0x0D, 0}, {0x0E, 0}, {0x0F, 0}},
     {},
     "native service",
     0},
    {"Int3ThroughVector00000020Runs",
     {0xCC},
     {},
     {{0x0C, 0x20}, {0x0D, 0}, {0x0E, 0}, {0x0F, 0}},
     {},
     nullptr,
     0},
    {"IntoWithOfClearEntersNoVector", {0xCE}, {}, {}, {}, nullptr, 0},
    {"IntoWithOfSetEntersTheZeroVector", {0xCE}, {{flags, 0xF802}}, {}, {}, "native service", 0},
    {"FarCallToANativeValueIsSkipped",
     {0xFF, 0x1F},
     {},
     {},
     {{cs, 0x0000}, {ip, 0x0013}},
     "far call",
     0},
    {"DivEndingAtVectorZeroIsADivideError",
     {0xF6, 0xF3},
     {},
     {{0, 0x00}, {1, 0x04}, {2, 0x00}, {3, 0x00}},
     {{cs, 0x0000}, {ip, 0x0400}},
     "divide-error",
     0},
    {"DivEndingPastItselfRuns",
     {0xF6, 0xF3},
     {},
     {{0, 0x00}, {1, 0x04}, {2, 0x00}, {3, 0x00}},
     {{ip, 0x0102}},
     nullptr,
     CF | PF | AF | ZF | SF | OF},
    {"InstructionAcrossTheEndOfCsIsSkipped",
     {0x04, 0x01},
     {{ip, 0xFFFF}},
     {},
     {},
     "past offset FFFFh",
     0},
    {"InstructionEndingAtTheEndOfCsRuns", {0x04, 0x01}, {{ip, 0xFFFE}}, {}, {}, nullptr, AF},
    {"WordAtDsFfffIsSkipped",
     {0x8B, 0x07},
     {{bx, 0xFFFF}},
     {{0x2FFFF, 0x34}, {0x20000, 0x12}},
     {},
     "offset FFFFh: the 8086 takes",
     0},
    {"PushWithSpOneIsSkipped",
     {0x50},
     {{sp, 0x0001}},
     {{0x4FFFF, 0}, {0x40000, 0}},
     {},
     "offset FFFFh: the 8086 takes",
     0},
    {"CodeFetchedAheadAcrossTheEndOfCsRuns",
     {0x90},
     {{ip, 0xFFFE}},
     {{0x1FFFF, 0x90}, {0x10000, 0x90}},
     {},
     nullptr,
     0},
    {"StosbSteppingFromFfffToZeroRuns",
     {0xF3, 0xAA},
     {{di, 0xFFFF}, {cx, 2}},
     {{0x3FFFF, 0}, {0x30000, 0}},
     {},
     nullptr,
     0},
    {"StoswAcrossTheEndOfEsIsSkipped",
     {0xAB},
     {{di, 0xFFFF}},
     {{0x3FFFF, 0}, {0x30000, 0}},
     {},
     "offset FFFFh: the 8086 takes",
     0},
    {"AByteReachedDirectlyAndThroughTheWrapIsSkipped",
     {0x8A, 0x07},
     {{ds, 0x0000}, {es, 0xFFFF}},
     {{0x0100, 0x55}},
     {},
     "may have reached",
     0},
    {"AHighSegmentAloneSkipsNothing",
     {0x8A, 0x07},
     {{es, 0xFFFF}},
     {{0x20100, 0x55}},
     {},
     nullptr,
     0},
};

class Rules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Rules, SkipOrMaskAsTheirRowsSay) {
  const RuleCase& c = GetParam();
  Metadata none;
  Verdict v = judge(make_test(c), none);
  if (c.skipped_because != nullptr) {
    ASSERT_GE(v.skipped_by, 0) << "the test is not skipped";
    EXPECT_NE(std::string(rules()[v.skipped_by].reason).find(c.skipped_because), std::string::npos)
        << "skipped because: " << rules()[v.skipped_by].reason;
  } else {
    EXPECT_EQ(v.skipped_by, -1) << "skipped because: " << rules()[v.skipped_by].reason;
    EXPECT_EQ(v.flags_mask, static_cast<uint16_t>(~c.masked));
  }
}

INSTANTIATE_TEST_SUITE_P(EachRow, Rules, ::testing::ValuesIn(rule_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WrapAtOneMebibyte, MovesAByteThatOnlyTheWrapReachesAboveIt) {
  // DS = F800h: its window runs from F8000h to 107FFFh, which the 8086 wraps to 0-7FFFh.
  RuleCase c{"", {0x8A, 0x07}, {{ds, 0xF800}, {bx, 0x8100}}, {{0x0100, 0x55}}, {}, nullptr, 0};
  TestCase t = make_test(c);
  Verdict v = judge(t, Metadata{});
  EXPECT_EQ(v.skipped_by, -1);
  EXPECT_TRUE(v.relocate);
  EXPECT_EQ(address_here(t, 0x0100), 0x100100u);
  EXPECT_EQ(address_here(t, 0x10100), 0x10100u);  // the instruction, at CS:IP
}

TEST(UndefinedFlags, AreTheOnesTheMetadataMasks) {
  Metadata meta = parse_metadata(R"({"opcodes": {"20": {"flags-mask": 65519}}})");
  RuleCase c{"", {0x20, 0xC0}, {}, {}, {}, nullptr, 0};
  EXPECT_EQ(judge(make_test(c), meta).flags_mask, static_cast<uint16_t>(~AF));
}

}  // namespace
}  // namespace tty86::conformance
