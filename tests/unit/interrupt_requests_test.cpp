// How the run loop takes timer and keyboard interrupts: held off while IF = 0, after STI by one
// instruction, after MOV SS and POP SS; HLT; the native services reached by far transfers; the
// key wait of INT 16h with ticks going on; and the end of a run that ran off segment 0.
#include <gtest/gtest.h>

#include "bios/bios.h"
#include "run/run_loop.h"
#include "support/machine_fixture.h"

namespace tty86::testing {
namespace {

// A guest timer handler at 0000:0500 that counts its calls at 0000:0600, keeps the lowest SP
// it saw at 0000:0602 and BX at its first call at 0000:0604.
class InterruptRequest : public MachineTest {
 protected:
  RunState state = start_run(m);

  InterruptRequest() {
    set_vector(0x08, 0x0000, 0x0500);
    put(0x0500, {
                    0x2E, 0xFF, 0x06, 0x00, 0x06,        // inc word [cs:0600h]
                    0x2E, 0x3B, 0x26, 0x02, 0x06,        // cmp sp, [cs:0602h]
                    0x73, 0x05,                          // jae +5
                    0x2E, 0x89, 0x26, 0x02, 0x06,        // mov [cs:0602h], sp
                    0x2E, 0x83, 0x3E, 0x00, 0x06, 0x01,  // cmp word [cs:0600h], 1
                    0x75, 0x05,                          // jne +5
                    0x2E, 0x89, 0x1E, 0x04, 0x06,        // mov [cs:0604h], bx
                    0xCF,                                // iret
                });
    put_word(0x0602, 0xFFFF);
    m.regs[SP] = 0x7C00;
  }
  uint16_t calls() const { return word_at(0x0600); }
  uint16_t lowest_sp() const { return word_at(0x0602); }
  uint16_t bx_at_first_call() const { return word_at(0x0604); }
  // n ticks due at the next poll, which comes before the first step.
  void ticks_due_now(int32_t ms) {
    host.now = ms;
    state.poll_countdown = 0;
  }
  void run(uint64_t steps) { run_steps(m, state, steps); }
};

TEST_F(InterruptRequest, TicksWaitWhileIfIsClearAndComeOneAtATimeAfterSti) {
  code({0xFA, 0x43, 0x83, 0xFB, 0x64, 0x75, 0xFA, 0xFB, 0xEB, 0xFE});
  // cli; inc bx; cmp bx, 100; jne -6; sti; jmp $
  m.IF = 0;
  ticks_due_now(10000);  // 183 ticks due
  run(300);
  EXPECT_EQ(calls(), 0) << "no tick with IF = 0";
  EXPECT_EQ(m.ticks_due, 183u);
  run(10000);
  EXPECT_EQ(calls(), 183) << "every tick comes, none lost";
  EXPECT_EQ(lowest_sp(), 0x7C00 - 6) << "one frame at a time, never one on another";
  EXPECT_EQ(m.regs[SP], 0x7C00);
}

struct EnableCase {
  const char* name;
  std::vector<uint8_t> code;  // IF = 0, BX = 0 before; the code sets IF, then INC BX
  uint16_t bx_seen;           // BX when the waiting tick was taken
};
void PrintTo(const EnableCase& c, std::ostream* os) { *os << c.name; }

const EnableCase enable_cases[] = {
    // sti; inc bx; inc bx; jmp $
    {"StiTakesEffectAfterTheNextInstruction", {0xFB, 0x43, 0x43, 0xEB, 0xFE}, 1},
    // push 0F202h; popf; inc bx; jmp $
    {"PopfTakesEffectAtOnce", {0x68, 0x02, 0xF2, 0x9D, 0x43, 0xEB, 0xFE}, 0},
    // pushf with IF = 1, push cs, push offset of the INC; iret; inc bx; jmp $
    {"IretTakesEffectAtOnce",
     {0x68, 0x02, 0xF2, 0x0E, 0x68, 0x09, 0x7C, 0xCF, 0x90, 0x43, 0xEB, 0xFE},
     0},
    // sti; cli; inc bx; sti; inc bx; inc bx; jmp $: no tick between STI and CLI
    {"StiThenCliLetsNoTickIn", {0xFB, 0xFA, 0x43, 0xFB, 0x43, 0x43, 0xEB, 0xFE}, 2},
    // mov ss, ax; inc bx; jmp $ with IF = 1 (set below for this case)
    {"MovSsHoldsTheTickOffForOneInstruction", {0x8E, 0xD0, 0x43, 0x43, 0xEB, 0xFE}, 1},
    // push ss; pop ss; inc bx; inc bx; jmp $ with IF = 1
    {"PopSsHoldsTheTickOffForOneInstruction", {0x16, 0x17, 0x43, 0x43, 0xEB, 0xFE}, 1},
};

class EnableInterrupts : public InterruptRequest,
                         public ::testing::WithParamInterface<EnableCase> {};

TEST_P(EnableInterrupts, WaitingTickIsTakenAtTheFirstBoundaryAllowed) {
  const EnableCase& c = GetParam();
  code(c.code);
  m.IF = c.code[0] == 0x8E || c.code[0] == 0x16;
  ticks_due_now(1);
  if (m.IF) {
    // The poll that finds the tick due comes right after the MOV SS or POP SS.
    state.poll_countdown = c.code[0] == 0x16 ? 2 : 1;
  }
  run(20);
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(bx_at_first_call(), c.bx_seen);
}

INSTANTIATE_TEST_SUITE_P(Instructions, EnableInterrupts, ::testing::ValuesIn(enable_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterruptRequest, MovSsThenMovSpTakesTheTickOnTheNewStack) {
  // mov ax, 3000h; mov ss, ax; mov sp, 0F000h; jmp $
  code({0xB8, 0x00, 0x30, 0x8E, 0xD0, 0xBC, 0x00, 0xF0, 0xEB, 0xFE});
  host.now = 1;
  state.poll_countdown = 2;  // the poll falls between MOV SS and MOV SP
  run(10);
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(lowest_sp(), 0xF000 - 6);
  EXPECT_EQ(word_at(0x30000 + 0xF000 - 6), 0x7C08) << "the frame is on the new stack";
}

TEST_F(InterruptRequest, HltSleepsUntilTheNextTickAndGoesOnAfterIt) {
  m.IF = 0;
  code({0xFB, 0xF4, 0x43, 0xEB, 0xFE});  // sti; hlt; inc bx; jmp $
  run(2);
  EXPECT_EQ(m.halted, 1);
  EXPECT_EQ(host.waits, 0);
  run(1);  // the halt sleeps until the first tick, due once the clock has passed 0
  EXPECT_EQ(host.waits, 1);
  EXPECT_EQ(host.now, 1);
  EXPECT_EQ(m.regs[BX], 0);
  run(20);
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(m.halted, 0);
  EXPECT_EQ(m.regs[BX], 1) << "the guest goes on after the HLT";
  EXPECT_EQ(host.waits, 1);
}

TEST_F(InterruptRequest, HltWakesForAKeyWithTheKeyboardInterrupt) {
  set_vector(0x08, 0x0000, 0x0008);
  code({0xF4, 0xEB, 0xFD});  // hlt; jmp -3
  host.keys = {'a'};
  host.keys_from = 20;
  run(5);  // hlt, the wait to the tick at 1 ms, jmp, hlt, the wait that the key ends
  EXPECT_EQ(host.now, 20);
  EXPECT_EQ(word_at(tick_count), 1);
  EXPECT_EQ(word_at(0x41C), 0x0020) << "the native INT 09h took the key into the ring";
}

TEST_F(InterruptRequest, HltWithInterruptsDisabledEndsTheRun) {
  code({0xFA, 0xF4, 0x90});  // cli; hlt
  run(2);
  EXPECT_EQ(m.halted, 1);
  EXPECT_EQ(failure_of_run_step(), "0000:7c01 halted with interrupts disabled\n");
}

// A guest 1Ch clock while INT 16h AH = 00h waits for a key that comes at 1000 ms.
TEST_F(InterruptRequest, TicksGoOnWhileInt16hWaitsForAKey) {
  set_vector(0x08, 0x0000, 0x0008);
  set_vector(0x1C, 0x0000, 0x0500);
  code({0xB4, 0x00, 0xCD, 0x16, 0xEB, 0xFE});  // mov ah, 0; int 16h; jmp $
  host.keys = {'a'};
  host.keys_from = 1000;
  run(2000);
  EXPECT_EQ(m.regs[AX], 0x1E61);
  EXPECT_EQ(m.ip, 0x7C04);
  EXPECT_EQ(calls(), 19) << "ticks due at 0, 54, ..., 988 came during the wait";
  EXPECT_EQ(lowest_sp(), 0x7C00 - 12) << "the wait's frame and one tick's, no burst";
  EXPECT_EQ(m.regs[SP], 0x7C00);
  EXPECT_LE(host.waits, 20) << "the wait sleeps on the host from one tick to the next";
}

TEST_F(InterruptRequest, KeyWaitAfterTheInputHasEndedStillEndsTheRun) {
  code({0xB4, 0x00, 0xCD, 0x16});
  run(1);
  EXPECT_EQ(failure_of_run_step(), "0000:7c04 int 16,00 end of input\n");
}

TEST_F(InterruptRequest, KeysThatFindTheRingFullStayInTheInput) {
  set_vector(0x08, 0x0000, 0x0008);
  code({0xEB, 0xFE});
  for (int i = 0; i < 20; ++i) host.keys.push_back('a' + i);
  ticks_due_now(2000);  // 37 ticks, each with a key test
  run(1);
  EXPECT_TRUE(key_ring_full(m));
  EXPECT_EQ(host.keys.size(), 5u) << "the five that did not fit are still to come";
  EXPECT_EQ(host.keys.front(), 'p');
}

// A far transfer that reaches a start-up vector value runs that service and returns as its
// ROM handler would, through the frame of IP, CS and FLAGS below it. The code runs at
// 1000:0100 with a frame 1234:5678, FLAGS 0CD5h (IF = 0) at SS:SP = 0000:03FA, AX = 0; the
// memory-size service (12h) sets AX.
// A PC's BIOS enables interrupts inside its services: a guest that runs with IF = 0 and calls
// one still has its waiting requests taken, through their vectors, before the service answers;
// afterwards it has its own FLAGS back.
TEST_F(InterruptRequest, ServiceCalledWithInterruptsDisabledTakesTheWaitingTicksFirst) {
  set_vector(0x08, 0x0000, 0x0008);            // the BIOS's own timer service
  code({0xB4, 0x00, 0xCD, 0x1A, 0xEB, 0xFE});  // mov ah, 0; int 1Ah; jmp $
  m.IF = 0;
  ticks_due_now(1000);  // 19 ticks due: the first as soon as the clock has moved at all
  run(20);
  EXPECT_EQ(m.regs[DX], 19) << "the count the service answers has moved";
  EXPECT_EQ(m.ticks_due, 0u);
  EXPECT_EQ(m.IF, 0) << "the caller's IF as it was";
  EXPECT_EQ(m.regs[SP], 0x7C00) << "the service's frame is gone";
  EXPECT_EQ(m.ip, 0x7C04);
}

TEST_F(InterruptRequest, GuestTimerHandlerRunsInsideAServiceOneFrameAtATime) {
  code({0xB4, 0x00, 0xCD, 0x1A, 0xEB, 0xFE});  // mov ah, 0; int 1Ah; jmp $
  m.IF = 0;
  ticks_due_now(10000);
  run(2000);
  EXPECT_EQ(calls(), 183) << "every tick due is taken before the service answers";
  EXPECT_EQ(lowest_sp(), 0x7C00 - 12) << "the handler's frame on the service's, no deeper";
  EXPECT_EQ(m.IF, 0);
  EXPECT_EQ(m.ip, 0x7C04);
  EXPECT_EQ(m.regs[SP], 0x7C00);
}

// The handler of a request that calls a service itself, with further ticks due, is not entered
// again on top of itself: the service answers at once.
TEST_F(InterruptRequest, ServiceCalledByARequestsHandlerTakesNoRequestOnTopOfIt) {
  set_vector(0x08, 0x0000, 0x0700);
  put(0x0700, {
                  0x2E, 0xFF, 0x06, 0x00, 0x06,  // inc word [cs:0600h]
                  0x2E, 0x3B, 0x26, 0x02, 0x06,  // cmp sp, [cs:0602h]
                  0x73, 0x05,                    // jae +5
                  0x2E, 0x89, 0x26, 0x02, 0x06,  // mov [cs:0602h], sp
                  0xB4, 0x00, 0xCD, 0x1A,        // mov ah, 0; int 1Ah
                  0xCF,                          // iret
              });
  code({0xFB, 0xEB, 0xFE});  // sti; jmp $
  ticks_due_now(10000);
  run(2000);
  EXPECT_EQ(calls(), 183);
  EXPECT_EQ(lowest_sp(), 0x7C00 - 6);
}

TEST_F(InterruptRequest, KeyPolledWithInterruptsDisabledComesInThroughTheKeyboardInterrupt) {
  set_vector(0x08, 0x0000, 0x0008);
  // cli; mov ah, 1; int 16h; jz -6; jmp $
  code({0xFA, 0xB4, 0x01, 0xCD, 0x16, 0x74, 0xFA, 0xEB, 0xFE});
  host.keys = {'k'};
  host.keys_from = 2000;  // typed two seconds in
  run(2000);
  EXPECT_EQ(m.ip, 0x7C07);
  EXPECT_EQ(m.regs[AX], 0x256B);
  EXPECT_GE(host.now, 2000);
  EXPECT_LT(host.now, 2000 + 55) << "the key is seen within a tick of its coming";
}

// A guest that does nothing but poll sleeps on the host: the clock moves on to the next tick
// at each sleep instead of the guest spinning through instructions.
TEST_F(InterruptRequest, PollsWithNothingBetweenThemSleepUntilTheNextTick) {
  set_vector(0x08, 0x0000, 0x0008);
  code({0xB4, 0x01, 0xCD, 0x16, 0x74, 0xFA, 0xEB, 0xFE});  // mov ah, 1; int 16h; jz -6; jmp $
  host.key_always = false;
  host.keys = {'k'};
  host.keys_from = 1000;
  run(1000);
  EXPECT_EQ(m.ip, 0x7C06) << "the key came";
  EXPECT_GE(host.waits, 10) << "the polls slept until the key's time, tick by tick";
  EXPECT_EQ(host.now, 1000);
}

TEST_F(InterruptRequest, PollsThatWorkBetweenThemNeverSleep) {
  set_vector(0x08, 0x0000, 0x0008);
  // inc bx; mov ah, 1; int 16h; jz -7; jmp $: BX changes between two polls
  code({0x43, 0xB4, 0x01, 0xCD, 0x16, 0x74, 0xF9, 0xEB, 0xFE});
  host.keys = {'k'};
  host.keys_from = 1000;
  run(4000);
  EXPECT_EQ(host.waits, 0);
  EXPECT_EQ(m.regs[BX], 1000);
}

TEST_F(InterruptRequest, IdlePollAfterTheInputHasEndedEndsTheRun) {
  code({0xB4, 0x01, 0xCD, 0x16, 0x74, 0xFA, 0xEB, 0xFE});
  try {
    run(1000);
    ADD_FAILURE() << "the run went on";
  } catch (const GuestFailure& f) {
    EXPECT_STREQ(f.what(), "0000:7c04 int 16,01 end of input\n");
  }
}

// A key typed ahead reaches the guest at once, however it waits for keys: no sleep until a
// tick, and no tick passes first.
struct TypedAheadCase {
  const char* name;
  std::vector<uint8_t> code;  // ends at a jmp $ with the key read into AX
  uint16_t end;               // the offset of that jmp
};

const TypedAheadCase typed_ahead_cases[] = {
    // hlt; mov ah, 0; int 16h; jmp $
    {"Halt", {0xF4, 0xB4, 0x00, 0xCD, 0x16, 0xEB, 0xFE}, 0x7C05},
    // mov ah, 1; int 16h; jz -6; mov ah, 0; int 16h; jmp $
    {"PollLoop", {0xB4, 0x01, 0xCD, 0x16, 0x74, 0xFA, 0xB4, 0x00, 0xCD, 0x16, 0xEB, 0xFE}, 0x7C0A},
    // sti; hlt; mov ah, 1; int 16h; jz -8; mov ah, 0; int 16h; jmp $
    {"HaltBetweenPolls",
     {0xFB, 0xF4, 0xB4, 0x01, 0xCD, 0x16, 0x74, 0xF8, 0xB4, 0x00, 0xCD, 0x16, 0xEB, 0xFE},
     0x7C0C},
    // mov ah, 0; int 16h; jmp $
    {"ReadWaiting", {0xB4, 0x00, 0xCD, 0x16, 0xEB, 0xFE}, 0x7C04},
};

class TypedAhead : public InterruptRequest, public ::testing::WithParamInterface<TypedAheadCase> {};

TEST_P(TypedAhead, KeyIsTakenWithoutWaitingForATick) {
  set_vector(0x08, 0x0000, 0x0008);
  code(GetParam().code);
  host.keys = {'a', 'b'};
  run(40);
  EXPECT_EQ(m.ip, GetParam().end);
  EXPECT_EQ(m.regs[AX], 0x1E61);
  EXPECT_EQ(host.now, 0) << "no sleep on the host";
  EXPECT_EQ(word_at(tick_count), 0);
  EXPECT_EQ(word_at(0x41C), 0x0022) << "the next key came into the ring behind it";
}

INSTANTIATE_TEST_SUITE_P(Waits, TypedAhead, ::testing::ValuesIn(typed_ahead_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A guest that works between its polls never sleeps, so no wait writes out what it wrote; its
// second poll in a row without output does, long before the next clock poll.
TEST_F(InterruptRequest, OutputGoesOutWhenABusyGuestFindsNoKeyAgain) {
  // mov ax, 0E41h; int 10h; inc bx; mov ah, 1; int 16h; jz -7; jmp $
  code({0xB8, 0x41, 0x0E, 0xCD, 0x10, 0x43, 0xB4, 0x01, 0xCD, 0x16, 0x74, 0xF9, 0xEB, 0xFE});
  host.keys = {'k'};
  host.keys_from = 1000;
  run(6);  // the output and the first poll
  EXPECT_EQ(host.output, "A");
  EXPECT_EQ(host.written_out, 0u);
  run(4);  // the second poll
  EXPECT_EQ(host.written_out, 1u);
  run(400);
  EXPECT_EQ(host.waits, 0) << "a guest that works between polls never sleeps";
}

// Text written with a poll after each byte, as DOS looks for Ctrl+C after each, goes out in
// batches, not byte by byte.
TEST_F(InterruptRequest, OutputBetweenPollsStaysCollected) {
  // mov ax, 0E41h; int 10h; mov ah, 1; int 16h; jz -11; jmp $
  code({0xB8, 0x41, 0x0E, 0xCD, 0x10, 0xB4, 0x01, 0xCD, 0x16, 0x74, 0xF5, 0xEB, 0xFE});
  host.keys = {'k'};
  host.keys_from = 1000;
  run(500);
  EXPECT_EQ(host.output, std::string(100, 'A'));
  EXPECT_EQ(host.written_out, 0u);
}

// A guest that polls twice after each byte it writes looks each time as if it waited: its
// output still goes out no more than once a millisecond.
TEST_F(InterruptRequest, OutputWithTwoPollsAfterEachByteGoesOutAtMostOnceAMillisecond) {
  // mov ax, 0E41h; int 10h; mov ah, 1; int 16h; mov ah, 1; int 16h; jz -15; jmp $
  code({0xB8, 0x41, 0x0E, 0xCD, 0x10, 0xB4, 0x01, 0xCD, 0x16, 0xB4, 0x01, 0xCD, 0x16, 0x74, 0xF1,
        0xEB, 0xFE});
  host.keys = {'k'};
  host.keys_from = 1000;
  run(70);  // ten bytes, each with its two polls, within the same millisecond
  EXPECT_EQ(host.output, std::string(10, 'A'));
  EXPECT_EQ(host.written_out, 1u) << "written out at the first byte's second poll only";
  host.now = 1;
  run(7);
  EXPECT_EQ(host.written_out, 11u) << "a millisecond later, at the next byte's second poll";
}

// What a busy guest drew straight into video memory is shown when it polls again, not at
// the next clock poll.
TEST_F(InterruptRequest, ScreenDrawnByABusyGuestIsShownWhenItFindsNoKeyAgain) {
  // mov ax, 0B800h; mov es, ax; mov byte [es:0], 'Z'; inc bx; mov ah, 1; int 16h; jz -7; jmp $
  code({0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0x26, 0xC6, 0x06, 0x00, 0x00,
        0x5A, 0x43, 0xB4, 0x01, 0xCD, 0x16, 0x74, 0xF9, 0xEB, 0xFE});
  host.keys = {'k'};
  host.keys_from = 1000;
  run(12);  // the store and two polls
  ASSERT_FALSE(host.screens.empty());
  EXPECT_EQ(host.screens.back().cells[0], 'Z');
}

// INT 15h AH = 86h: CX:DX microseconds, slept through on the host, ticks counted meanwhile.
TEST_F(InterruptRequest, TimedWaitSleepsItsTimeWithTicksGoingOn) {
  set_vector(0x08, 0x0000, 0x0008);
  // mov ah, 86h; mov cx, 7; mov dx, 0A120h; int 15h; jmp $: 500 ms
  code({0xB4, 0x86, 0xB9, 0x07, 0x00, 0xBA, 0x20, 0xA1, 0xCD, 0x15, 0xEB, 0xFE});
  m.CF = 1;
  m.IF = 0;
  run(100);
  EXPECT_EQ(m.ip, 0x7C0A);
  EXPECT_EQ(host.now, 500);
  EXPECT_EQ(word_at(tick_count), 10) << "the ticks of 500 ms: at once, then every 54.9 ms";
  EXPECT_EQ(m.CF, 0);
  EXPECT_EQ(m.IF, 0);
  EXPECT_EQ(m.regs[SP], 0x7C00);
}

struct FarCase {
  const char* name;
  std::vector<uint8_t> code;
  uint64_t steps;  // instructions in `code`
};
void PrintTo(const FarCase& c, std::ostream* os) { *os << c.name; }

const FarCase far_cases[] = {
    {"DirectJmpFar", {0xEA, 0x12, 0x00, 0x00, 0x00}, 1},
    {"IndirectJmpFar", {0x2E, 0xFF, 0x2E, 0x00, 0x02}, 1},  // jmp far [cs:0200h]
    {"Retf", {0x6A, 0x00, 0x6A, 0x12, 0xCB}, 3},            // push 0; push 12h; retf
    {"RetfImmediate", {0x6A, 0x00, 0x6A, 0x12, 0xCA, 0x00, 0x00}, 3},
    // pushf; push 0; push 12h; iret
    {"Iret", {0x9C, 0x6A, 0x00, 0x6A, 0x12, 0xCF}, 4},
    // pushf; call far [cs:0200h] pushes its own frame, which the service returns through
    {"PushfAndCallFar", {0x9C, 0x2E, 0xFF, 0x1E, 0x00, 0x02}, 2},
    {"PushfAndDirectCallFar", {0x9C, 0x9A, 0x12, 0x00, 0x00, 0x00}, 2},
};

class FarToNativeVector : public MachineTest, public ::testing::WithParamInterface<FarCase> {};

TEST_P(FarToNativeVector, RunsTheServiceAndReturnsThroughTheFrame) {
  const FarCase& c = GetParam();
  bool own_frame =
      c.name == std::string("PushfAndCallFar") || c.name == std::string("PushfAndDirectCallFar");
  load_segment(m, CS, 0x1000);
  m.ip = 0x0100;
  put_word(0x10200, 0x0012);
  put_word(0x10202, 0x0000);
  m.regs[SP] = 0x03FA;
  put_word(0x03FA, 0x5678);
  put_word(0x03FC, 0x1234);
  put_word(0x03FE, 0x0CD5);
  m.IF = 1;
  m.CF = 1;
  code(c.code);
  RunState state = start_run(m);
  run_steps(m, state, c.steps);
  EXPECT_EQ(m.regs[AX], 640);
  if (own_frame) {
    EXPECT_EQ(m.seg[CS].selector, 0x1000);
    EXPECT_EQ(m.ip, 0x0100 + c.code.size());
    EXPECT_EQ(m.regs[SP], 0x03FA);
    EXPECT_EQ(m.CF, 1);
  } else {
    EXPECT_EQ(m.seg[CS].selector, 0x1234);
    EXPECT_EQ(m.ip, 0x5678);
    EXPECT_EQ(m.regs[SP], 0x0400);
    EXPECT_EQ(pack_flags(m), 0xFCD7) << "the frame's FLAGS, IF = 0 included";
  }
}

INSTANTIATE_TEST_SUITE_P(Transfers, FarToNativeVector, ::testing::ValuesIn(far_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FarToTheStop, JmpFarToZeroZeroEndsTheRunBeforeAnyService) {
  FakeHost host;
  auto m = std::make_unique<Machine>();
  init_machine(*m, &host);
  m->mem[0x7C00] = 0xEA;  // jmp 0000:0000
  RunState state = start_run(*m);
  EXPECT_TRUE(run_steps(*m, state, 5));
}

// How a run that reaches 0000:0000 ends: a transfer of control is the stop, running on past
// offset FFFFh of segment 0 is a failure.
struct EndCase {
  const char* name;
  uint16_t ip;
  std::vector<uint8_t> code;
  const char* line;  // null for the stop
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const EndCase end_cases[] = {
    {"ZerosRunOffTheEnd", 0xFFFE, {0x00, 0x00}, "0000:fffe ran off the end of segment 0\n"},
    {"NopRunsOffTheEnd", 0xFFFF, {0x90}, "0000:ffff ran off the end of segment 0\n"},
    {"JumpNotTakenRunsOffTheEnd", 0xFFFE, {0x74, 0x10}, "0000:fffe ran off the end of segment 0\n"},
    {"IntReturnsPastTheEnd", 0xFFFE, {0xCD, 0x11}, "0000:fffe ran off the end of segment 0\n"},
    {"NearJumpToZeroIsTheStop", 0xFFF0, {0xE9, 0x0D, 0x00}, nullptr},
    {"JumpTakenToZeroIsTheStop", 0xFFF0, {0x75, 0x0E}, nullptr},
    {"RetToZeroIsTheStop", 0xFFFF, {0xC3}, nullptr},
    {"PushRmRunsOffTheEnd", 0xFFFE, {0xFF, 0xF0}, "0000:fffe ran off the end of segment 0\n"},
    {"JmpRmToZeroIsTheStop", 0xFFF0, {0xFF, 0xE0}, nullptr},  // AX = 0
    {"FarJumpFromBelowIsTheStop", 0x7C00, {0xEA, 0x00, 0x00, 0x00, 0x00}, nullptr},
};

class RunEnd : public MachineTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RunEnd, TransferToZeroZeroStopsAndRunningOffFails) {
  const EndCase& c = GetParam();
  m.ip = c.ip;
  m.regs[SP] = 0x0200;  // RET pops 0000h
  code(c.code);
  if (c.line != nullptr) {
    EXPECT_EQ(failure_of_run_step(), c.line);
  } else {
    RunState state = start_run(m);
    EXPECT_TRUE(run_steps(m, state, 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, RunEnd, ::testing::ValuesIn(end_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tty86::testing
