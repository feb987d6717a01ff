// The rules that skip a test or compare flags with this machine's own rule, on hand-made tests.
#include "rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/case_names.h"

namespace tty86::conformance {
namespace {

using tty86::testing::case_name;

constexpr uint16_t CF = 0x0001, PF = 0x0004, AF = 0x0010, ZF = 0x0040, SF = 0x0080, OF = 0x0800;

struct RuleCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<RegSlot, uint16_t>> initial;  // besides the defaults below
  std::vector<RamByte> ram;                           // besides the instruction bytes
  std::vector<std::pair<RegSlot, uint16_t>> final;
  const char* skipped_because;  // a part of the skip row's reason, or nullptr: the test runs
  uint16_t own;                 // FLAGS bits compared with this machine's rule when it runs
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
    {"AddTakesAfFromThisMachine", {0x00, 0xC0}, {}, {}, {}, nullptr, AF},
    {"IncOfAWordInMemoryTakesAfFromThisMachine", {0xFF, 0x07}, {}, {}, {}, nullptr, AF},
    {"MovComparesAllButAfWithTheHardware", {0x88, 0xC0}, {}, {}, {}, nullptr, AF},
    {"AndTakesAfFromThisMachineWithoutMetadata", {0x20, 0xC0}, {}, {}, {}, nullptr, AF},
    {"PopfComparesEveryFlagWithTheHardware", {0x9D}, {}, {}, {}, nullptr, 0},
    {"ShlByOneTakesOfFromThisMachine", {0xD0, 0xE0}, {}, {}, {}, nullptr, AF | OF},
    {"ShrByClTakesOfFromThisMachine", {0xD3, 0xE8}, {}, {}, {}, nullptr, AF | OF},
    {"RolByOneComparesOfWithTheHardware", {0xD0, 0xC0}, {}, {}, {}, nullptr, AF},
    {"MulTakesSfZfPfFromThisMachine", {0xF6, 0xE0}, {}, {}, {}, nullptr, AF | SF | ZF | PF},
    {"ImulAlsoTakesCfOfFromThisMachine",
     {0xF7, 0xE8},
     {},
     {},
     {},
     nullptr,
     CF | AF | OF | SF | ZF | PF},
    {"DivTakesTheSixArithmeticFlagsFromThisMachine",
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
    {"PushAxThroughFfRuns", {0xFF, 0xF0}, {}, {}, {}, nullptr, AF},
    {"CallSpIsSkipped", {0xFF, 0xD4}, {}, {}, {}, "CALL SP", 0},
    {"CallThroughBxRuns", {0xFF, 0xD3}, {}, {}, {}, nullptr, AF},
    {"IdivAfterRepIsSkipped", {0xF3, 0xF6, 0xFB}, {}, {}, {}, "repeat prefix", 0},
    {"ImulAfterRepneIsSkipped", {0xF2, 0xF7, 0xEB}, {}, {}, {}, "repeat prefix", 0},
    {"DivAfterRepRuns", {0xF3, 0xF6, 0xF3}, {}, {}, {}, nullptr, CF | PF | AF | ZF | SF | OF},
    {"LeaOfARegisterIsSkipped", {0x8D, 0xC3}, {}, {}, {}, "undefined on the 8086", 0},
    {"JmpFarThroughARegisterIsSkipped", {0xFF, 0xE8}, {}, {}, {}, "undefined on the 8086", 0},
    {"LdsFromMemoryRuns", {0xC5, 0x07}, {}, {}, {}, nullptr, AF},
    {"IntThroughAnUnlistedVectorIsNative", {0xCD, 0x21}, {}, {}, {}, "native service", 0},
    {"IntThroughAGuestVectorRuns",
     {0xCD, 0x21},
     {},
     {{0x84, 0x78}, {0x85, 0x56}, {0x86, 0x34}, {0x87, 0x12}},
     {{cs, 0x1234}, {ip, 0x5678}},
     nullptr,
     AF},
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
     AF},
    {"IntoWithOfClearEntersNoVector", {0xCE}, {}, {}, {}, nullptr, AF},
    {"IntoWithOfSetEntersTheZeroVector", {0xCE}, {{flags, 0xF802}}, {}, {}, "native service", 0},
    {"FarCallToANativeValueRuns",
     {0xFF, 0x1F},
     {},
     {},
     {{cs, 0x0000}, {ip, 0x0013}},
     nullptr,
     AF},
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
     AF},
    {"StosbSteppingFromFfffToZeroRuns",
     {0xF3, 0xAA},
     {{di, 0xFFFF}, {cx, 2}},
     {{0x3FFFF, 0}, {0x30000, 0}},
     {},
     nullptr,
     AF},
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
     AF},
};

