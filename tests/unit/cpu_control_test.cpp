// Control transfer: the sixteen conditions, LOOP/LOOPZ/LOOPNZ/JCXZ with CX running through
// zero, near and far calls and returns, INT, INT3, INTO, BOUND and IRET, the indirect forms of FFh,
// and the native completion of FF /3 that lets a guest handler chain to a native vector with
// PUSHF and CALL FAR.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "support/instruction_case.h"

namespace tty86::testing {
namespace {

using namespace flag;

// The conditions of 70h-7Fh, written out as the 8086 manual states them.
struct Condition {
  uint8_t opcode;
  const char* name;
  bool (*jumps)(bool cf, bool zf, bool sf, bool of, bool pf);
};
void PrintTo(const Condition& c, std::ostream* os) { *os << c.name; }

const Condition conditions[] = {
    {0x70, "Jo", [](bool, bool, bool, bool of, bool) { return of; }},
    {0x71, "Jno", [](bool, bool, bool, bool of, bool) { return !of; }},
    {0x72, "Jb", [](bool cf, bool, bool, bool, bool) { return cf; }},
    {0x73, "Jnb", [](bool cf, bool, bool, bool, bool) { return !cf; }},
    {0x74, "Jz", [](bool, bool zf, bool, bool, bool) { return zf; }},
    {0x75, "Jnz", [](bool, bool zf, bool, bool, bool) { return !zf; }},
    {0x76, "Jbe", [](bool cf, bool zf, bool, bool, bool) { return cf || zf; }},
    {0x77, "Ja", [](bool cf, bool zf, bool, bool, bool) { return !cf && !zf; }},
    {0x78, "Js", [](bool, bool, bool sf, bool, bool) { return sf; }},
    {0x79, "Jns", [](bool, bool, bool sf, bool, bool) { return !sf; }},
    {0x7A, "Jp", [](bool, bool, bool, bool, bool pf) { return pf; }},
    {0x7B, "Jnp", [](bool, bool, bool, bool, bool pf) { return !pf; }},
    {0x7C, "Jl", [](bool, bool, bool sf, bool of, bool) { return sf != of; }},
    {0x7D, "Jge", [](bool, bool, bool sf, bool of, bool) { return sf == of; }},
    {0x7E, "Jle", [](bool, bool zf, bool sf, bool of, bool) { return zf || sf != of; }},
    {0x7F, "Jg", [](bool, bool zf, bool sf, bool of, bool) { return !zf && sf == of; }},
};

class ConditionalJump : public MachineTest, public ::testing::WithParamInterface<Condition> {};

TEST_P(ConditionalJump, FollowsItsConditionForAllFlagCombinations) {
  const Condition& c = GetParam();
  for (unsigned bits = 0; bits < 32; ++bits) {
    bool cf = bits & 1, zf = bits & 2, sf = bits & 4, of = bits & 8, pf = bits & 16;
    m.ip = 0x0100;
    m.CF = cf, m.ZF = zf, m.SF = sf, m.OF = of, m.PF = pf;
    m.AF = 1;
    uint16_t flags_before = pack_flags(m);
    code({c.opcode, 0x10});
    step();
    EXPECT_EQ(m.ip, c.jumps(cf, zf, sf, of, pf) ? 0x0112 : 0x0102)
        << "CF " << cf << " ZF " << zf << " SF " << sf << " OF " << of << " PF " << pf;
    EXPECT_EQ(pack_flags(m), flags_before);
  }
}

INSTANTIATE_TEST_SUITE_P(Conditions, ConditionalJump, ::testing::ValuesIn(conditions), case_name);

class Transfer : public InstructionTest {};

TEST_P(Transfer, Instruction) { run(GetParam()); }

const InstructionCase transfer_cases[] = {
    // Short and near relative transfers.
    {.name = "JzTakenNearTheTopWrapsIpWithinCs",
     .code = {0x74, 0x05},
     .ip = 0xFFFE,
     .flags_before = ZF,
     .flags_after = ZF,
     .ip_after = 0x0005},
    {.name = "JzWithRel80hJumpsBack128",
     .code = {0x74, 0x80},
     .flags_before = ZF,
     .flags_after = ZF,
     .ip_after = 0x0082},
    {.name = "JmpShortToItself", .code = {0xEB, 0xFE}, .ip_after = 0x0100},
    {.name = "JmpNearRelFFFDhJumpsToItself", .code = {0xE9, 0xFD, 0xFF}, .ip_after = 0x0100},
    {.name = "CallNearPushesTheNextOffset",
     .code = {0xE8, 0x00, 0x10},
     .before = {.sp = 0x0200},
     .after = {.sp = 0x01FE},
     .memory_after = {{ss(0x01FE), {0x03, 0x01}}},
     .ip_after = 0x1103},
    {.name = "CallNearWrapsTheTargetWithinCs",
     .code = {0xE8, 0x20, 0x00},
     .ip = 0xFFF0,
     .before = {.sp = 0x0200},
     .after = {.sp = 0x01FE},
     .memory_after = {{ss(0x01FE), {0xF3, 0xFF}}},
     .ip_after = 0x0013},

    // LOOP, LOOPZ, LOOPNZ, JCXZ: CX is decremented first and stored whatever the outcome.
    {.name = "LoopWithCxZeroWrapsToFFFFhAndJumps",
     .code = {0xE2, 0x10},
     .before = {.cx = 0x0000},
     .after = {.cx = 0xFFFF},
     .ip_after = 0x0112},
    {.name = "LoopWithCxOneStopsAtZero",
     .code = {0xE2, 0x10},
     .before = {.cx = 0x0001},
     .after = {.cx = 0x0000},
     .ip_after = 0x0102},
    {.name = "LoopChangesNoFlag",
     .code = {0xE2, 0x10},
     .before = {.cx = 0x0002},
     .flags_before = all,
     .after = {.cx = 0x0001},
     .flags_after = all,
     .ip_after = 0x0112},
    {.name = "LoopzWithCxOneAndZfDoesNotJump",
     .code = {0xE1, 0x10},
     .before = {.cx = 0x0001},
     .flags_before = ZF,
     .after = {.cx = 0x0000},
     .flags_after = ZF,
     .ip_after = 0x0102},
    {.name = "LoopzWithZfJumps",
     .code = {0xE1, 0x10},
     .before = {.cx = 0x0002},
     .flags_before = ZF,
     .after = {.cx = 0x0001},
     .flags_after = ZF,
     .ip_after = 0x0112},
    {.name = "LoopzWithoutZfDoesNotJumpButDecrements",
     .code = {0xE1, 0x10},
     .before = {.cx = 0x0002},
     .after = {.cx = 0x0001},
     .ip_after = 0x0102},
    {.name = "LoopnzWithCxZeroAndNoZfJumps",
     .code = {0xE0, 0x10},
     .before = {.cx = 0x0000},
     .after = {.cx = 0xFFFF},
     .ip_after = 0x0112},
    {.name = "LoopnzWithZfDoesNotJumpButDecrements",
     .code = {0xE0, 0x10},
     .before = {.cx = 0x0005},
     .flags_before = ZF,
     .after = {.cx = 0x0004},
     .flags_after = ZF,
     .ip_after = 0x0102},
    {.name = "JcxzWithCxZeroJumpsAndKeepsCx", .code = {0xE3, 0x10}, .ip_after = 0x0112},
    {.name = "JcxzWithCxOneDoesNotJump",
     .code = {0xE3, 0x10},
     .before = {.cx = 0x0001},
     .after = {.cx = 0x0001},
     .ip_after = 0x0102},

    // Returns.
    {.name = "RetPopsIp",
     .code = {0xC3},
     .before = {.sp = 0x01FE},
     .memory_before = {{ss(0x01FE), {0x34, 0x12}}},
     .after = {.sp = 0x0200},
     .ip_after = 0x1234},
    {.name = "RetSixReleasesSixBytesAfterThePop",
     .code = {0xC2, 0x06, 0x00},
     .before = {.sp = 0x01FE},
     .memory_before = {{ss(0x01FE), {0x34, 0x12}}},
     .after = {.sp = 0x0206},
     .ip_after = 0x1234},
    {.name = "RetfFourReleasesFourBytesAfterThePops",
     .code = {0xCA, 0x04, 0x00},
     .before = {.sp = 0x01FC},
     .memory_before = {{ss(0x01FC), {0x78, 0x56, 0x34, 0x12}}},
     .after = {.sp = 0x0204},
     .ip_after = 0x5678,
     .cs_after = 0x1234},
    {.name = "IretPopsIpCsAndAllNineFlags",
     .code = {0xCF},
     .before = {.sp = 0x0100},
     .flags_before = TF | DF,
     .memory_before = {{ss(0x0100), {0x34, 0x12, 0x78, 0x56, 0xD5, 0x0A}}},
     .after = {.sp = 0x0106},
     .flags_after = CF | PF | AF | ZF | SF | IF | OF,
     .ip_after = 0x1234,
     .cs_after = 0x5678},

    // Far transfers to a native vector value run the guest bytes there: only FF /3 completes
    // natively.
    {.name = "CallFarDirectToNativeVectorValueEntersGuestMemory",
     .code = {0x9A, 0x13, 0x00, 0x00, 0x00},
     .before = {.sp = 0x0200},
     .after = {.sp = 0x01FC},
     .memory_after = {{ss(0x01FC), {0x05, 0x01, 0x00, 0x10}}},
     .ip_after = 0x0013,
     .cs_after = 0x0000},
    {.name = "JmpFarDirectToNativeVectorValueEntersGuestMemory",
     .code = {0xEA, 0x13, 0x00, 0x00, 0x00},
     .before = {.sp = 0x0200},
     .after = {.sp = 0x0200},
     .ip_after = 0x0013,
     .cs_after = 0x0000},
    {.name = "RetfToNativeVectorValueEntersGuestMemory",
     .code = {0xCB},
     .before = {.sp = 0x0200},
     .memory_before = {{ss(0x0200), {0x13, 0x00, 0x00, 0x00}}},
     .after = {.sp = 0x0204},
     .ip_after = 0x0013,
     .cs_after = 0x0000},
    {.name = "IretToNativeVectorValueEntersGuestMemory",
     .code = {0xCF},
     .before = {.sp = 0x0200},
     .flags_before = CF,
     .memory_before = {{ss(0x0200), {0x13, 0x00, 0x00, 0x00, 0x02, 0xF0}}},
     .after = {.sp = 0x0206},
     .ip_after = 0x0013,
     .cs_after = 0x0000},
    {.name = "JmpFarIndirectToNativeVectorValueEntersGuestMemory",
     .code = {0xFF, 0x2F},
     .before = {.bx = 0x0010},
     .memory_before = {{ds(0x0010), {0x13, 0x00, 0x00, 0x00}}},
     .after = {.bx = 0x0010},
     .ip_after = 0x0013,
     .cs_after = 0x0000},

    // Interrupts entering guest handlers.
    {.name = "IntToGuestVectorPushesFlagsCsAndTheNextIp",
     .code = {0xCD, 0x21},
     .before = {.sp = 0x0200},
     .flags_before = CF | IF | TF,
     .memory_before = {{4 * 0x21, {0x00, 0x05, 0x00, 0x07}}},
     .after = {.sp = 0x01FA},
     .flags_after = CF,
     .memory_after = {{ss(0x01FA), {0x02, 0x01, 0x00, 0x10, 0x03, 0xF3}}},
     .ip_after = 0x0500,
     .cs_after = 0x0700},
    {.name = "Int3ToGuestVectorReturnsPastTheOneByte",
     .code = {0xCC},
     .before = {.sp = 0x0200},
     .memory_before = {{4 * 3, {0x00, 0x05, 0x00, 0x07}}},
     .after = {.sp = 0x01FA},
     .memory_after = {{ss(0x01FA), {0x01, 0x01, 0x00, 0x10, 0x02, 0xF0}}},
     .ip_after = 0x0500,
     .cs_after = 0x0700},
    {.name = "IntoWithOverflowEntersVectorFour",
     .code = {0xCE},
     .before = {.sp = 0x0200},
     .flags_before = OF,
     .memory_before = {{4 * 4, {0x00, 0x05, 0x00, 0x07}}},
     .after = {.sp = 0x01FA},
     .flags_after = OF,
     .memory_after = {{ss(0x01FA), {0x01, 0x01, 0x00, 0x10, 0x02, 0xF8}}},
     .ip_after = 0x0500,
     .cs_after = 0x0700},
    {.name = "IntoWithoutOverflowOnlyAdvancesIp",
     .code = {0xCE},
     .before = {.sp = 0x0200},
     .memory_before = {{4 * 4, {0x00, 0x05, 0x00, 0x07}}},
     .after = {.sp = 0x0200},
     .ip_after = 0x0101},

    // Indirect near and far transfers.
    {.name = "CallSpJumpsToSpAfterThePush",
     .code = {0xFF, 0xD4},
     .before = {.sp = 0x0200},
     .after = {.sp = 0x01FE},
     .memory_after = {{ss(0x01FE), {0x02, 0x01}}},
     .ip_after = 0x01FE},
    {.name = "CallNearThroughMemoryPushesTheNextOffset",
     .code = {0xFF, 0x57, 0x02},  // CALL [BX+2]
     .before = {.bx = 0x0010, .sp = 0x0200},
     .memory_before = {{ds(0x0012), {0x00, 0x30}}},
     .after = {.bx = 0x0010, .sp = 0x01FE},
     .memory_after = {{ss(0x01FE), {0x03, 0x01}}},
     .ip_after = 0x3000},
    {.name = "CallNearThroughMemoryWithOverrideReadsThatSegment",
     .code = {0x26, 0xFF, 0x17},  // CALL ES:[BX]
     .before = {.bx = 0x0010, .sp = 0x0200},
     .memory_before = {{ds(0x0010), {0x00, 0x30}}, {es(0x0010), {0x00, 0x40}}},
     .after = {.bx = 0x0010, .sp = 0x01FE},
     .memory_after = {{ss(0x01FE), {0x03, 0x01}}},
     .ip_after = 0x4000},
    {.name = "CallNearReadsItsTargetAfterThePush",
     .code = {0x36, 0xFF, 0x14},  // CALL SS:[SI], SI where the push goes
     .before = {.sp = 0x0200, .si = 0x01FE},
     .memory_before = {{ss(0x01FE), {0x00, 0x30}}},
     .after = {.sp = 0x01FE, .si = 0x01FE},
     .memory_after = {{ss(0x01FE), {0x03, 0x01}}},
     .ip_after = 0x0103},
    {.name = "JmpNearThroughRegister",
     .code = {0xFF, 0xE3},
     .before = {.bx = 0x4321},
     .after = {.bx = 0x4321},
     .ip_after = 0x4321},
    {.name = "JmpFarThroughMemoryLoadsCsAndIp",
     .code = {0xFF, 0x2F},
     .before = {.bx = 0x0010},
     .memory_before = {{ds(0x0010), {0x34, 0x12, 0x78, 0x56}}},
     .after = {.bx = 0x0010},
     .ip_after = 0x1234,
     .cs_after = 0x5678},
    {.name = "JmpFarThroughRegisterKeepsCs",
     .code = {0xFF, 0xE8},
     .before = {.ax = 0x4321},
     .after = {.ax = 0x4321},
     .ip_after = 0x4321},
    {.name = "CallFarThroughMemoryPushesCsThenIp",
     .code = {0xFF, 0x1F},
     .before = {.bx = 0x0010, .sp = 0x0200},
     .memory_before = {{ds(0x0010), {0x34, 0x12, 0x78, 0x56}}},
     .after = {.bx = 0x0010, .sp = 0x01FC},
     .memory_after = {{ss(0x01FC), {0x02, 0x01, 0x00, 0x10}}},
     .ip_after = 0x1234,
     .cs_after = 0x5678},
    {.name = "CallFarThroughRegisterPushesAndKeepsCs",
     .code = {0xFF, 0xD8},
     .before = {.ax = 0x4321, .sp = 0x0200},
     .after = {.ax = 0x4321, .sp = 0x01FC},
     .memory_after = {{ss(0x01FC), {0x02, 0x01, 0x00, 0x10}}},
     .ip_after = 0x4321},
    {.name = "CallFarReadsItsPointerAfterThePushes",
     .code = {0x36, 0xFF, 0x1C},  // CALL FAR SS:[SI], SI where the pushes go
     .before = {.sp = 0x0200, .si = 0x01FC},
     .memory_before = {{ss(0x01FC), {0x00, 0x05, 0x00, 0x07}}},
     .after = {.sp = 0x01FC, .si = 0x01FC},
     .memory_after = {{ss(0x01FC), {0x03, 0x01, 0x00, 0x10}}},
     .ip_after = 0x0103},

    // BOUND: interrupt 5 outside the signed bounds, returning to the BOUND itself.
    {.name = "BoundAtTheLowerBoundGoesOn",
     .code = {0x62, 0x07},  // BOUND AX, [BX]
     .before = {.ax = 0x0010, .bx = 0x0040},
     .memory_before = {{ds(0x0040), {0x10, 0x00, 0x20, 0x00}}},
     .after = {.ax = 0x0010, .bx = 0x0040},
     .ip_after = 0x0102},
    {.name = "BoundAtTheUpperBoundGoesOn",
     .code = {0x62, 0x07},
     .before = {.ax = 0x0020, .bx = 0x0040},
     .memory_before = {{ds(0x0040), {0x10, 0x00, 0x20, 0x00}}},
     .after = {.ax = 0x0020, .bx = 0x0040},
     .ip_after = 0x0102},
    {.name = "BoundOnePastTheUpperBoundEntersVector5WithTheAddressOfTheBound",
     .code = {0x62, 0x07},
     .before = {.ax = 0x0021, .bx = 0x0040, .sp = 0x0200},
     .flags_before = CF | IF | TF,
     .memory_before = {{0x14, {0x00, 0x05, 0x00, 0x07}}, {ds(0x0040), {0x10, 0x00, 0x20, 0x00}}},
     .after = {.ax = 0x0021, .bx = 0x0040, .sp = 0x01FA},
     .flags_after = CF,
     .memory_after = {{ss(0x01FA), {0x00, 0x01, 0x00, 0x10, 0x03, 0xF3}}},
     .ip_after = 0x0500,
     .cs_after = 0x0700},
    {.name = "BoundOneBelowTheLowerBoundEntersVector5",
     .code = {0x62, 0x4F, 0x02},  // BOUND CX, [BX+2]
     .before = {.cx = 0x000F, .bx = 0x003E, .sp = 0x0200},
     .memory_before = {{0x14, {0x00, 0x05, 0x00, 0x07}}, {ds(0x0040), {0x10, 0x00, 0x20, 0x00}}},
     .after = {.cx = 0x000F, .bx = 0x003E, .sp = 0x01FA},
     .memory_after = {{ss(0x01FA), {0x00, 0x01, 0x00, 0x10, 0x02, 0xF0}}},
     .ip_after = 0x0500,
     .cs_after = 0x0700},
    {.name = "BoundComparesSigned",
     .code = {0x62, 0x07},
     .before = {.ax = 0xFFF0, .bx = 0x0040},
     .memory_before = {{ds(0x0040), {0xF0, 0xFF, 0x10, 0x00}}},  // -16 to 16
     .after = {.ax = 0xFFF0, .bx = 0x0040},
     .ip_after = 0x0102},
    {.name = "BoundAfterAPrefixReadsThatSegmentAndReturnsToThePrefix",
     .code = {0x26, 0x62, 0x07},  // BOUND AX, ES:[BX]
     .before = {.ax = 0x0030, .bx = 0x0040, .sp = 0x0200},
     .memory_before = {{0x14, {0x00, 0x05, 0x00, 0x07}},
                       {ds(0x0040), {0x00, 0x00, 0x40, 0x00}},
                       {es(0x0040), {0x10, 0x00, 0x20, 0x00}}},
     .after = {.ax = 0x0030, .bx = 0x0040, .sp = 0x01FA},
     .memory_after = {{ss(0x01FA), {0x00, 0x01, 0x00, 0x10, 0x02, 0xF0}}},
     .ip_after = 0x0500,
     .cs_after = 0x0700},
};

INSTANTIATE_TEST_SUITE_P(Cases, Transfer, ::testing::ValuesIn(transfer_cases), case_name);

// Interrupts that reach a native vector without a service routine end the run with the
// unimplemented-service line, ip already past the instruction (BOUND: at the BOUND), nothing
// pushed.
struct ServiceLineCase {
  const char* name;
  std::vector<uint8_t> code;
  uint16_t ip;
  uint16_t ax;
  uint8_t overflow;
  uint8_t vector;  // set to 0000:0015 when not 0
  const char* line;
};
void PrintTo(const ServiceLineCase& c, std::ostream* os) { *os << c.name; }

const ServiceLineCase service_line_cases[] = {
    {"IntShowsIpPastTheIntAndAh",
     {0xCD, 0x18},
     0x7C50,
     0x8800,
     0,
     0,
     "0000:7c52 int 18,88 not implemented\n"},
    {"Int3AsksForServiceThree",
     {0xCC},
     0x7C00,
     0x0100,
     0,
     0,
     "0000:7c01 int 03,01 not implemented\n"},
    {"IntoWithOverflowAsksForServiceFour",
     {0xCE},
     0x7C00,
     0x0000,
     1,
     0,
     "0000:7c01 int 04,00 not implemented\n"},
    {"IntOfAnUnsetVectorNamesItsOwnNumber",
     {0xCD, 0x21},
     0x7C00,
     0x4C00,
     0,
     0,
     "0000:7c02 int 21,4c not implemented\n"},
    {"IntThroughAVectorPointedAtAnotherServiceNamesThatService",
     {0xCD, 0x40},
     0x7C00,
     0x0000,
     0,
     0x40,
     "0000:7c02 int 18,00 not implemented\n"},
    {"BoundOutsideItsBoundsAsksForServiceFiveWithIpAtTheBound",
     {0x62, 0x07},  // BOUND AX, [BX]: the bounds 0 and 0 at 0000:0000
     0x7C00,
     0x0100,
     0,
     0,
     "0000:7c00 int 05,01 not implemented\n"},
    {"IntAfterPrefixesShowsIpPastTheWholeInstruction",
     {0x26, 0xF3, 0xCD, 0x18},
     0x7C00,
     0x0000,
     0,
     0,
     "0000:7c04 int 18,00 not implemented\n"},
};

class ServiceLine : public MachineTest, public ::testing::WithParamInterface<ServiceLineCase> {};

TEST_P(ServiceLine, EndsTheRunWithTheServiceLine) {
  const ServiceLineCase& c = GetParam();
  m.ip = c.ip;
  m.regs[AX] = c.ax;
  m.regs[SP] = 0x0200;
  m.OF = c.overflow;
  if (c.vector != 0) set_vector(c.vector, 0x0000, 0x0018);
  code(c.code);
  EXPECT_EQ(failure_of_step(), c.line);
  EXPECT_EQ(m.regs[SP], 0x0200);
}

INSTANTIATE_TEST_SUITE_P(Lines, ServiceLine, ::testing::ValuesIn(service_line_cases), case_name);

// PUSHF, then CALL FAR [BX] through a saved vector value: a native value completes at once,
// with the return address, the stack and the flags of the PUSHF restored before the service
// runs; any other value is an ordinary far call.
struct ChainCase {
  const char* name;
  uint16_t segment, offset;
  const char* line;  // the service line for a native value, null for a guest call
};
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

const ChainCase chain_cases[] = {
    {"NativeValueRunsTheServiceOfItsOffset", 0x0000, 0x0018,
     "1000:0103 int 18,2a not implemented\n"},
    {"Offset1FhIsStillNative", 0x0000, 0x001F, "1000:0103 int 1f,2a not implemented\n"},
    {"Offset20hIsAGuestCall", 0x0000, 0x0020, nullptr},
    {"SegmentOneIsAGuestCall", 0x0001, 0x0013, nullptr},
};

class ChainToVector : public MachineTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ChainToVector, PushfThenCallFar) {
  const ChainCase& c = GetParam();
  load_segment(m, CS, case_cs);
  load_segment(m, SS, case_ss);
  load_segment(m, DS, case_ds);
  m.ip = 0x0100;
  m.regs[SP] = 0x0200;
  m.regs[BX] = 0x0010;
  m.regs[AX] = 0x2A00;
  put_word(ds(0x0010), c.offset);
  put_word(ds(0x0012), c.segment);
  code({0x9C, 0xFF, 0x1F});  // PUSHF; CALL FAR [BX]
  m.CF = 1;
  m.IF = 1;
  step();
  // What a handler does between the two: its own flags differ from the saved ones.
  m.CF = 0;
  m.ZF = 1;
  m.IF = 0;
  if (c.line != nullptr) {
    EXPECT_EQ(failure_of_run_step(), c.line);
    EXPECT_EQ(m.seg[CS].selector, case_cs);
    EXPECT_EQ(m.ip, 0x0103);
    EXPECT_EQ(m.regs[SP], 0x0200);
    EXPECT_EQ(m.CF, 1);
    EXPECT_EQ(m.ZF, 0);
    EXPECT_EQ(m.IF, 1);
  } else {
    run_step();
    EXPECT_EQ(m.seg[CS].selector, c.segment);
    EXPECT_EQ(m.ip, c.offset);
    EXPECT_EQ(m.regs[SP], 0x01FA);
    EXPECT_EQ(word_at(ss(0x01FA)), 0x0103);
    EXPECT_EQ(word_at(ss(0x01FC)), case_cs);
    EXPECT_EQ(word_at(ss(0x01FE)), 0xF203);
    EXPECT_EQ(m.CF, 0);
    EXPECT_EQ(m.ZF, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Pointers, ChainToVector, ::testing::ValuesIn(chain_cases), case_name);

using Chain = MachineTest;

// A guest handler of INT 40h passes the request on to the saved native vector 0000:0018.
TEST_F(Chain, GuestHandlerReachesTheServiceWithItsOwnReturnAddressAndStack) {
  const uint32_t handler = 0x7000;  // 0700:0000
  set_vector(0x40, 0x0700, 0x0000);
  put(handler, {0x9C, 0x2E, 0xFF, 0x1E, 0x10, 0x00, 0xCF});  // PUSHF; CALL FAR CS:[10h]; IRET
  put_word(handler + 0x10, 0x0018);
  put_word(handler + 0x12, 0x0000);
  m.regs[SP] = 0x0400;
  m.regs[AX] = 0x8800;
  code({0xCD, 0x40});
  step();  // INT 40h enters the handler
  step();  // PUSHF
  EXPECT_EQ(failure_of_run_step(), "0700:0006 int 18,88 not implemented\n");
  // Only the interrupt's own frame is left on the stack, for the handler's IRET.
  EXPECT_EQ(m.regs[SP], 0x0400 - 6);
  EXPECT_EQ(word_at(0x03FA), 0x7C02);
  EXPECT_EQ(word_at(0x03FC), 0x0000);
}

// With the start-up vectors the services themselves are reached: INT 10h AH = 0Eh shows what
// ran and how often, INT 13h with an unknown AH answers CF = 1, INT 12h sets AX.
class ChainToService : public MachineTest {
 protected:
  void call_far_through(uint16_t offset) {
    load_segment(m, CS, case_cs);
    load_segment(m, SS, case_ss);
    load_segment(m, DS, case_ds);
    m.ip = 0x0100;
    m.regs[SP] = 0x0200;
    m.regs[BX] = 0x0010;
    put_word(ds(0x0010), offset);
    put_word(ds(0x0012), 0x0000);
    code({0x9C, 0xFF, 0x1F});  // PUSHF; CALL FAR [BX]
    step();
    run_step();
  }
};

TEST_F(ChainToService, ServiceRunsOnceAndTheCallerGoesOnAfterTheCall) {
  m.regs[AX] = 0x0E41;
  call_far_through(0x0010);
  EXPECT_EQ(host.output, "A");
  EXPECT_EQ(m.seg[CS].selector, case_cs);
  EXPECT_EQ(m.ip, 0x0103);
  EXPECT_EQ(m.regs[SP], 0x0200);
}

TEST_F(ChainToService, CarrySetByTheServiceReplacesTheSavedCarry) {
  m.regs[AX] = 0x4400;  // no such diskette sub-function
  m.CF = 0;
  call_far_through(0x0013);
  EXPECT_EQ(m.CF, 1);
  EXPECT_EQ(byte_reg(m, AH), 0x01);  // bad command
  EXPECT_EQ(m.regs[SP], 0x0200);
}

TEST_F(Chain, GuestHandlerThatChainsReturnsTheServiceResultThroughIret) {
  const uint32_t handler = 0x7000;  // 0700:0000
  set_vector(0x40, 0x0700, 0x0000);
  put(handler, {0x9C, 0x2E, 0xFF, 0x1E, 0x10, 0x00, 0xCF});  // PUSHF; CALL FAR CS:[10h]; IRET
  put_word(handler + 0x10, 0x0012);                          // the memory-size service
  put_word(handler + 0x12, 0x0000);
  m.regs[SP] = 0x0400;
  code({0xCD, 0x40});
  for (int i = 0; i < 4; ++i) run_step();  // INT 40h, PUSHF, CALL FAR, IRET
  EXPECT_EQ(m.regs[AX], 640);
  EXPECT_EQ(m.seg[CS].selector, 0x0000);
  EXPECT_EQ(m.ip, 0x7C02);
  EXPECT_EQ(m.regs[SP], 0x0400);
}

}  // namespace
}  // namespace tty86::testing
