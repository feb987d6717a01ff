// The keyboard ring, the translation of host codes to PC keys, the hardware interrupt that
// queues a key and the service that reads and tests keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "bios/bios.h"
#include "support/bios_fixture.h"
#include "support/case_names.h"

namespace tty86::testing {
namespace {

// Checks how keys travel from the host's input to a guest. A host code enters through enqueue_key
// or host.keys, becomes a word of scan code and ASCII, and waits in a ring in guest memory until
// INT 16h takes it. The fixture works both ends: it calls INT 16h as a guest would, and reads or
// sets the ring's head and tail words directly. Where a test must show that nothing else changed,
// it copies the guest state, edits the copy to what it expects and compares it after the call, so
// registers and flags have to be set before the copy is taken.
class Keyboard : public BiosTest {
 protected:
  // Head and tail are offsets from address 400h, so 1Eh stands for the slot at 41Eh; equal offsets
  // mean an empty ring.
  uint16_t head() const { return word_at(key_ring_head); }
  uint16_t tail() const { return word_at(key_ring_tail); }
  void set_ring(uint16_t head, uint16_t tail) {
    put_word(key_ring_head, head);
    put_word(key_ring_tail, tail);
  }
  // Needs a key in the ring or a usable code in host.keys: with neither, AH = 00h ends the run
  // instead of returning.
  uint16_t read_key() {
    m.regs[AX] = 0x0000;
    call(0x16);
    return m.regs[AX];
  }
  // AH = 01h: the key that waits, or nullopt with ZF = 1.
  std::optional<uint16_t> test_key() {
    m.regs[AX] = 0x0100;
    call(0x16);
    if (m.ZF) {
      // Without a key the call has to clear AX too, not leave the request's AH = 01h in it.
      EXPECT_EQ(m.regs[AX], 0x0000);
      return std::nullopt;
    }
    return m.regs[AX];
  }
};

TEST(KeyRingNext, StepsThroughTheSixteenSlotsAndWraps) {
  EXPECT_EQ(key_ring_next(0x1E), 0x20);
  EXPECT_EQ(key_ring_next(0x3A), 0x3C);
  EXPECT_EQ(key_ring_next(0x3C), 0x1E);
  // A guest can store any word as head or tail, so every 16-bit value must step to an offset
  // inside the ring. The upper bound is 3Dh, not 3Ch, because an odd offset is allowed to stay
  // odd.
  for (unsigned p = 0; p < 0x10000; ++p) {
    uint16_t next = key_ring_next(static_cast<uint16_t>(p));
    ASSERT_GE(next, 0x1E) << p;
    ASSERT_LE(next, 0x3D) << p;
  }
}

TEST(ScanCodes, OnlyCodeZeroIsNeverQueued) {
  // A zero entry marks a code that has no key, so a zero anywhere else in the table would lose
  // that key.
  EXPECT_EQ(scan_code_table[0], 0);
  for (int c = 1; c < 128; ++c) EXPECT_NE(scan_code_table[c], 0) << c;
}

TEST(ScanCodes, LetterTypedPlainShiftedOrWithCtrlIsTheSameKey) {
  for (int c = 'a'; c <= 'z'; ++c) {
    // The offsets follow ASCII: 'a' is 61h, less 20h is 'A' (41h), less 60h is Ctrl+A (01h).
    EXPECT_EQ(scan_code_table[c - 0x20], scan_code_table[c]) << char(c);
    // Ctrl+H, I, J and M are the codes of Backspace, Tab and Enter, and take those keys.
    if (c != 'h' && c != 'i' && c != 'j' && c != 'm') {
      EXPECT_EQ(scan_code_table[c - 0x60], scan_code_table[c]) << char(c);
    }
  }
}

TEST(ScanCodes, ShiftedDigitsAndPunctuationShareTheirKey) {
  const char* const pairs[] = {"1!", "2@", "3#", "4$",  "5%", "6^",  "7&", "8*", "9(", "0)", "-_",
                               "=+", "[{", "]}", "\\|", ";:", "'\"", "`~", ",<", ".>", "/?"};
  // Each string holds the plain and the shifted character of one key of the US layout.
  for (const char* p : pairs) EXPECT_EQ(scan_code_table[p[0]], scan_code_table[p[1]]) << p;
}

struct KeyCase {
  int code;
  uint16_t word;  // scan code in the high byte, the code in the low one
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << "code " << hex(c.code) << "h"; }

class QueuedKey : public Keyboard, public ::testing::WithParamInterface<KeyCase> {};

// The ring starts empty, so the key lands in its first slot, 41Eh, and the tail moves from 1Eh to
// 20h. Reading it back checks the same word through INT 16h.
TEST_P(QueuedKey, TranslatesTheHostCodeToAsciiAndScanCode) {
  enqueue_key(m, GetParam().code);
  EXPECT_EQ(word_at(0x41E), GetParam().word);
  EXPECT_EQ(tail(), 0x20);
  EXPECT_EQ(read_key(), GetParam().word);
}

// Only the low byte of a host code counts: 148h is taken as 48h, 'H', and gives 2348h.
INSTANTIATE_TEST_SUITE_P(
    Keys, QueuedKey,
    ::testing::Values(KeyCase{'a', 0x1E61}, KeyCase{'A', 0x1E41}, KeyCase{0x01, 0x1E01},
                      KeyCase{0x0D, 0x1C0D}, KeyCase{0x0A, 0x1C0A}, KeyCase{0x08, 0x0E08},
                      KeyCase{0x09, 0x0F09}, KeyCase{0x1B, 0x011B}, KeyCase{0x03, 0x2E03},
                      KeyCase{0x1A, 0x2C1A}, KeyCase{' ', 0x3920}, KeyCase{'0', 0x0B30},
                      KeyCase{'@', 0x0340}, KeyCase{'~', 0x297E}, KeyCase{0x7F, 0x0E7F},
                      KeyCase{0x1C, 0x2B1C}, KeyCase{0x1E, 0x071E}, KeyCase{0x1F, 0x0C1F},
                      KeyCase{0x3B, 0x273B}, KeyCase{0x148, 0x2348}),
    [](const auto& info) { return "Code" + hex(info.param.code) + "h"; });

class DroppedCode : public Keyboard, public ::testing::WithParamInterface<int> {};

TEST_P(DroppedCode, LeavesNoTrace) {
  // Comparing the whole state shows that neither the slot nor the tail is written for a dropped
  // code.
  GuestState want = state();
  enqueue_key(m, GetParam());
  expect_state(want);
}

// Codes from 80h up have no key; 1E0h is dropped for its low byte, E0h.
INSTANTIATE_TEST_SUITE_P(Codes, DroppedCode, ::testing::Values(0x00, 0x80, 0xE0, 0xFF, 0x1E0),
                         hex_name{"Code"});

TEST_F(Keyboard, EmptyRingAtStartUpTestsAsNoKey) {
  // AL starts as FFh and the flags clear, so that both the cleared AX and the set ZF show as
  // changes.
  m.regs[AX] = 0x01FF;
  set_all_flags(false);
  GuestState want = state();
  want.regs[AX] = 0x0000;
  set_flag(want, zf_bit, true);
  call(0x16);
  expect_state(want);
}

TEST_F(Keyboard, ReadTakesTheOldestKeyAndMovesTheHead) {
  enqueue_key(m, 'a');
  enqueue_key(m, 'b');
  set_all_flags(true);
  m.regs[AX] = 0x0000;
  GuestState want = state();
  want.regs[AX] = 0x1E61;
  // Only the head's low byte changes, from 1Eh to 20h; the key's word is left in its slot.
  want.mem[key_ring_head] = 0x20;
  call(0x16);
  expect_state(want);  // flags untouched
  EXPECT_EQ(read_key(), 0x3062);
  EXPECT_EQ(head(), 0x22);
}

TEST_F(Keyboard, TestShowsTheSameKeyUntilItIsRead) {
  enqueue_key(m, 'x');
  EXPECT_EQ(test_key(), 0x2D78);
  EXPECT_EQ(test_key(), 0x2D78);
  EXPECT_EQ(head(), 0x1E);
  EXPECT_EQ(read_key(), 0x2D78);
  EXPECT_EQ(test_key(), std::nullopt);
}

TEST_F(Keyboard, TestChangesOnlyAxAndZf) {
  enqueue_key(m, 'x');
  set_all_flags(true);
  m.regs[AX] = 0x0100;
  GuestState want = state();
  want.regs[AX] = 0x2D78;
  set_flag(want, zf_bit, false);
  call(0x16);
  expect_state(want);
}

// The test moves all the waiting host input into the ring, not just the key it answers with, so
// the two reads after it need nothing from the host.
TEST_F(Keyboard, TestBringsTheKeysTypedIntoTheRingFirst) {
  host.keys = {'a', 'b'};
  EXPECT_EQ(test_key(), 0x1E61);
  EXPECT_EQ(host.keys.size(), 0u);
  EXPECT_EQ(read_key(), 0x1E61);
  EXPECT_EQ(read_key(), 0x3062);
}

TEST_F(Keyboard, ReadOnAnEmptyRingTakesTheFirstCodeThatCanBeQueued) {
  // Code 3Bh is looked up like any other, so it arrives as the semicolon key, 273Bh.
  host.keys = {0x00, 0x3B, 'z'};  // a function key's prefix is dropped, its second code kept
  EXPECT_EQ(read_key(), 0x273B);
  EXPECT_EQ(read_key(), 0x2C7A);
  EXPECT_EQ(head(), tail());
}

// Keys come into the ring through the keyboard interrupt, so a guest's own handler of it sees
// each; one that leaves the key in the input is entered once per call, and the call answers.
TEST_F(Keyboard, TypedKeyReachesAGuestKeyboardHandlerOncePerCall) {
  set_vector(0x09, 0x0700, 0x0000);
  // The handler returns without taking the input, so 'a' is still there for the second call, which
  // raises the interrupt again. The counter therefore ends at 2, and both calls find no key.
  put(0x7000, {0xFE, 0x06, 0x00, 0x05, 0xCF});  // INC byte [0500h]; IRET
  host.keys = {'a'};
  m.regs[SP] = 0x0400;
  // AH = 01h, INT 16h, twice; then JMP $.
  code({0xB4, 0x01, 0xCD, 0x16, 0xB4, 0x01, 0xCD, 0x16, 0xEB, 0xFE});
  RunState state = start_run(m);
  // The jump to itself takes up the steps left over, so IP rests at 7C08h however many the two
  // calls need within the 14.
  run_steps(m, state, 14);
  EXPECT_EQ(m.mem[0x500], 2);
  EXPECT_EQ(m.ip, 0x7C08);
  EXPECT_EQ(m.ZF, 1);
  EXPECT_EQ(host.keys.size(), 1u);
}

TEST_F(Keyboard, ReadOnAnEmptyRingAfterTheInputHasEndedEndsTheRun) {
  // The one code left is dropped, so the read goes on to the end of the input. With nothing more
  // to come it could never return, and the run ends with CS:IP, the interrupt and AH.
  host.keys = {0xE0};
  load_segment(m, CS, 0x0070);
  m.ip = 0x0123;
  m.regs[AX] = 0x0000;
  EXPECT_EQ(failure_of_call(0x16), "0070:0123 int 16,00 end of input\n");
}

TEST_F(Keyboard, HardwareInterruptQueuesOneHostCode) {
  host.keys = {'q', 'w'};
  m.regs[AX] = 0x1234;
  set_all_flags(true);
  GuestState want = state();
  // The word is stored low byte first: ASCII at 41Eh, scan code 10h at 41Fh. AX and the flags must
  // survive, since the interrupt can come between any two instructions of a guest.
  want.mem[0x41E] = 'q';
  want.mem[0x41F] = 0x10;
  want.mem[key_ring_tail] = 0x20;
  call(0x09);
  expect_state(want);
  EXPECT_EQ(host.keys.size(), 1u);
}

TEST_F(Keyboard, HardwareInterruptWithNoInputLeftEndsTheRun) {
  m.ip = 0x7C10;
  // The line prints AH here as well, so it shows 45.
  m.regs[AX] = 0x4500;
  EXPECT_EQ(failure_of_call(0x09), "0000:7c10 int 09,45 end of input\n");
}

// One slot of the sixteen stays free, because a full ring would otherwise have head equal to tail
// and look empty. Fifteen keys take the tail from 1Eh to 3Ch; its next step would be 1Eh, the
// head, so the sixteenth key is refused.
TEST_F(Keyboard, RingHoldsFifteenKeysAndDropsTheSixteenth) {
  for (int i = 0; i < 16; ++i) enqueue_key(m, 'a' + i);
  EXPECT_EQ(tail(), 0x3C);
  EXPECT_EQ(head(), 0x1E);
  EXPECT_EQ(word_at(0x43C), 0x0000) << "the free slot stays free";
  for (int i = 0; i < 15; ++i) EXPECT_EQ(read_key() & 0xFF, 'a' + i) << i;
  EXPECT_EQ(test_key(), std::nullopt);
}

TEST_F(Keyboard, TailJustBehindTheHeadIsAFullRing) {
  // The tail's next step, 20h, is the head, so the ring is full although the tail's offset is the
  // lower one.
  set_ring(0x20, 0x1E);
  GuestState want = state();
  enqueue_key(m, 'a');
  expect_state(want);
}

TEST_F(Keyboard, KeyInTheLastSlotWrapsTheTailAndThenTheHead) {
  set_ring(0x3C, 0x3C);
  enqueue_key(m, 'm');
  EXPECT_EQ(word_at(0x43C), 0x326D);
  EXPECT_EQ(tail(), 0x1E);
  EXPECT_EQ(read_key(), 0x326D);
  EXPECT_EQ(head(), 0x1E);
}

TEST_F(Keyboard, GuestCopyingTheTailIntoTheHeadEmptiesTheRing) {
  enqueue_key(m, 'a');
  enqueue_key(m, 'b');
  // This is how PC programs discard typed-ahead keys, so the service must keep no count of its
  // own.
  put_word(key_ring_head, tail());
  EXPECT_EQ(test_key(), std::nullopt);
}

TEST_F(Keyboard, HeadAndTailAreReadFromGuestMemoryEachTime) {
  // Offsets the guest stored outside the ring are still followed and stepped into it.
  set_ring(0x0050, 0x0050);
  enqueue_key(m, 'k');
  EXPECT_EQ(word_at(0x450), 0x256B);
  EXPECT_EQ(tail(), key_ring_next(0x50));
  EXPECT_EQ(read_key(), 0x256B);
  EXPECT_EQ(head(), key_ring_next(0x50));
}

class KeyboardRequest : public Keyboard, public ::testing::WithParamInterface<int> {};

TEST_P(KeyboardRequest, NotProvidedEndsTheRunWithTheUnimplementedLine) {
  // The request number goes into AH, and the failure line prints it in lower-case hexadecimal.
  m.regs[AX] = static_cast<uint16_t>(GetParam() << 8);
  m.ip = 0x7C22;
  char want[64];
  std::snprintf(want, sizeof want, "0000:7c22 int 16,%02x not implemented\n", GetParam());
  EXPECT_EQ(failure_of_call(0x16), want);
}

INSTANTIATE_TEST_SUITE_P(Requests, KeyboardRequest, ::testing::Values(0x04, 0x08, 0x13, 0xFF),
                         hex_name{"Ah"});

TEST_F(Keyboard, StoreKeyPutsCxInTheRingUntilItIsFull) {
  for (int i = 0; i < 15; ++i) {
    m.regs[AX] = 0x0500;
    // Each word differs in its low byte, so the read at the end can tell that the oldest key,
    // 1E00h, survived.
    m.regs[CX] = static_cast<uint16_t>(0x1E00 + i);
    call(0x16);
    EXPECT_EQ(byte_reg(m, AL), 0x00) << i;
  }
  m.regs[AX] = 0x0500;
  // The sixteenth store is refused with AL = 01h and must not overwrite a key.
  m.regs[CX] = 0x3062;
  call(0x16);
  EXPECT_EQ(byte_reg(m, AL), 0x01);
  EXPECT_EQ(read_key(), 0x1E00);
  EXPECT_EQ(host.keys.size(), 0u);
}

// AH = 03h sets nothing and answers nothing but the current settings (AL = 06h); 09h says
// which functions there are, 0Ah that the keyboard has no ID.
struct QueryCase {
  const char* name;
  uint16_t ax, bx;
  uint16_t want_ax, want_bx;
};
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class KeyboardQuery : public Keyboard, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(KeyboardQuery, ChangesOnlyWhatItAnswers) {
  const QueryCase& c = GetParam();
  m.regs[AX] = c.ax;
  m.regs[BX] = c.bx;
  // CX holds a value none of these functions answers with, so a stray write to it would show in
  // the comparison.
  m.regs[CX] = 0x1234;
  set_all_flags(true);
  GuestState want = state();
  want.regs[AX] = c.want_ax;
  want.regs[BX] = c.want_bx;
  call(0x16);
  expect_state(want);
}

// BX = ABCDh marks a register that must come back untouched. For AX = 0306h the answer is 0100h:
// BH = 01h is the half-second delay, BL = 00h the rate of 30 per second.
INSTANTIATE_TEST_SUITE_P(
    Functions, KeyboardQuery,
    ::testing::Values(QueryCase{"SetTypematicRateChangesNothing", 0x0305, 0x011F, 0x0305, 0x011F},
                      QueryCase{"TypematicDefaultsChangeNothing", 0x0300, 0xABCD, 0x0300, 0xABCD},
                      QueryCase{"TypematicSettingsAre30PerSecondAfterHalfASecond", 0x0306, 0xABCD,
                                0x0306, 0x0100},
                      QueryCase{"FunctionsProvided", 0x0900, 0xABCD, 0x093F, 0xABCD},
                      QueryCase{"KeyboardIdIsNone", 0x0A00, 0xABCD, 0x0A00, 0x0000}),
    case_name);

// A word from pc_key skips the table, so a low byte of 00h or F9h gets through, although the host
// codes 00h and those from 80h up are dropped.
TEST_F(Keyboard, KeyTheConsoleTranslatedIsQueuedAsItIs) {
  enqueue_key(m, pc_key(0x48, 0x00));  // Up
  enqueue_key(m, pc_key(0x00, 0xF9));  // a CP437 character typed beyond ASCII
  enqueue_key(m, pc_key(0x03, 0x00));  // Ctrl+2: ASCII 00h, which a host code cannot give
  EXPECT_EQ(read_key(), 0x4800);
  EXPECT_EQ(read_key(), 0x00F9);
  EXPECT_EQ(read_key(), 0x0300);
}

TEST_F(Keyboard, EnhancedReadAndTestAnswerAsTheFirstOnes) {
  enqueue_key(m, 'x');
  set_all_flags(true);
  m.regs[AX] = 0x1100;
  GuestState want = state();
  want.regs[AX] = 0x2D78;
  // All flags were set, so ZF must be the one that is cleared to say that a key waits.
  set_flag(want, zf_bit, false);
  call(0x16);
  expect_state(want);  // AH = 11h: the key stays
  m.regs[AX] = 0x1000;
  call(0x16);
  EXPECT_EQ(m.regs[AX], 0x2D78);
  EXPECT_EQ(head(), tail());
  host.keys = {'y'};
  m.regs[AX] = 0x1000;
  call(0x16);  // AH = 10h waits for a host key like AH = 00h
  EXPECT_EQ(m.regs[AX], 0x1579);
  m.regs[AX] = 0x1100;
  call(0x16);
  EXPECT_EQ(m.ZF, 1);
  EXPECT_EQ(m.regs[AX], 0x0000);
}

struct ShiftFlagsCase {
  const char* name;
  uint8_t ah;
  uint16_t ax;  // AX afterwards, from AX = ah:FFh before
};

void PrintTo(const ShiftFlagsCase& c, std::ostream* os) { *os << c.name; }

class ShiftFlags : public Keyboard, public ::testing::WithParamInterface<ShiftFlagsCase> {};

// AL = FFh beforehand makes the cleared shift flags visible. AH = 02h keeps its request number,
// giving 0200h, while AH = 12h clears both halves.
TEST_P(ShiftFlags, SayNoShiftKeyIsDown) {
  set_all_flags(true);
  m.regs[AX] = static_cast<uint16_t>(GetParam().ah << 8 | 0xFF);
  GuestState want = state();
  want.regs[AX] = GetParam().ax;
  call(0x16);
  expect_state(want);
}

INSTANTIATE_TEST_SUITE_P(Requests, ShiftFlags,
                         ::testing::Values(ShiftFlagsCase{"Ah02hSetsAlOnly", 0x02, 0x0200},
                                           ShiftFlagsCase{"Ah12hSetsAlAndAh", 0x12, 0x0000}),
                         case_name);

}  // namespace
}  // namespace tty86::testing