class Rules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Rules, SkipOrTakeFlagsFromThisMachineAsTheirRowsSay) {
  const RuleCase& c = GetParam();
  Metadata none;
  Verdict v = judge(make_test(c), none);
  if (c.skipped_because != nullptr) {
    ASSERT_GE(v.skipped_by, 0) << "the test is not skipped";
    EXPECT_NE(std::string(rules()[v.skipped_by].reason).find(c.skipped_because), std::string::npos)
        << "skipped because: " << rules()[v.skipped_by].reason;
  } else {
    EXPECT_EQ(v.skipped_by, -1) << "skipped because: " << rules()[v.skipped_by].reason;
    EXPECT_EQ(v.flags_mask, 0xFFFF);
    EXPECT_EQ(v.own_mask, c.own);
  }
}

INSTANTIATE_TEST_SUITE_P(EachRow, Rules, ::testing::ValuesIn(rule_cases), case_name);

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

// The 80186 set: metadata that names the 80286, on which the set was captured.
Metadata meta_80186() { return parse_metadata(R"({"cpu": "286", "opcodes": {}})"); }

TEST(TestSets, AreToldApartByTheProcessorTheMetadataNames) {
  EXPECT_EQ(test_set_of(Metadata{}), TestSet::i8086);
  EXPECT_EQ(test_set_of(parse_metadata(R"({"cpu": "8086", "opcodes": {}})")), TestSet::i8086);
  EXPECT_EQ(test_set_of(meta_80186()), TestSet::i80186);
  EXPECT_EQ(test_set_of(parse_metadata(R"({"cpu": "386", "opcodes": {}})")), std::nullopt);
}

struct Case80186 {
  const char* name;
  RuleCase test;
  const char* skipped_because;  // as in RuleCase
  uint16_t own;                 // FLAGS bits compared with this machine's rule when it runs
  bool unanswered_ports;
};

void PrintTo(const Case80186& c, std::ostream* os) { *os << c.name; }

constexpr uint16_t flags_high = 0xF000;

const Case80186 cases_80186[] = {
    {"PushaTakesFlagsBits12To15AndAfFromThisMachine",
     {"", {0x60}, {}, {}, {}, nullptr, 0},
     nullptr,
     flags_high | AF,
     false},
    {"LeaveRuns", {"", {0xC9}, {}, {}, {}, nullptr, 0}, nullptr, flags_high | AF, false},
    {"ImulImmediateKeepsSfZfPfButComparesCfOf",
     {"", {0x6B, 0xC3, 0x05}, {}, {}, {}, nullptr, 0},
     nullptr,
     flags_high | AF | SF | ZF | PF,
     false},
    {"InsbReadsUnansweredPorts",
     {"", {0xF3, 0x6C}, {}, {}, {}, nullptr, 0},
     nullptr,
     flags_high | AF,
     true},
    {"OutsbReadsNoPort", {"", {0x6E}, {}, {}, {}, nullptr, 0}, nullptr, flags_high | AF, false},
    {"PushaLooksForTheFoldOnlyThroughTheSegmentsItUses",
     {"", {0x60}, {{ds, 0x0000}, {es, 0xFFFF}}, {{0x0100, 0x55}}, {}, nullptr, 0},
     nullptr,
     flags_high | AF,
     false},
    {"LockBeforePushaIsSkipped", {"", {0xF0, 0x60}, {}, {}, {}, nullptr, 0}, "LOCK", 0, false},
    {"AnOpcodeOfThe8086IsSkipped",
     {"", {0x00, 0xC0}, {}, {}, {}, nullptr, 0},
     "did not add",
     0,
     false},
    {"BoundThroughANativeVectorIsSkipped",
     {"",
      {0x62, 0x07},
      {},
      {{0x14, 0x05}, {0x15, 0x00}, {0x16, 0x00}, {0x17, 0x00}},
      {{cs, 0x0000}, {ip, 0x0005}, {sp, 0x00FA}},
      nullptr,
      0},
     "native service",
     0,
     false},
};

class Rules80186 : public ::testing::TestWithParam<Case80186> {};

