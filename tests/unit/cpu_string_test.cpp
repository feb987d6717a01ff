// String instructions and the repeat prefixes: REP with CX = 0 does nothing at all, REPE and
// REPNE stop on ZF, prefixes count in any order (the last repeat byte and the last override
// win), an override changes the source but never ES:DI, elements at offset FFFFh take their
// high byte from the next linear byte, and a long run of prefixes still reaches its
// instruction. INS and OUTS move elements between memory and the port in DX.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "support/instruction_case.h"

namespace tty86::testing {
namespace {

using namespace flag;

class Strings : public InstructionTest {};

TEST_P(Strings, Instruction) { run(GetParam()); }

const InstructionCase string_cases[] = {
    // MOVS.
    {.name = "RepMovsbCopiesCxBytesUpwards",
     .code = {0xF3, 0xA4},
     .before = {.cx = 3, .si = 0x0010, .di = 0x0020},
     .flags_before = ZF | AF,
     .memory_before = {{ds(0x0010), {0x61, 0x62, 0x63, 0x64}}},
     .after = {.cx = 0, .si = 0x0013, .di = 0x0023},
     .flags_after = ZF | AF,
     .memory_after = {{es(0x0020), {0x61, 0x62, 0x63}}},
     .ip_after = 0x0102},
    {.name = "RepMovsbOntoTheNextByteSpreadsTheFirstByte",
     .code = {0x26, 0xF3, 0xA4},  // source ES:SI, destination ES:DI = SI + 1
     .before = {.cx = 4, .si = 0x0010, .di = 0x0011},
     .memory_before = {{es(0x0010), {0x41, 0x42, 0x43, 0x44, 0x45}}},
     .after = {.cx = 0, .si = 0x0014, .di = 0x0015},
     .memory_after = {{es(0x0010), {0x41, 0x41, 0x41, 0x41, 0x41}}},
     .ip_after = 0x0103},
    {.name = "RepMovswDownwardsWithDf",
     .code = {0xF3, 0xA5},
     .before = {.cx = 2, .si = 0x0012, .di = 0x0022},
     .flags_before = DF,
     .memory_before = {{ds(0x0010), {0x11, 0x22, 0x33, 0x44}}},
     .after = {.cx = 0, .si = 0x000E, .di = 0x001E},
     .flags_after = DF,
     .memory_after = {{es(0x0020), {0x11, 0x22, 0x33, 0x44}}},
     .ip_after = 0x0102},
    {.name = "RepneMovsbIgnoresZfAndRunsTheWholeCount",
     .code = {0xF2, 0xA4},
     .before = {.cx = 2, .si = 0x0010, .di = 0x0020},
     .flags_before = ZF,
     .memory_before = {{ds(0x0010), {0x61, 0x62}}},
     .after = {.cx = 0, .si = 0x0012, .di = 0x0022},
     .flags_after = ZF,
     .memory_after = {{es(0x0020), {0x61, 0x62}}},
     .ip_after = 0x0102},
    {.name = "MovsbWithCsOverrideCopiesFromCs",
     .code = {0x2E, 0xA4},
     .before = {.si = 0x0010, .di = 0x0020},
     .memory_before = {{cs(0x0010), {0x7C}}, {ds(0x0010), {0x11}}},
     .after = {.si = 0x0011, .di = 0x0021},
     .memory_after = {{es(0x0020), {0x7C}}},
     .ip_after = 0x0102},
    {.name = "MovswFromSiFFFFhTakesTheHighBytePastTheSegment",
     .code = {0xA5},
     .before = {.si = 0xFFFF, .di = 0x0020},
     .memory_before = {{ds(0xFFFF), {0x34, 0x12}}, {ds(0x0000), {0x99}}},
     .after = {.si = 0x0001, .di = 0x0022},
     .memory_after = {{es(0x0020), {0x34, 0x12}}},
     .ip_after = 0x0101},

    // STOS and LODS.
    {.name = "StoswAtDiFFFFhWritesTheHighBytePastTheSegment",
     .code = {0xAB},
     .before = {.ax = 0xABCD, .di = 0xFFFF},
     .after = {.ax = 0xABCD, .di = 0x0001},
     .memory_after = {{es(0xFFFF), {0xCD, 0xAB}}},
     .ip_after = 0x0101},
    {.name = "StosbDownwardsFromZeroWrapsDi",
     .code = {0xAA},
     .before = {.ax = 0x0055, .di = 0x0000},
     .flags_before = DF,
     .after = {.ax = 0x0055, .di = 0xFFFF},
     .flags_after = DF,
     .memory_after = {{es(0x0000), {0x55}}},
     .ip_after = 0x0101},
    {.name = "StosbWithCsOverrideStillWritesEs",
     .code = {0x2E, 0xAA},
     .before = {.ax = 0x0055, .di = 0x0020},
     .after = {.ax = 0x0055, .di = 0x0021},
     .memory_after = {{es(0x0020), {0x55}}},
     .ip_after = 0x0102},
    {.name = "RepLodsbLeavesTheLastByteInAl",
     .code = {0xF3, 0xAC},
     .before = {.ax = 0x7700, .cx = 4, .si = 0x0010},
     .memory_before = {{ds(0x0010), {0x01, 0x02, 0x03, 0x04, 0x05}}},
     .after = {.ax = 0x7704, .cx = 0, .si = 0x0014},
     .ip_after = 0x0102},
    {.name = "LodswWithSsOverrideReadsSs",
     .code = {0x36, 0xAD},
     .before = {.si = 0x0010},
     .memory_before = {{ss(0x0010), {0x34, 0x12}}, {ds(0x0010), {0x78, 0x56}}},
     .after = {.ax = 0x1234, .si = 0x0012},
     .ip_after = 0x0102},

    // CMPS and SCAS.
    {.name = "RepeCmpsbStopsAtTheFirstDifferenceAndKeepsItsFlags",
     .code = {0xF3, 0xA6},
     .before = {.cx = 3, .si = 0x0010, .di = 0x0020},
     .flags_before = AF,
     .memory_before = {{ds(0x0010), {0x61, 0x62, 0x63}}, {es(0x0020), {0x61, 0x62, 0x64}}},
     .after = {.cx = 0, .si = 0x0013, .di = 0x0023},
     .flags_after = CF | SF | PF | AF,
     .ip_after = 0x0102},
    {.name = "RepeCmpsbStopsEarlyWithCxOfTheRest",
     .code = {0xF3, 0xA6},
     .before = {.cx = 3, .si = 0x0010, .di = 0x0020},
     .memory_before = {{ds(0x0010), {0x61, 0x62, 0x63}}, {es(0x0020), {0x61, 0x78, 0x63}}},
     .after = {.cx = 1, .si = 0x0012, .di = 0x0022},
     .flags_after = CF | SF,
     .ip_after = 0x0102},
    {.name = "RepeCmpsbOverEqualStringsEndsWithZf",
     .code = {0xF3, 0xA6},
     .before = {.cx = 5, .si = 0x0010, .di = 0x0020},
     .memory_before = {{ds(0x0010), {1, 2, 3, 4, 5}}, {es(0x0020), {1, 2, 3, 4, 5}}},
     .after = {.cx = 0, .si = 0x0015, .di = 0x0025},
     .flags_after = ZF | PF,
     .ip_after = 0x0102},
    {.name = "RepneScasbStopsAtTheMatch",
     .code = {0xF2, 0xAE},
     .before = {.ax = 0x0000, .cx = 10, .di = 0x0020},
     .memory_before = {{es(0x0020), {0x61, 0x62, 0x00, 0x78}}},
     .after = {.ax = 0x0000, .cx = 7, .di = 0x0023},
     .flags_after = ZF | PF,
     .ip_after = 0x0102},
    {.name = "RepneScasbWithoutMatchRunsOutWithZfClear",
     .code = {0xF2, 0xAE},
     .before = {.ax = 0x0000, .cx = 4, .di = 0x0020},
     .memory_before = {{es(0x0020), {0x61, 0x62, 0x63, 0x64, 0x00}}},
     .after = {.ax = 0x0000, .cx = 0, .di = 0x0024},
     .flags_after = CF | SF | PF,
     .ip_after = 0x0102},
    {.name = "CmpsbWithDfStepsDownwards",
     .code = {0xA6},
     .before = {.si = 0x0010, .di = 0x0020},
     .flags_before = DF,
     .memory_before = {{ds(0x0010), {0x05}}, {es(0x0020), {0x05}}},
     .after = {.si = 0x000F, .di = 0x001F},
     .flags_after = DF | ZF | PF,
     .ip_after = 0x0101},
    {.name = "CmpsbSubtractsTheDestinationFromTheSource",
     .code = {0xA6},
     .before = {.si = 0x0010, .di = 0x0020},
     .memory_before = {{ds(0x0010), {0x80}}, {es(0x0020), {0x01}}},
     .after = {.si = 0x0011, .di = 0x0021},
     .flags_after = OF,
     .ip_after = 0x0101},
    {.name = "CmpsbWithEsOverrideComparesEsWithEs",
     .code = {0x26, 0xA6},
     .before = {.si = 0x0010, .di = 0x0010},
     .memory_before = {{es(0x0010), {0x05}}, {ds(0x0010), {0x06}}},
     .after = {.si = 0x0011, .di = 0x0011},
     .flags_after = ZF | PF,
     .ip_after = 0x0102},
    {.name = "ScaswComparesAxWithTheWordAtDi",
     .code = {0xAF},
     .before = {.ax = 0x1234, .di = 0x0020},
     .memory_before = {{es(0x0020), {0x34, 0x12}}},
     .after = {.ax = 0x1234, .di = 0x0022},
     .flags_after = ZF | PF,
     .ip_after = 0x0101},
    {.name = "ScasbWithCsOverrideStillReadsEs",
     .code = {0x2E, 0xAE},
     .before = {.ax = 0x0005, .di = 0x0020},
     .memory_before = {{es(0x0020), {0x05}}, {cs(0x0020), {0x06}}},
     .after = {.ax = 0x0005, .di = 0x0021},
     .flags_after = ZF | PF,
     .ip_after = 0x0102},

    // Prefix order: F3h 26h and 26h F3h are the same; the last repeat byte and override win.
    {.name = "RepThenOverrideMovesFromTheOverride",
     .code = {0xF3, 0x26, 0xA4},
     .before = {.cx = 2, .si = 0x0010, .di = 0x0020},
     .memory_before = {{es(0x0010), {0x0E, 0x0F}}, {ds(0x0010), {0x0D, 0x0D}}},
     .after = {.cx = 0, .si = 0x0012, .di = 0x0022},
     .memory_after = {{es(0x0020), {0x0E, 0x0F}}},
     .ip_after = 0x0103},
    {.name = "OverrideThenRepMovesFromTheOverride",
     .code = {0x26, 0xF3, 0xA4},
     .before = {.cx = 2, .si = 0x0010, .di = 0x0020},
     .memory_before = {{es(0x0010), {0x0E, 0x0F}}, {ds(0x0010), {0x0D, 0x0D}}},
     .after = {.cx = 0, .si = 0x0012, .di = 0x0022},
     .memory_after = {{es(0x0020), {0x0E, 0x0F}}},
     .ip_after = 0x0103},
    {.name = "LastOfTwoOverridesWins",
     .code = {0x26, 0x2E, 0xA4},
     .before = {.si = 0x0010, .di = 0x0020},
     .memory_before = {{es(0x0010), {0x0E}}, {cs(0x0010), {0x0C}}},
     .after = {.si = 0x0011, .di = 0x0021},
     .memory_after = {{es(0x0020), {0x0C}}},
     .ip_after = 0x0103},
    {.name = "LastOfTwoOverridesWinsWhenItIsEs",
     .code = {0x2E, 0x26, 0xA4},
     .before = {.si = 0x0010, .di = 0x0020},
     .memory_before = {{es(0x0010), {0x0E}}, {cs(0x0010), {0x0C}}},
     .after = {.si = 0x0011, .di = 0x0021},
     .memory_after = {{es(0x0020), {0x0E}}},
     .ip_after = 0x0103},
    {.name = "PrefixAtOffsetFFFFhAppliesToTheOpcodeAtOffsetZero",
     .code = {0x26, 0x40},  // 40h lies past the window; the opcode is the A4h at CS:0000
     .ip = 0xFFFF,
     .before = {.si = 0x0010, .di = 0x0020},
     .memory_before = {{cs(0x0000), {0xA4}}, {es(0x0010), {0x0E}}},
     .after = {.si = 0x0011, .di = 0x0021},
     .memory_after = {{es(0x0020), {0x0E}}},
     .ip_after = 0x0001},
    {.name = "RepneThenRepeActsAsRepe",
     .code = {0xF2, 0xF3, 0xA6},
     .before = {.cx = 2, .si = 0x0010, .di = 0x0020},
     .memory_before = {{ds(0x0010), {0x61, 0x62}}, {es(0x0020), {0x61, 0x63}}},
     .after = {.cx = 0, .si = 0x0012, .di = 0x0022},
     .flags_after = CF | SF | PF,
     .ip_after = 0x0103},
    {.name = "RepeThenRepneActsAsRepne",
     .code = {0xF3, 0xF2, 0xA6},
     .before = {.cx = 2, .si = 0x0010, .di = 0x0020},
     .memory_before = {{ds(0x0010), {0x61, 0x62}}, {es(0x0020), {0x61, 0x63}}},
     .after = {.cx = 1, .si = 0x0011, .di = 0x0021},
     .flags_after = ZF | PF,
     .ip_after = 0x0103},
    {.name = "RepBeforeIncIncrementsOnceAndKeepsCx",
     .code = {0xF3, 0x40},
     .before = {.ax = 0x0001, .cx = 5},
     .after = {.ax = 0x0002, .cx = 5},
     .ip_after = 0x0102},
    {.name = "RepBeforeIncWithCxZeroStillIncrements",
     .code = {0xF3, 0x40},
     .before = {.ax = 0x0001, .cx = 0},
     .after = {.ax = 0x0002, .cx = 0},
     .ip_after = 0x0102},

    // INS and OUTS: the port in DX, ES:DI for INS whatever the override, S:SI for OUTS.
    {.name = "RepInsbDownwardsWithDfFillsFromThePort",
     .code = {0xF3, 0x6C},
     .before = {.cx = 3, .dx = 0x03F8, .di = 0x0022},
     .flags_before = DF,
     .after = {.cx = 0, .dx = 0x03F8, .di = 0x001F},
     .flags_after = DF,
     .memory_after = {{es(0x0020), {0x41, 0x41, 0x41}}},
     .ip_after = 0x0102,
     .ports_before = {{0x03F8, 0x41}}},
    {.name = "InswReadsThePortAndTheNextOne",
     .code = {0x2E, 0x6D},  // the override changes nothing
     .before = {.dx = 0x0100, .di = 0x0020},
     .after = {.dx = 0x0100, .di = 0x0022},
     .memory_after = {{es(0x0020), {0xCD, 0xAB}}},
     .ip_after = 0x0102,
     .ports_before = {{0x0100, 0xCD}, {0x0101, 0xAB}}},
    {.name = "RepOutswDownwardsWithDfLeavesTheLastWordInThePorts",
     .code = {0xF3, 0x6F},
     .before = {.cx = 2, .dx = 0x0060, .si = 0x0012},
     .flags_before = DF,
     .memory_before = {{ds(0x0010), {0x11, 0x22, 0x33, 0x44}}},
     .after = {.cx = 0, .dx = 0x0060, .si = 0x000E},
     .flags_after = DF,
     .ip_after = 0x0102,
     .ports_after = {{0x0060, 0x11}, {0x0061, 0x22}}},
    {.name = "OutsbWithEsOverrideReadsEs",
     .code = {0x26, 0x6E},
     .before = {.dx = 0x0060, .si = 0x0010},
     .memory_before = {{ds(0x0010), {0x11}}, {es(0x0010), {0x99}}},
     .after = {.dx = 0x0060, .si = 0x0011},
     .ip_after = 0x0102,
     .ports_after = {{0x0060, 0x99}}},
    {.name = "RepneOutsbIgnoresZfAndRunsTheWholeCount",
     .code = {0xF2, 0x6E},
     .before = {.cx = 3, .dx = 0x0060, .si = 0x0010},
     .flags_before = ZF,
     .memory_before = {{ds(0x0010), {0x11, 0x22, 0x33}}},
     .after = {.cx = 0, .dx = 0x0060, .si = 0x0013},
     .flags_after = ZF,
     .ip_after = 0x0102,
     .ports_after = {{0x0060, 0x33}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Strings, ::testing::ValuesIn(string_cases), case_name);

// With CX = 0 a repeated string instruction reads, writes and compares nothing: every
// register, flag and memory byte keeps its value, and ip moves past prefix and opcode.
struct EmptyRepeatCase {
  const char* name;
  uint8_t repeat, opcode;
};
void PrintTo(const EmptyRepeatCase& c, std::ostream* os) { *os << c.name; }

const EmptyRepeatCase empty_repeat_cases[] = {
    {"RepMovsb", 0xF3, 0xA4},   {"RepMovsw", 0xF3, 0xA5},   {"RepeCmpsb", 0xF3, 0xA6},
    {"RepneCmpsw", 0xF2, 0xA7}, {"RepStosb", 0xF3, 0xAA},   {"RepStosw", 0xF3, 0xAB},
    {"RepLodsb", 0xF3, 0xAC},   {"RepneLodsw", 0xF2, 0xAD}, {"RepeScasb", 0xF3, 0xAE},
    {"RepneScasw", 0xF2, 0xAF}, {"RepInsb", 0xF3, 0x6C},    {"RepneInsw", 0xF2, 0x6D},
    {"RepOutsb", 0xF3, 0x6E},   {"RepOutsw", 0xF3, 0x6F},
};

class EmptyRepeat : public InstructionRunner,
                    public ::testing::WithParamInterface<EmptyRepeatCase> {};

TEST_P(EmptyRepeat, WithCxZeroChangesNothingButIp) {
  const EmptyRepeatCase& c = GetParam();
  const Registers regs = {.ax = 0x1234, .cx = 0, .si = 0x0010, .di = 0x0020};
  const uint16_t flags = CF | OF | AF;  // not what any comparison here would give
  run({.name = c.name,
       .code = {c.repeat, c.opcode},
       .before = regs,
       .flags_before = flags,
       .memory_before = {{ds(0x0010), {0x99, 0x98}}, {es(0x0020), {0x11, 0x12}}},
       .after = regs,
       .flags_after = flags,
       .ip_after = 0x0102});
}

INSTANTIATE_TEST_SUITE_P(Instructions, EmptyRepeat, ::testing::ValuesIn(empty_repeat_cases),
                         case_name);

using Repeat = MachineTest;

TEST_F(Repeat, EmptyRepStoswIsFollowedByTheNextInstruction) {
  m.regs[AX] = 0x0041;
  code({0xF3, 0xAB, 0x40});  // REP STOSW with CX = 0; INC AX
  step();
  EXPECT_EQ(m.ip, 0x7C02);
  step();
  EXPECT_EQ(m.regs[AX], 0x0042);
  EXPECT_EQ(m.ip, 0x7C03);
}

TEST_F(Repeat, FiftyThousandAlternatingPrefixesStillRunTheStringInstruction) {
  load_segment(m, CS, 0x1000);
  load_segment(m, ES, 0x3000);
  m.ip = 0;
  const unsigned count = 50000;
  for (unsigned i = 0; i < count; ++i) m.mem[0x10000 + i] = (i % 2 == 0) ? 0xF3 : 0x26;
  m.mem[0x10000 + count] = 0xA4;  // REP MOVSB with an ES source
  m.regs[CX] = 3;
  m.regs[SI] = 0x0010;
  m.regs[DI] = 0x0020;
  put(0x30010, {0x61, 0x62, 0x63});
  step();
  EXPECT_EQ(m.ip, count + 1);
  EXPECT_EQ(m.regs[CX], 0);
  EXPECT_EQ(m.regs[SI], 0x0013);
  EXPECT_EQ(m.regs[DI], 0x0023);
  EXPECT_EQ(m.mem[0x30020], 0x61);
  EXPECT_EQ(m.mem[0x30021], 0x62);
  EXPECT_EQ(m.mem[0x30022], 0x63);
}

TEST_F(Repeat, RepMovsbOfFullCountRunsWithinOneStep) {
  load_segment(m, DS, 0x2000);
  load_segment(m, ES, 0x4000);
  for (uint32_t i = 0; i < 0x10000; ++i) m.mem[0x20000 + i] = static_cast<uint8_t>(i * 7);
  m.regs[CX] = 0xFFFF;
  code({0xF3, 0xA4});
  step();
  EXPECT_EQ(m.regs[CX], 0);
  EXPECT_EQ(m.regs[SI], 0xFFFF);
  EXPECT_EQ(m.regs[DI], 0xFFFF);
  EXPECT_EQ(std::memcmp(m.mem + 0x40000, m.mem + 0x20000, 0xFFFF), 0);
  EXPECT_EQ(m.mem[0x4FFFF], 0);
}

}  // namespace
}  // namespace tty86::testing
