// PUSHF, POPF, LAHF, SAHF, IN and OUT in translated runs against the interpreter: the flags as
// they pass between the host's flags, m.translated_flags and their bytes; ports and the
// devices behind them; POPF setting IF while a request waits; and the clock that counts
// instructions as a port read inside a translated run sees it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu/cpu.h"
#include "jit/jit.h"
#include "machine/machine.h"
#include "run/run_loop.h"
#include "support/case_names.h"
#include "support/fake_host.h"
#include "support/translated_run.h"

namespace tty86::testing {
namespace {

class TranslatedFlags : public TranslatedRun {};

TEST_P(TranslatedFlags, EndAsTheInterpreterEnds) { expect_translated_as_interpreted(GetParam()); }

// Each case's flags come from the two sets of expect_translated_as_interpreted() (IF alone,
// and IF with CF, PF, AF, ZF, SF, OF) and from what the code pops; PUSHF; POP CX shows them.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    FlagWords, TranslatedFlags,
    ::testing::Values(
        // mov ax, w; push ax; popf; pushf; pop cx: every flag, TF and IF included, set and clear
        RunCase{"PopfOfEveryFlagThenPushf", {0xB8, 0xFF, 0xFF, 0x50, 0x9D, 0x9C, 0x59}, 5},
        RunCase{"PopfOfNoFlagThenPushf", {0xB8, 0x00, 0x00, 0x50, 0x9D, 0x9C, 0x59}, 5},
        RunCase{"PopfOfTfAndDfAloneThenPushf", {0xB8, 0x00, 0x05, 0x50, 0x9D, 0x9C, 0x59}, 5},
        RunCase{"PopfOfAfAloneThenPushf", {0xB8, 0x10, 0x00, 0x50, 0x9D, 0x9C, 0x59}, 5},
        RunCase{"PopfOfIfAloneThenPushf", {0xB8, 0x00, 0x02, 0x50, 0x9D, 0x9C, 0x59}, 5},
        // popf then a string step by the popped DF: std state from the word 0400h
        RunCase{"PopfSetsTheDirectionOfAStringStep",
                {0xB8, 0x00, 0x04, 0x50, 0x9D, 0xAC, 0x9C, 0x59}, 6},
        // add ax, bx with the flags in the host's; pushf; pop cx
        RunCase{"PushfAfterAddTakesTheHostsFlags", {0x01, 0xD8, 0x9C, 0x59}, 3},
        RunCase{"PushfAfterAddTakesTheHostsFlagsInALongRun",
                long_run({0x01, 0xD8, 0x9C, 0x59}), 11},
        // adc; pushf; add (clobbers CF); popf; adc dx, 0: the carry kept across the add
        RunCase{"PushfPopfKeepTheCarryAcrossAnAdd",
                {0x11, 0xD8, 0x9C, 0x83, 0xC1, 0x01, 0x9D, 0x83, 0xD2, 0x00}, 5},
        // pushf into the run's own next instruction: the run ends there, as after any store
        RunCase{"PushfOverTheRunsOwnCode", {0xBC, 0x07, 0x10, 0x9C, 0x90, 0x90, 0x90}, 5},
        // mov ah, f; sahf; jcc +0: each condition of SAHF's flags
        RunCase{"SahfThenJcTakesCf", {0xB4, 0x01, 0x9E, 0x72, 0x00}, 3},
        RunCase{"SahfThenJzTakesZf", {0xB4, 0x40, 0x9E, 0x74, 0x00}, 3},
        RunCase{"SahfThenJsTakesSf", {0xB4, 0x80, 0x9E, 0x78, 0x00}, 3},
        RunCase{"SahfThenJpTakesPf", {0xB4, 0x04, 0x9E, 0x7A, 0x00}, 3},
        RunCase{"SahfOfNoFlagThenJbe", {0xB4, 0x00, 0x9E, 0x76, 0x00}, 3},
        // sahf then adc ax, bx: the carry from AH
        RunCase{"SahfThenAdcAddsTheCarryFromAh", {0xB4, 0x01, 0x9E, 0x11, 0xD8}, 3},
        RunCase{"SahfOfNoCarryThenAdc", {0xB4, 0xD4, 0x9E, 0x11, 0xD8}, 3},
        // add al, 7Fh (AL = 01h: OF set) in the host's flags; sahf of AH = D5h keeps OF;
        // pushf; pop cx
        RunCase{"SahfAfterAddKeepsItsOverflow", {0x04, 0x7F, 0xB4, 0xD5, 0x9E, 0x9C, 0x59}, 5},
        // popf (flags in memory) then sahf of AF alone, then pushf
        RunCase{"SahfAfterPopfSetsAfAlone",
                {0xB8, 0xD5, 0x0F, 0x50, 0x9D, 0xB4, 0x10, 0x9E, 0x9C, 0x59}, 7},
        RunCase{"SahfInALongRunThenJo", long_run({0x04, 0x7F, 0xB4, 0x00, 0x9E, 0x70, 0x00}), 12},
        // mov al, 0Fh; add al, 1 (the host's AF is 1, the guest's stays); lahf
        RunCase{"LahfAfterAddTakesAfFromItsByte", {0xB0, 0x0F, 0x04, 0x01, 0x9F}, 3},
        // sub al, 1 from AL = 01h: ZF and PF; lahf; jz +0: LAHF keeps the flags
        RunCase{"LahfAfterSubThenJz", {0x2C, 0x01, 0x9F, 0x74, 0x00}, 3},
        RunCase{"LahfAfterCmpInALongRun", long_run({0x3C, 0x02, 0x9F, 0x8A, 0xDC, 0x80, 0xC4, 0x01}), 12},
        // popf then lahf: the popped AF, and the flags from memory
        RunCase{"LahfAfterPopf", {0xB8, 0xD5, 0x00, 0x50, 0x9D, 0x9F}, 4},
        // lahf; add di, 2; sahf: the carries workload's pointer step
        RunCase{"LahfAddSahfKeepTheFlagsAcrossTheAdd",
                {0x11, 0xD8, 0x9F, 0x83, 0xC7, 0x02, 0x9E, 0x83, 0xD1, 0x00}, 5},
        // mov ax, 1234h; lahf; inc ax; mov bx, ax: AH written within the copy of AX
        RunCase{"LahfIntoACopiedAx", long_run({0xB8, 0x34, 0x12, 0x9F, 0x40, 0x8B, 0xD8}), 12}),
    case_name);
// clang-format on

// A case of ports: run both ways, it must leave the same registers, flags and memory, and the
// same port cells and devices.
struct PortCase {
  const char* name;
  std::vector<uint8_t> code;
  unsigned steps;
};

class TranslatedPorts : public ::testing::TestWithParam<PortCase> {};

TEST_P(TranslatedPorts, LeaveThePortsAsTheInterpreterLeavesThem) {
  const PortCase& p = GetParam();
  RunCase c{p.name, p.code, p.steps};
  expect_translated_as_interpreted(c);
  Side interpreted(c, 0xF202), translated(c, 0xF202);
  for (Side* s : {&interpreted, &translated}) {
    s->host.now = 12345;  // the clock the timer count and the display status come from
    for (unsigned i = 0; i < 8; ++i) s->m.ports[0x70 + i] = static_cast<uint8_t>(0xA0 + i);
  }
  Translations* t = create_translations(translated.m);
  ASSERT_NE(t, nullptr);
  for (unsigned i = 0; i < c.steps; ++i) ASSERT_EQ(execute_chain(interpreted.m, 1), 1u);
  unsigned ran = 0;
  while (ran < c.steps) {
    ASSERT_TRUE(instruction_translated(translated.m)) << "at " << translated.m.ip;
    ran += run_one_translation(translated.m, c.steps - ran);
  }
  const Machine& a = interpreted.m;
  const Machine& b = translated.m;
  for (unsigned r = 0; r < 8; ++r) EXPECT_EQ(a.regs[r], b.regs[r]) << "register " << r;
  EXPECT_EQ(pack_flags(a), pack_flags(b));
  EXPECT_EQ(std::memcmp(a.ports, b.ports, sizeof a.ports), 0);
  EXPECT_EQ(std::memcmp(&a.dac, &b.dac, sizeof a.dac), 0);
  EXPECT_EQ(std::memcmp(&a.attributes, &b.attributes, sizeof a.attributes), 0);
  EXPECT_EQ(std::memcmp(&a.timer_chip, &b.timer_chip, sizeof a.timer_chip), 0);
  EXPECT_EQ(a.display_toggle, b.display_toggle);
  destroy_translations(t);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Ports, TranslatedPorts,
    ::testing::Values(
        // out 70h, al; in al, 71h; out 72h, ax; in ax, 74h
        PortCase{"ByteAndWordCellsByAnImmediatePort",
                 {0xE6, 0x70, 0xE4, 0x71, 0xE7, 0x72, 0xE5, 0x74}, 4},
        // mov dx, 70h; out dx, al; in al, dx; out dx, ax; inc dx; in ax, dx
        PortCase{"ByteAndWordCellsByDx",
                 {0xBA, 0x70, 0x00, 0xEE, 0xEC, 0xEF, 0x42, 0xED}, 6},
        // mov dx, FFFFh; out dx, ax; in ax, dx: the word's high byte is port 0000h
        PortCase{"WordAtTheLastPortWraps", {0xBA, 0xFF, 0xFF, 0xEF, 0x40, 0xED}, 4},
        // mov dx, 3C8h; mov al, 5; out dx, al; inc dx; out dx, al four times: colour 5 and
        // the red of colour 6; then mov dx, 3C7h; out dx, al (index 5); add dx, 2; in ax, dx
        // (red of 5, and 3CAh); in al, dx
        PortCase{"DacIndexMovesOnAfterEachBlue",
                 {0xBA, 0xC8, 0x03, 0xB0, 0x05, 0xEE, 0x42, 0xEE, 0xEE, 0xEE, 0xEE,
                  0xBA, 0xC7, 0x03, 0xEE, 0x83, 0xC2, 0x02, 0xED, 0xEC}, 13},
        // mov dx, 3DAh; in al, dx; mov bl, al; in al, dx; mov dl, C0h; out dx, al (index),
        // out dx, al (data): the status toggles and resets the attribute flip-flop
        PortCase{"DisplayStatusAndAttributeFlipFlop",
                 {0xBA, 0xDA, 0x03, 0xEC, 0x88, 0xC3, 0xEC, 0xB2, 0xC0, 0xEE, 0xEE}, 7},
        // mov al, 0; out 43h, al (latch); in al, 40h; mov ah, al; in al, 40h; in al, 40h
        PortCase{"TimerCountLatchedAndRead",
                 {0xB0, 0x00, 0xE6, 0x43, 0xE4, 0x40, 0x88, 0xC4, 0xE4, 0x40, 0xE4, 0x40}, 6},
        // add ax, bx (flags in the host's); out 70h, al; jc +0: the flags survive the call
        PortCase{"FlagsSurviveAPortCall", {0x01, 0xD8, 0xE6, 0x70, 0x72, 0x00}, 3},
        // in a long run: mov ax, 1234h; out 70h, ax; in al, 71h; add ax, bx; the copies of AX
        // are taken again after the call
        PortCase{"CopiesAreForgottenAroundAPortCall",
                 long_run({0xB8, 0x34, 0x12, 0xE7, 0x70, 0xE4, 0x71, 0x01, 0xD8, 0x8B, 0xC8}), 13}),
    [](const ::testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });
// clang-format on

// POPF that sets IF while a request waits ends the run right after it, so that the run loop
// takes the request at that boundary, as the interpreter's chain ends there; otherwise the run
// goes on. mov ax, w; push ax; popf; inc bx; inc bx.
TEST(TranslatedPopf, SettingIfWithARequestWaitingEndsTheRun) {
  struct Case {
    const char* name;
    uint16_t popped;
    bool request;
    unsigned ran;
  };
  for (Case c : {Case{"IF set, request waiting", 0x0202, true, 3},
                 Case{"IF set, no request", 0x0202, false, 5},
                 Case{"IF clear, request waiting", 0x0002, true, 5},
                 Case{"every flag, request waiting", 0x0FD7, true, 3}}) {
    SCOPED_TRACE(c.name);
    RunCase code{"",
                 {0xB8, static_cast<uint8_t>(c.popped), static_cast<uint8_t>(c.popped >> 8), 0x50,
                  0x9D, 0x43, 0x43},
                 5};
    Side interpreted(code, 0xF002), translated(code, 0xF002);
    for (Side* s : {&interpreted, &translated}) {
      s->m.ticks_due = c.request;
      update_request_waiting(s->m);
    }
    Translations* t = create_translations(translated.m);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(execute_chain(interpreted.m, 5), c.ran);
    EXPECT_EQ(run_one_translation(translated.m, 5), c.ran);
    EXPECT_EQ(translated.m.ip, interpreted.m.ip);
    EXPECT_EQ(translated.m.regs[BX], interpreted.m.regs[BX]);
    EXPECT_EQ(pack_flags(translated.m), pack_flags(interpreted.m));
    EXPECT_EQ(request_can_be_taken(translated.m), c.ran == 3);
    destroy_translations(t);
  }
}

// Through the run loop: hot code with POPF that sets IF is translated, and a tick that falls
// due while IF is 0 is taken at the boundary after the POPF, never later (the loop clears IF
// again before it comes round). The handler of INT 08h stores BX and the ip it returns to.
TEST(TranslatedPopf, RequestIsTakenAtTheBoundaryAfterIt) {
  // 1000: mov ax, 0202h; push ax; popf; inc bx; inc bx; cli; jmp 1000
  RunCase code{"", {0xB8, 0x02, 0x02, 0x50, 0x9D, 0x43, 0x43, 0xFA, 0xEB, 0xF6}, 0};
  // 2000: mov [3100h], bx; pop ax; mov [3102h], ax; push ax; iret
  code.handler = {0x89, 0x1E, 0x00, 0x31, 0x58, 0xA3, 0x02, 0x31, 0x50, 0xCF};
  Side side(code, 0xF002);
  Machine& m = side.m;
  store_word(m.mem + 4 * 8, handler_at);
  store_word(m.mem + 4 * 8 + 2, 0);
  m.regs[BX] = 0;
  Translations* t = create_translations(m);
  ASSERT_NE(t, nullptr);
  RunState state = start_run(m);
  // Long enough for the loop to be translated; then a tick falls due.
  run_steps(m, state, 7 * 40);
  ASSERT_TRUE(has_translation(m));
  m.ticks_due = 1;
  update_request_waiting(m);
  run_steps(m, state, 7 * 3);
  EXPECT_EQ(load_word(m.mem + 0x3102), code_at + 5) << "taken right after the POPF";
  EXPECT_EQ(load_word(m.mem + 0x3100) % 2, 0) << "with both INC BX of the trip still to run";
  destroy_translations(t);
}

// A host whose clock fails, as a test host may: the failure of a port read from translated
// code reaches the caller of the run as it does from the interpreter.
struct FailingClockHost : FakeHost {
  int64_t clock_us() override {
    fail("clock gone\n");
    return 0;
  }
};

TEST(TranslatedPorts, FailureOfAPortReadEndsTheRun) {
  Side side(RunCase{"", {0x43, 0xE4, 0x40, 0x43}, 0}, 0xF202);  // inc bx; in al, 40h; inc bx
  FailingClockHost host;
  side.m.host = &host;
  Translations* t = create_translations(side.m);
  ASSERT_NE(t, nullptr);
  try {
    run_one_translation(side.m, 3);
    ADD_FAILURE() << "the run went on";
  } catch (const GuestFailure& f) {
    EXPECT_STREQ(f.what(), "clock gone\n");
  }
  EXPECT_EQ(side.m.regs[BX], data_at + 9) << "the instruction before ran, the one after not";
  EXPECT_EQ(side.m.ip, code_at + 3);
  destroy_translations(t);
}

// A clock that counts instructions (tty86-debug's virtual clock) sees a chain of
// run_translated() as one step, and the instructions of the chain before the one that reads
// it: a loop that reads the timer count and the display status into memory reads the same
// values translated as interpreted, each instruction counted as the interpreter counts it.
struct StepClockHost : FakeHost {
  const Machine* m = nullptr;
  uint64_t steps = 0;  // counted as tty86-debug counts them: a chain as one until it has run
  int64_t clock_us() override {
    return static_cast<int64_t>((steps + chain_steps_before(*m)) * 97);
  }
};

TEST(TranslatedPorts, ReadTheClockAsTheInterpreterReadsIt) {
  // mov dx, 3DAh; mov cx, 300; (loop) in al, 40h; stosb; in al, dx; stosb; nop; loop;
  // jmp $
  RunCase code{"",
               {0xBA, 0xDA, 0x03, 0xB9, 0x2C, 0x01, 0xE4, 0x40, 0xAA, 0xEC, 0xAA, 0x90, 0xE2, 0xF8,
                0xEB, 0xFE},
               0};
  constexpr unsigned steps = 2 + 300 * 6;
  std::vector<uint8_t> read[2];
  for (bool translate : {false, true}) {
    SCOPED_TRACE(translate ? "translated" : "interpreted");
    Side side(code, 0xF202);
    Machine& m = side.m;
    StepClockHost host;
    host.m = &m;
    m.host = &host;
    load_segment(m, ES, 0x0400);
    m.regs[DI] = 0;
    Translations* t = translate ? create_translations(m) : nullptr;
    if (translate) {
      ASSERT_NE(t, nullptr);
    }
    // The debugger's loop of recorded steps: a chain where there is a translation, else one.
    unsigned ran = 0;
    bool chained = false;
    while (ran < steps) {
      ++host.steps;
      uint32_t chain = 1;
      if (translate && has_translation(m)) {
        chain = run_translated(m, steps - ran);
        chained |= chain > 1;
      } else if (translate) {
        run_translated(m, 1);
      } else {
        execute_chain(m, 1);
      }
      host.steps += chain - 1;
      ran += chain;
    }
    EXPECT_EQ(ran, steps);
    EXPECT_EQ(m.regs[CX], 0);
    if (translate) {
      EXPECT_TRUE(chained) << "the loop ran as a chain of translated code";
    }
    read[translate].assign(m.mem + 0x4000, m.mem + 0x4000 + 2 * 300);
    destroy_translations(t);
  }
  EXPECT_EQ(read[0], read[1]);
}

}  // namespace
}  // namespace tty86::testing