TEST_P(Rules80186, SkipOrTakeFlagsFromThisMachineAsTheirRowsSay) {
  const Case80186& c = GetParam();
  Verdict v = judge(make_test(c.test), meta_80186());
  std::span<const Rule> table = rules(TestSet::i80186);
  if (c.skipped_because != nullptr) {
    ASSERT_GE(v.skipped_by, 0) << "the test is not skipped";
    EXPECT_NE(std::string(table[v.skipped_by].reason).find(c.skipped_because), std::string::npos)
        << "skipped because: " << table[v.skipped_by].reason;
    return;
  }
  EXPECT_EQ(v.skipped_by, -1) << "skipped because: " << table[v.skipped_by].reason;
  EXPECT_EQ(v.own_mask, c.own);
  EXPECT_EQ(v.own_flags & flags_high, flags_high);
  EXPECT_EQ(v.unanswered_ports, c.unanswered_ports);
  EXPECT_EQ(v.pushed_flags_high_byte, -1);
}

INSTANTIATE_TEST_SUITE_P(EachRow, Rules80186, ::testing::ValuesIn(cases_80186),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WrapAtOneMebibyte, The80186SetMovesAStackByteThatAnUnusedSegmentAlsoReaches) {
  // SS:SP = FFF0:1000 pushes at FFF0h * 16 + 0FF0h = 100EF0h, folded to 0EF0h; ES = 0 reaches
  // 0EF0h directly, but PUSHA does not use ES.
  RuleCase c{"", {0x60}, {{ss, 0xFFF0}, {sp, 0x1000}, {es, 0x0000}}, {{0x0EF0, 0}}, {}, nullptr, 0};
  TestCase t = make_test(c);
  Verdict v = judge(t, meta_80186());
  EXPECT_EQ(v.skipped_by, -1);
  EXPECT_TRUE(v.relocate);
  EXPECT_EQ(address_here(t, 0x0EF0, v.segments), 0x100EF0u);
}

TEST(PushedFlags, BoundIntoAGuestHandlerExpectsTheirHighNibbleAsThisMachinePushesIt) {
  // SS:SP = 4000:0100; interrupt 5 pushes three words, so the FLAGS word is at 4000:00FEh.
  RuleCase c{"",
             {0x62, 0x07},
             {},
             {{0x14, 0x00}, {0x15, 0x05}, {0x16, 0x00}, {0x17, 0x07}},
             {{cs, 0x0700}, {ip, 0x0500}, {sp, 0x00FA}},
             nullptr,
             0};
  Verdict v = judge(make_test(c), meta_80186());
  EXPECT_EQ(v.skipped_by, -1);
  EXPECT_EQ(v.pushed_flags_high_byte, 0x400FF);
}

TEST(PushedFlags, BoundWithinItsBoundsPushesNone) {
  RuleCase c{"",
             {0x62, 0x07},
             {},
             {{0x14, 0x00}, {0x15, 0x05}, {0x16, 0x00}, {0x17, 0x07}},
             {{ip, 0x0102}},
             nullptr,
             0};
  EXPECT_EQ(judge(make_test(c), meta_80186()).pushed_flags_high_byte, -1);
}

TEST(UndefinedFlags, AreTheOnesTheMetadataMasks) {
  Metadata meta = parse_metadata(R"({"opcodes": {"88": {"flags-mask": 65471}}})");
  RuleCase c{"", {0x88, 0xC0}, {}, {}, {}, nullptr, 0};
  EXPECT_EQ(judge(make_test(c), meta).flags_mask, static_cast<uint16_t>(~ZF));
}

TEST(UndefinedFlags, StillFollowThisMachinesOwnRule) {
  // The metadata leaves AF of AND and SF, ZF, PF of MUL undefined; this machine keeps them.
  Metadata meta = parse_metadata(
      R"({"opcodes": {"20": {"flags-mask": 65519}, "F6": {"reg": {"4": {"flags-mask": 65323}}}}})");
  RuleCase and_case{"", {0x20, 0xC0}, {{flags, 0xF012}}, {}, {}, nullptr, 0};
  Verdict v = judge(make_test(and_case), meta);
  EXPECT_EQ(v.flags_mask, 0xFFFF);
  EXPECT_EQ(v.expected_flags(0xF002), 0xF012);
  RuleCase mul_case{"", {0xF6, 0xE3}, {{flags, 0xF0C6}}, {}, {}, nullptr, 0};
  v = judge(make_test(mul_case), meta);
  EXPECT_EQ(v.flags_mask, 0xFFFF);
  EXPECT_EQ(v.expected_flags(0xF002) & (SF | ZF | PF), SF | ZF | PF);
}

// What this machine's own rules make of the flags they cover, from the test's own state.
struct OwnFlagsCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<RegSlot, uint16_t>> initial;
  std::vector<RamByte> ram;
  std::vector<std::pair<RegSlot, uint16_t>> final;
  uint16_t checked;   // the flags the case is about
  uint16_t expected;  // their values by this machine's rule
};

