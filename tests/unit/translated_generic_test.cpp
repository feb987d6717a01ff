// Instructions that no family translates, run inside translated runs by a call of the
// interpreter, against the interpreter alone; where such a run must leave (a request waiting
// after STI or POPF, a failure); and what stores made outside translated code do to the
// translations: only a store into translated bytes makes runs compare their bytes again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "bios/bios.h"
#include "cpu/cpu.h"
#include "jit/jit.h"
#include "machine/machine.h"
#include "run/run_loop.h"
#include "support/case_names.h"
#include "support/fake_host.h"
#include "support/translated_run.h"

namespace tty86::testing {
namespace {

class InterpretedInRun : public TranslatedRun {};

TEST_P(InterpretedInRun, EndsAsTheInterpreterEnds) { expect_translated_as_interpreted(GetParam()); }

// Vector n pointed at the handler by the case's own code: MOV word [4n], 2000h and
// MOV word [4n + 2], 0.
std::vector<uint8_t> with_vector(uint8_t n, std::initializer_list<uint8_t> code) {
  auto at = static_cast<uint8_t>(4 * n);
  std::vector<uint8_t> bytes = {
      0xC7, 0x06, at, 0x00, 0x00, 0x20, 0xC7, 0x06, static_cast<uint8_t>(at + 2), 0x00, 0x00, 0x00};
  bytes.insert(bytes.end(), code);
  return bytes;
}

// The registers start as AX 8001h, CX 3, DX 7FFFh, BX 3008h, SP and BP 6000h, SI 3000h,
// DI 00FFh; the flags as IF alone, and as IF with CF, PF, AF, ZF, SF and OF.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Runs, InterpretedInRun,
    ::testing::Values(
        RunCase{"PortsInTheMiddleOfARun",
                {0xBA, 0x80, 0x00, 0xEE, 0x40, 0xEC, 0xE6, 0x81, 0xE4, 0x81, 0x43}, 7},
        // PUSHF, a change of the flags, POPF; LAHF and SAHF around a change of AH.
        RunCase{"FlagsSavedAndRestored",
                {0x9C, 0x40, 0x9D, 0x9F, 0x80, 0xF4, 0x01, 0x9E, 0x43, 0x72, 0x00}, 8},
        RunCase{"PopfSetsTheDirectionAndClearsInterrupts",
                {0xB8, 0x00, 0x04, 0x50, 0x9D, 0xAC, 0xAA, 0x43}, 6},
        RunCase{"MultiplyAndDivide",
                {0xF7, 0xE3, 0xF7, 0xF3, 0xF7, 0xEB, 0xF7, 0xFB, 0xF6, 0xE2, 0x6B, 0xC3, 0x05,
                 0x69, 0xD8, 0x34, 0x12, 0x43}, 8},
        // CL = 3; the memory forms write [BX].
        RunCase{"ShiftsByCountAndImmediate",
                {0xD3, 0xE0, 0xD2, 0x2F, 0xD3, 0xD2, 0xC1, 0xE8, 0x03, 0xC0, 0x07, 0x09, 0x11,
                 0xD8}, 6},
        RunCase{"RepeatedMovesAndStoresEitherWay",
                {0xB9, 0x04, 0x00, 0xBF, 0x00, 0x31, 0xF3, 0xA4, 0xFD, 0xB1, 0x03, 0xF3, 0xAB,
                 0xFC, 0x40}, 8},
        RunCase{"RepeatedStoreOfNoElements", {0x31, 0xC9, 0xF3, 0xAA, 0x43}, 3},
        // C000h doubled does not fit: OF is 1 by the exact result, 0 by the host's rule. A
        // repeated compare of no elements writes no flag, so that OF is seen after it.
        RunCase{"RepeatedCompareOfNoElementsLeavesTheOverflowBeforeIt",
                {0xBA, 0x00, 0xC0, 0x31, 0xC9, 0xD1, 0xE2, 0xF3, 0xA6}, 4},
        RunCase{"PushAllAndPopAll", {0x60, 0x40, 0x4F, 0x61, 0x43}, 4},
        // ENTER of nesting level 2 is declined by its family's emitter.
        RunCase{"EnterOfLevelTwo", {0xC8, 0x04, 0x00, 0x02, 0xC9, 0x43}, 3},
        RunCase{"InputAndOutputStrings",
                {0xBA, 0x80, 0x00, 0x6E, 0x6C, 0xB1, 0x02, 0xF3, 0x6F, 0x43}, 6},
        RunCase{"CoprocessorEscapeDoesNothing", {0xD8, 0x07, 0xDD, 0x47, 0x02, 0x43}, 3},
        // The divide error enters the handler with ip past the DIV; IRET returns there.
        RunCase{"DivideByZeroToAGuestHandler",
                with_vector(0, {0x31, 0xC9, 0xF7, 0xF1, 0x43}), 6, {0x42, 0xCF}},
        // The failed check enters the handler, which widens the bounds; BOUND runs again.
        RunCase{"BoundFailingToAGuestHandler",
                with_vector(5, {0x62, 0x07, 0x43}), 7,
                {0xC7, 0x07, 0x00, 0x80, 0xC7, 0x47, 0x02, 0xFF, 0x7F, 0xCF}},
        // INTO enters the handler only where OF is 1.
        RunCase{"IntoToAGuestHandler", with_vector(4, {0xCE, 0x43}), 4, {0x42, 0xCF}},
        // REP STOSB changes the NOPs after it into INC AX: the run ends after it, and what
        // runs next is what it stored.
        RunCase{"RepeatedStoreIntoTheRunsOwnCode",
                {0xB0, 0x40, 0xB9, 0x02, 0x00, 0xBF, 0x0D, 0x10, 0xF3, 0xAA, 0x43, 0x90, 0x90,
                 0x90, 0x90}, 9},
        // SHL by CL doubles the immediate of the MOV after it: 20h becomes 40h.
        RunCase{"ShiftIntoTheRunsOwnCode",
                {0xB1, 0x01, 0xD2, 0x26, 0x07, 0x10, 0xB0, 0x20, 0x43}, 4}),
    case_name);
// clang-format on

// A run that sets IF while a request waits leaves right after that instruction, so that the
// run loop takes the request at that boundary (after the one instruction STI holds it off
// for); without a request the run goes on.
TEST(TranslatedInterpreted, SettingInterruptsWithARequestWaitingEndsTheRun) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    bool waiting;
    unsigned steps, ran;
    uint16_t ip;  // offset from the code's start
  };
  // MOV AX, 0200h; PUSH AX; POPF; INC AX; INC BX. STI; INC AX; INC BX.
  const std::vector<uint8_t> popf = {0xB8, 0x00, 0x02, 0x50, 0x9D, 0x40, 0x43};
  const std::vector<uint8_t> sti = {0xFB, 0x40, 0x43};
  for (const Case& c : {Case{"POPF, a request waiting", popf, true, 5, 3, 5},
                        Case{"POPF, none waiting", popf, false, 5, 5, 7},
                        Case{"STI, a request waiting", sti, true, 3, 1, 1},
                        Case{"STI, none waiting", sti, false, 3, 3, 3}}) {
    SCOPED_TRACE(c.name);
    Side side(RunCase{"", c.code, 0}, 0x0002);
    side.m.ticks_due = c.waiting;
    update_request_waiting(side.m);
    Translations* t = create_translations(side.m);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(instruction_translated(side.m));
    EXPECT_EQ(run_one_translation(side.m, c.steps), c.ran);
    EXPECT_EQ(side.m.IF, 1);
    EXPECT_EQ(side.m.ip, code_at + c.ip);
    destroy_translations(t);
  }
}

