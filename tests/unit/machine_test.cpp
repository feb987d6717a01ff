// The machine record: start-up state, memory layout, the stack, the FLAGS word and interrupt
// delivery.
#include <gtest/gtest.h>

#include <utility>

#include "support/case_names.h"
#include "support/machine_fixture.h"

namespace tty86::testing {
namespace {

using MachineState = MachineTest;

// A start-up vector n below 32 holds 0000:n, so its offset alone tells which built-in service it
// stands for. Vector 10h, for example, sits at linear 0040h and reads 0010h, then 0000h.
TEST_F(MachineState, StartUpFillsTheVectorsSegmentsAndKeyboardRing) {
  for (unsigned n = 0; n < 32; ++n) {
    if (n == 0x1E || n == 0x1F) continue;  // the diskette parameters and the font, no services
    EXPECT_EQ(word_at(4 * n), n);
    EXPECT_EQ(word_at(4 * n + 2), 0);
  }
  EXPECT_EQ(word_at(4 * 0x1E), 0xEFC7);
  EXPECT_EQ(word_at(4 * 0x1E + 2), 0xF000);
  // Characters 80h-FFh of the 8x8 font, and the text mode's font of 16 lines.
  EXPECT_EQ(word_at(4 * 0x1F), 0x1400);
  EXPECT_EQ(word_at(4 * 0x1F + 2), 0xC000);
  EXPECT_EQ(word_at(4 * 0x43), 0x2600);
  EXPECT_EQ(word_at(4 * 0x43 + 2), 0xC000);
  // The remaining vectors start as 0000:0000, which raise_interrupt takes as a native service
  // named by the interrupt's own number.
  for (unsigned n = 32; n < 256; ++n) {
    if (n != 0x43) {
      EXPECT_EQ(load_word(m.mem + 4 * n), 0) << n;
    }
  }
  // A segment's base is a host pointer into mem, cached beside the selector, so the two must
  // change together; load_segment does that.
  for (unsigned s = 0; s < 4; ++s) {
    EXPECT_EQ(m.seg[s].selector, 0);
    EXPECT_EQ(m.seg[s].base, m.mem);
  }
  EXPECT_EQ(m.ip, 0x7C00);
  // Head and tail of the key ring are equal, which means it is empty. Both are offsets from
  // segment 40h, so 001Eh is the word at linear 041Eh.
  EXPECT_EQ(word_at(0x41A), 0x001E);
  EXPECT_EQ(word_at(0x41C), 0x001E);
  for (uint16_t r : m.regs) EXPECT_EQ(r, 0);
  // F202h is the fixed bits F002h plus IF at bit 9 (0200h).
  EXPECT_EQ(pack_flags(m), 0xF202) << "interrupts enabled, as a PC BIOS hands over";
}

TEST_F(MachineState, ParityTableMarksEvenBitCounts) {
  EXPECT_EQ(m.parity_table[0x00], 1);
  EXPECT_EQ(m.parity_table[0x01], 0);
  EXPECT_EQ(m.parity_table[0x03], 1);
  EXPECT_EQ(m.parity_table[0x07], 0);
  EXPECT_EQ(m.parity_table[0xFF], 1);
  EXPECT_EQ(m.parity_table[0x80], 0);
}

TEST_F(MachineState, ByteRegistersAliasTheWordRegisters) {
  m.regs[AX] = 0x1234;
  m.regs[BX] = 0xABCD;
  EXPECT_EQ(byte_reg(m, AL), 0x34);
  EXPECT_EQ(byte_reg(m, AH), 0x12);
  EXPECT_EQ(byte_reg(m, BL), 0xCD);
  EXPECT_EQ(byte_reg(m, BH), 0xAB);
  // Writing one half must leave the other half of the word alone: CX goes from 0000h to 5500h, and
  // DX to 0066h.
  byte_reg(m, CH) = 0x55;
  byte_reg(m, DL) = 0x66;
  EXPECT_EQ(m.regs[CX], 0x5500);
  EXPECT_EQ(m.regs[DX], 0x0066);
  EXPECT_EQ(m.regs[AX], 0x1234);
}

// FFFFh * 16 + 0010h is 100000h, where a 20-bit address bus would wrap to 0. F800:8000 reaches the
// same byte, and mem must extend to linear 10FFF0h at least, for a word at the highest address.
TEST_F(MachineState, LinearAddressesAboveOneMegabyteDoNotWrap) {
  load_segment(m, ES, 0xFFFF);
  m.seg[ES].base[0x0010] = 0xAA;
  EXPECT_EQ(m.mem[0x100000], 0xAA);
  EXPECT_EQ(m.mem[0], 0);
  load_segment(m, DS, 0xF800);
  EXPECT_EQ(m.seg[DS].base[0x8000], 0xAA);
  // A word at FFFF:FFFF occupies linear 10FFEFh and 10FFF0h.
  store_word(m.seg[ES].base + 0xFFFF, 0xBEEF);
  EXPECT_EQ(m.mem[0x10FFEF], 0xEF);
  EXPECT_EQ(m.mem[0x10FFF0], 0xBE);
}

TEST_F(MachineState, PushAndPopWrapSpButNotTheLinearAddress) {
  load_segment(m, SS, 0x2000);
  m.regs[SP] = 0x0000;
  push_word(m, 0x1122);
  EXPECT_EQ(m.regs[SP], 0xFFFE);
  EXPECT_EQ(m.mem[0x2FFFE], 0x22);
  EXPECT_EQ(m.mem[0x2FFFF], 0x11);

  // An odd SP makes the word straddle the segment's end: 0001h - 2 wraps to FFFFh, the low byte
  // goes there and the high byte to the next linear address. The pop below must read the same two
  // bytes and wrap SP back to 0001h.
  m.regs[SP] = 0x0001;
  push_word(m, 0x3344);
  EXPECT_EQ(m.regs[SP], 0xFFFF);
  EXPECT_EQ(m.mem[0x2FFFF], 0x44);
  EXPECT_EQ(m.mem[0x30000], 0x33);  // SS * 16 + 10000h, not SS:0000
  EXPECT_EQ(m.mem[0x20000], 0x00);

  EXPECT_EQ(pop_word(m), 0x3344);
  EXPECT_EQ(m.regs[SP], 0x0001);
}

// A word given to unpack_flags and the word pack_flags must then return, which is (unpacked AND
// 0FD5h) OR F002h. So FFFFh comes back as FFD7h, without bits 3 and 5.
struct FlagsCase {
  uint16_t unpacked;
  uint16_t packed;
};
void PrintTo(const FlagsCase& c, std::ostream* os) { *os << hex(c.unpacked, 4) << "h"; }

class FlagsWord : public MachineTest, public ::testing::WithParamInterface<FlagsCase> {};

TEST_P(FlagsWord, PackAfterUnpackKeepsOnlyTheNineFlags) {
  unpack_flags(m, GetParam().unpacked);
  EXPECT_EQ(pack_flags(m), GetParam().packed);
  // Each flag is a byte holding exactly 0 or 1, not the masked bit of the FLAGS word.
  for (uint8_t f : {m.CF, m.PF, m.AF, m.ZF, m.SF, m.TF, m.IF, m.DF, m.OF}) EXPECT_LE(f, 1);
}

INSTANTIATE_TEST_SUITE_P(Words, FlagsWord,
                         ::testing::Values(FlagsCase{0xFFFF, 0xFFD7}, FlagsCase{0x0000, 0xF002},
                                           FlagsCase{0x0AD5, 0xFAD7}, FlagsCase{0x0001, 0xF003},
                                           FlagsCase{0x0800, 0xF802}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // value is written as hex digits with a trailing h.
                           return "Word" + hex(info.param.unpacked, 4) + "h";
                         });

TEST_F(MachineState, UnpackSetsEachFlagFromItsBit) {
  // 0AD5h has bits 0, 2, 4, 6, 7, 9 and 11 set; TF (bit 8) and DF (bit 10) are the two flags left
  // clear.
  unpack_flags(m, 0x0AD5);
  EXPECT_EQ(m.CF, 1);
  EXPECT_EQ(m.PF, 1);
  EXPECT_EQ(m.AF, 1);
  EXPECT_EQ(m.ZF, 1);
  EXPECT_EQ(m.SF, 1);
  EXPECT_EQ(m.TF, 0);
  EXPECT_EQ(m.IF, 1);
  EXPECT_EQ(m.DF, 0);
  EXPECT_EQ(m.OF, 1);
}

// The flags move as one 64-bit word through tables: every FLAGS word, not a sample, must give
// each flag its own bit and come back with only the nine flags and the fixed bits.
TEST_F(MachineState, EveryFlagsWordUnpacksToItsBitsAndPacksBack) {
  const std::pair<uint8_t Machine::*, unsigned> bits[] = {
      {&Machine::CF, 0}, {&Machine::PF, 2},  {&Machine::AF, 4},
      {&Machine::ZF, 6}, {&Machine::SF, 7},  {&Machine::TF, 8},
      {&Machine::IF, 9}, {&Machine::DF, 10}, {&Machine::OF, 11}};
  // Mismatches are counted and checked once at the end, so a broken table gives one failure
  // instead of many thousands.
  unsigned wrong = 0;
  for (unsigned w = 0; w < 0x10000; ++w) {
    unpack_flags(m, static_cast<uint16_t>(w));
    for (auto [flag, bit] : bits) wrong += m.*flag != ((w >> bit) & 1);
    // 0FD5h masks the nine flags; F002h is bit 1 and bits 12 to 15, which read as set whatever was
    // unpacked.
    wrong += pack_flags(m) != ((w & 0x0FD5) | 0xF002);
  }
  EXPECT_EQ(wrong, 0u);
}

TEST_F(MachineState, GuestInterruptEntryPushesFlagsCsIpAndClearsTfIf) {
  load_segment(m, SS, 0x0000);
  m.regs[SP] = 0x0100;
  load_segment(m, CS, 0x1234);
  m.ip = 0x0102;
  m.TF = 1;
  m.IF = 1;
  set_vector(0x21, 0x0700, 0x0500);
  raise_interrupt(m, 0x21);
  EXPECT_EQ(m.regs[SP], 0x00FA);
  // The pushed FLAGS are those from before the entry: F002h + TF 0100h + IF 0200h. Clearing TF and
  // IF before the push would make the handler's IRET return with both off.
  EXPECT_EQ(word_at(0x00FE), 0xF302);
  EXPECT_EQ(word_at(0x00FC), 0x1234);
  EXPECT_EQ(word_at(0x00FA), 0x0102);
  EXPECT_EQ(m.TF, 0);
  EXPECT_EQ(m.IF, 0);
  EXPECT_EQ(m.seg[CS].selector, 0x0700);
  EXPECT_EQ(m.seg[CS].base, m.mem + 0x7000);
  EXPECT_EQ(m.ip, 0x0500);
}

// raise_interrupt does not look at IF, so a caller delivering a maskable request must test it
// first. Offset 0020h is the lowest in segment 0 that is entered as guest code.
TEST_F(MachineState, GuestInterruptEntryHappensWithInterruptsDisabled) {
  m.regs[SP] = 0x0100;
  m.IF = 0;
  set_vector(0x08, 0x0000, 0x0020);
  raise_interrupt(m, 0x08);
  EXPECT_EQ(m.ip, 0x0020);
  EXPECT_EQ(m.regs[SP], 0x00FA);
  EXPECT_EQ(word_at(0x00FE), 0xF002);
}

struct VectorCase {
  uint16_t segment;
  uint16_t offset;
  bool native;
};
void PrintTo(const VectorCase& c, std::ostream* os) {
  *os << hex(c.segment, 4) << ":" << hex(c.offset, 4);
}

class NativeTest : public MachineTest, public ::testing::WithParamInterface<VectorCase> {};

// A native vector reaches the service of its offset (here one without a routine, so the
// failure line names it; 0000:0000 names the interrupt itself); any other vector is entered
// as guest code.
TEST_P(NativeTest, SegmentZeroAndOffsetBelow32IsNative) {
  const VectorCase& c = GetParam();
  m.regs[SP] = 0x0100;
  // Vector 40h occupies linear 0100h to 0103h, just above the stack top, so the six bytes of a
  // pushed frame (00FAh to 00FFh) do not overwrite it.
  set_vector(0x40, c.segment, c.offset);
  if (c.native) {
    try {
      raise_interrupt(m, 0x40);
      // FAIL returns from the test rather than throwing, so the catch below sees only what
      // raise_interrupt threw.
      FAIL() << "expected the unimplemented-service line";
    } catch (const GuestFailure& f) {
      char expected[64];
      // The second number is AH, 0 since start-up. Offset 001Fh gives "int 1f,00", while 0000:0000
      // gives "int 40,00".
      std::snprintf(expected, sizeof expected, "0000:7c00 int %02x,00 not implemented\n",
                    c.offset != 0 ? c.offset : 0x40);
      EXPECT_EQ(std::string(f.what()), expected);
    }
    EXPECT_EQ(m.regs[SP], 0x0100) << "a native delivery pushes nothing";
  } else {
    raise_interrupt(m, 0x40);
    EXPECT_EQ(m.seg[CS].selector, c.segment);
    EXPECT_EQ(m.ip, c.offset);
    EXPECT_EQ(m.regs[SP], 0x00FA);
  }
}

// 001Fh and 0020h lie on either side of the limit; 0001:0005 has a low offset but a nonzero
// segment, so it is guest code.
INSTANTIATE_TEST_SUITE_P(
    Vectors, NativeTest,
    ::testing::Values(VectorCase{0x0000, 0x001F, true}, VectorCase{0x0000, 0x0000, true},
                      VectorCase{0x0000, 0x0007, true}, VectorCase{0x0000, 0x0020, false},
                      VectorCase{0x0001, 0x0005, false}),
    [](const auto& info) {
      return "Segment" + hex(info.param.segment, 4) + "hOffset" + hex(info.param.offset, 4) + "h";
    });

TEST_F(MachineState, UnsetVectorIsNamedByItsOwnNumber) {
  // AH is set to a nonzero value to show that the line reports the function asked for as well as
  // the interrupt.
  byte_reg(m, AH) = 0x4C;
  try {
    raise_interrupt(m, 0x21);
    FAIL() << "expected the unimplemented-service line";
  } catch (const GuestFailure& f) {
    EXPECT_STREQ(f.what(), "0000:7c00 int 21,4c not implemented\n");
  }
}

// Interrupt 0 raised by an INT 0 instruction is no divide error: its line is the service's.
TEST_F(MachineState, InterruptZeroThroughTheStartUpVectorNamesServiceZero) {
  byte_reg(m, AH) = 0x12;
  try {
    raise_interrupt(m, 0x00);
    FAIL() << "expected the unimplemented-service line";
  } catch (const GuestFailure& f) {
    EXPECT_STREQ(f.what(), "0000:7c00 int 00,12 not implemented\n");
  }
}

}  // namespace
}  // namespace tty86::testing