void PrintTo(const OwnFlagsCase& c, std::ostream* os) { *os << c.name; }

const OwnFlagsCase own_flags_cases[] = {
    {"AddKeepsAfSet", {0x00, 0xC0}, {{flags, 0xF012}}, {}, {}, AF, AF},
    {"AddKeepsAfClear", {0x00, 0xC0}, {{ax, 0x0008}}, {}, {}, AF, 0},
    // 8086: OF = 0, the signed -1 doubled fits; here FFh doubled is 1FEh, which does not.
    {"ShlByOneOfFFhOverflows", {0xD0, 0xE0}, {{ax, 0x00FF}}, {}, {}, OF, OF},
    {"ShlByClOf08hBy3Fits", {0xD2, 0xE0}, {{ax, 0x0008}, {cx, 3}, {flags, 0xF802}}, {}, {}, OF, 0},
    {"ShlByClOf10hBy3Overflows", {0xD2, 0xE0}, {{ax, 0x0010}, {cx, 3}}, {}, {}, OF, OF},
    {"ShlByClOf1By16Overflows", {0xD3, 0xE0}, {{ax, 0x0001}, {cx, 16}}, {}, {}, OF, OF},
    {"ShlOfZeroBy200Fits", {0xD2, 0xE0}, {{cx, 200}, {flags, 0xF802}}, {}, {}, OF, 0},
    {"ShlByZeroKeepsOf", {0xD2, 0xE0}, {{ax, 0x00FF}, {flags, 0xF802}}, {}, {}, OF, OF},
    {"ShrByOneClearsOf", {0xD0, 0xE8}, {{ax, 0x0080}, {flags, 0xF802}}, {}, {}, OF, 0},
    {"ShlTakesTheHighByteRegister", {0xD0, 0xE4}, {{ax, 0x4000}}, {}, {}, OF, OF},
    {"ShlOfAMemoryWordReadsItsListedBytes",
     {0xD1, 0x67, 0x10},
     {{bx, 0x0100}},
     {{0x20110, 0x00}, {0x20111, 0x40}},
     {},
     OF,
     OF},
    {"ShlOfAWordAtBpReadsTheStackSegment",
     {0xD1, 0x66, 0x02},
     {{bp, 0x0010}, {flags, 0xF802}},
     {{0x40012, 0xFF}, {0x40013, 0x3F}, {0x20012, 0x00}, {0x20013, 0x40}},
     {},
     OF,
     0},
    {"ShlOfADirectWordAfterAnEsPrefix",
     {0x26, 0xD1, 0x26, 0x34, 0x12},
     {},
     {{0x31234, 0x00}, {0x31235, 0x40}},
     {},
     OF,
     OF},
    {"ImulByteSetsCfAndOfWhenAhIsNotZero", {0xF6, 0xE8}, {}, {}, {{ax, 0xFFFE}}, CF | OF, CF | OF},
    {"ImulWordClearsCfAndOfWhenDxIsZero",
     {0xF7, 0xEB},
     {{flags, 0xF803}},
     {},
     {{ax, 0x7FFF}, {dx, 0x0000}},
     CF | OF,
     0},
    {"MulKeepsSfZfAndPf", {0xF6, 0xE3}, {{flags, 0xF0C6}}, {}, {}, SF | ZF | PF, SF | ZF | PF},
    {"DivKeepsTheArithmeticFlags",
     {0xF6, 0xF3},
     {{flags, 0xF8D5}},
     {},
     {},
     CF | PF | AF | ZF | SF | OF,
     CF | PF | AF | ZF | SF | OF},
};

class OwnFlags : public ::testing::TestWithParam<OwnFlagsCase> {};

TEST_P(OwnFlags, AreTheOnesThisMachineSets) {
  const OwnFlagsCase& c = GetParam();
  TestCase t = make_test(RuleCase{c.name, c.bytes, c.initial, c.ram, c.final, nullptr, 0});
  Verdict v = judge(t, Metadata{});
  ASSERT_EQ(v.skipped_by, -1) << "skipped because: " << rules()[v.skipped_by].reason;
  EXPECT_EQ(v.own_mask & c.checked, c.checked);
  // The hardware's final word has the opposite values, so only the rule can give them.
  uint16_t hardware = static_cast<uint16_t>(0xF002 | (~c.expected & c.checked));
  EXPECT_EQ(v.expected_flags(hardware) & c.checked, c.expected);
}

INSTANTIATE_TEST_SUITE_P(EachRule, OwnFlags, ::testing::ValuesIn(own_flags_cases), case_name);

}  // namespace
}  // namespace tty86::conformance