// An instruction the interpreter cannot run in the middle of a run ends it with its own line,
// the instructions before it run.
TEST(TranslatedInterpreted, AFailureEndsTheRunWithItsLine) {
  Side side(RunCase{"", {0x40, 0x43, 0x0F, 0x40}, 0}, 0xF202);
  Translations* t = create_translations(side.m);
  ASSERT_NE(t, nullptr);
  try {
    run_one_translation(side.m, 4);
    ADD_FAILURE() << "the run went on";
  } catch (const GuestFailure& f) {
    EXPECT_STREQ(f.what(), "0000:1002 0f4000 not implemented\n");
  }
  EXPECT_EQ(side.m.regs[AX], 0x8002);
  EXPECT_EQ(side.m.regs[BX], data_at + 9);
  destroy_translations(t);
}

}  // namespace
}  // namespace tty86::testing

namespace tty86::testing {
namespace {

// A guest whose host changes one byte of guest memory behind the machine's back, at its 20th
// reading of the calendar (INT 1Ah AH = 02h): no store made that change, so a translated run
// of that byte goes on as translated until the runs compare their bytes again, which they do
// after a store into translated code (or at the next call of the translated run loop).
struct ChangingHost : FakeHost {
  Machine* m = nullptr;
  int readings = 0;
  uint32_t changed = 0;
  CalendarTime local_time() override {
    if (++readings == 20) m->mem[changed] = 0x46;  // INC BX becomes INC SI
    return FakeHost::local_time();
  }
};

// The loop at 0000:1000, 40 rounds counted in BP: MOV AH, 02h; INT 1Ah; the body; INC BX;
// DEC BP; JNZ to the start; HLT. A subroutine at 0000:FFF2, where the run loop interprets it
// (no run starts in a segment's last bytes), and port 80h holding 90h (NOP).
struct ChangedGuest {
  static constexpr uint16_t body_at = code_at + 4;
  static constexpr uint16_t sub_at = 0xFFF2;
  std::unique_ptr<Machine> owner = std::make_unique<Machine>();
  Machine& m = *owner;
  ChangingHost host;

  ChangedGuest(const std::vector<uint8_t>& body, const std::vector<uint8_t>& sub) {
    init_machine(m, &host);
    host.m = &m;
    std::vector<uint8_t> code = {0xB4, 0x02, 0xCD, 0x1A};
    code.insert(code.end(), body.begin(), body.end());
    code.push_back(0x43);
    host.changed = code_at + static_cast<uint32_t>(code.size()) - 1;
    code.insert(code.end(), {0x4D, 0x75});
    code.push_back(static_cast<uint8_t>(-static_cast<int>(code.size() + 1)));
    code.push_back(0xF4);
    std::copy(code.begin(), code.end(), m.mem + code_at);
    std::copy(sub.begin(), sub.end(), m.mem + sub_at);
    m.ip = code_at;
    m.regs[SP] = stack_top;
    m.regs[BP] = 40;
    m.regs[BX] = m.regs[SI] = 0;
    m.ports[0x80] = 0x90;
  }

  // Runs to the HLT: in one call of the translated run loop, or by the interpreter alone.
  void run(bool translated) {
    Translations* t = translated ? create_translations(m) : nullptr;
    ASSERT_EQ(t != nullptr, translated);
    if (translated) {
      run_translated(m, 100000);
    } else {
      execute_chain(m, 100000);
    }
    destroy_translations(t);
    m.translations = nullptr;
    ASSERT_TRUE(m.halted);
    ASSERT_EQ(m.regs[BP], 0);
  }
};

// Bytes of the body: CALL to the subroutine from `at` in the body, and what follows it.
std::vector<uint8_t> call_sub_from(uint16_t at, std::initializer_list<uint8_t> after = {}) {
  auto displacement =
      static_cast<uint16_t>(ChangedGuest::sub_at - (ChangedGuest::body_at + at + 3));
  std::vector<uint8_t> b = {0xE8, static_cast<uint8_t>(displacement),
                            static_cast<uint8_t>(displacement >> 8)};
  b.insert(b.end(), after);
  return b;
}

// MOV CX, 4; MOV DI, 3000h: a count and a destination in data for a string instruction.
std::vector<uint8_t> four_at_data(std::initializer_list<uint8_t> after) {
  std::vector<uint8_t> b = {0xB9, 0x04, 0x00, 0xBF, 0x00, 0x30};
  b.insert(b.end(), after);
  return b;
}

struct StoreCase {
  const char* name;
  std::vector<uint8_t> body, sub;
};

// The stores of instructions that the interpreter runs, from a translated run or in the run
// loop's own steps, that reach no translated byte: the runs never compare their bytes again,
// and the change the host made stays unseen.
TEST(InterpretedStores, ThatMissCodeLeaveTheRunsAsTranslated) {
  for (const StoreCase& c : {
           StoreCase{"a repeated string store into data",  // REP INSB from port 80h
                     four_at_data({0xBA, 0x80, 0x00, 0xF3, 0x6C}),
                     {}},
           StoreCase{"pushes onto the stack",  // PUSHA, POPA, PUSHF, POPF
                     {0x60, 0x61, 0x9C, 0x9D},
                     {}},
           StoreCase{"a rotation of data",  // MOV CL, 8; ROL byte [3000h], CL
                     {0xB1, 0x08, 0xD2, 0x06, 0x00, 0x30},
                     {}},
           StoreCase{"a division",  // MOV AX, 10h; MOV DL, 3; DIV DL
                     {0xB8, 0x10, 0x00, 0xB2, 0x03, 0xF6, 0xF2},
                     {}},
           // REP STOSB into data, PUSHF, POP AX, MOV [3000h], AL, RET.
           StoreCase{"the run loop's own steps",
                     four_at_data({}),
                     {0xF3, 0xAA, 0x9C, 0x58, 0xA2, 0x00, 0x30, 0xC3}},
       }) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> body = c.body;
    if (!c.sub.empty()) {
      std::vector<uint8_t> call = call_sub_from(static_cast<uint16_t>(body.size()));
      body.insert(body.end(), call.begin(), call.end());
    }
    ChangedGuest interpreted(body, c.sub), translated(body, c.sub);
    interpreted.run(false);
    translated.run(true);
    // The interpreter sees the change at once; the translated runs never do.
    EXPECT_EQ(interpreted.m.regs[BX], 19);
    EXPECT_EQ(interpreted.m.regs[SI], 21);
    EXPECT_EQ(translated.m.regs[BX], 40);
    EXPECT_EQ(translated.m.regs[SI], 0);
  }
}

// Stores of the same instructions into the loop's own code, a NOP written over with a NOP:
// the runs compare their bytes again, so they see the host's change too, and run as the
// interpreter runs.
TEST(InterpretedStores, ThatHitCodeAreSeen) {
  // The NOP is the last byte of the body; `nop_at` its offset in memory.
  auto with_nop = [](std::vector<uint8_t> b) {
    b.push_back(0x90);
    return b;
  };
  auto nop_after = [](size_t body_bytes) {
    return static_cast<uint16_t>(ChangedGuest::body_at + body_bytes);
  };
  uint16_t insb_nop = nop_after(11), rol_nop = nop_after(6), sub_nop = nop_after(3);
  for (const StoreCase& c : {
           // MOV CX, 1; MOV DI, the NOP; MOV DX, 80h; REP INSB.
           StoreCase{"a repeated string store",
                     with_nop({0xB9, 0x01, 0x00, 0xBF, static_cast<uint8_t>(insb_nop),
                               static_cast<uint8_t>(insb_nop >> 8), 0xBA, 0x80, 0x00, 0xF3, 0x6C}),
                     {}},
           // MOV CL, 8; ROL byte [the NOP], CL.
           StoreCase{"a rotation",
                     with_nop({0xB1, 0x08, 0xD2, 0x06, static_cast<uint8_t>(rol_nop),
                               static_cast<uint8_t>(rol_nop >> 8)}),
                     {}},
           // The subroutine: MOV byte [the NOP after the CALL], 90h; RET.
           StoreCase{"the run loop's own step",
                     with_nop(call_sub_from(0)),
                     {0xC6, 0x06, static_cast<uint8_t>(sub_nop), static_cast<uint8_t>(sub_nop >> 8),
                      0x90, 0xC3}},
       }) {
    SCOPED_TRACE(c.name);
    ChangedGuest interpreted(c.body, c.sub), translated(c.body, c.sub);
    interpreted.run(false);
    translated.run(true);
    EXPECT_EQ(translated.m.regs[BX], interpreted.m.regs[BX]);
    EXPECT_EQ(translated.m.regs[SI], interpreted.m.regs[SI]);
    EXPECT_EQ(interpreted.m.regs[SI], 21);
  }
}

// Between two chains of the run loop, runs compare their bytes again only where the boundary
// may have written memory: here a native service that the run loop enters itself (INT 1Ah
// reached by a far call to its vector), during which the host changes the loop's code. The
// translated loop must run it as changed, as the interpreter does.
TEST(StoresBetweenChains, ByANativeServiceTheRunLoopEntersAreSeen) {
  // MOV AH, 02h; PUSHF; CALL FAR 0000:001Ah; INC BX (which the host changes into INC SI);
  // DEC BP; JNZ back; HLT.
  auto guest = [](bool translated) {
    ChangedGuest g({}, {});
    const std::vector<uint8_t> loop = {0xB4, 0x02, 0x9C, 0x9A, 0x1A, 0x00, 0x00,
                                       0x00, 0x43, 0x4D, 0x75, 0xF4, 0xF4};
    std::copy(loop.begin(), loop.end(), g.m.mem + ChangedGuest::body_at);
    g.m.ip = ChangedGuest::body_at;
    g.host.changed = ChangedGuest::body_at + 8;
    Translations* t = translated ? create_translations(g.m) : nullptr;
    RunState state = start_run(g.m);
    run_steps(g.m, state, 600);
    destroy_translations(t);
    g.m.translations = nullptr;
    EXPECT_EQ(g.m.regs[BP], 0);
    return std::pair{g.m.regs[BX], g.m.regs[SI]};
  };
  auto interpreted = guest(false);
  EXPECT_EQ(interpreted.first, 19);
  EXPECT_EQ(interpreted.second, 21);
  EXPECT_EQ(guest(true), interpreted);
}

}  // namespace
}  // namespace tty86::testing
