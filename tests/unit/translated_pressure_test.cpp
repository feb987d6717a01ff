// Code that runs too few times for its translation to pay back: after a window of such
// translations the hot count is higher, and code that has run as often as the first blocks did
// when they were translated stays with the interpreter.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bios/bios.h"
#include "cpu/cpu.h"
#include "jit/jit.h"
#include "machine/machine.h"
#include "support/fake_host.h"
#include "support/translated_run.h"

namespace tty86::testing {
namespace {

constexpr uint16_t first_block = 0x2000;  // segment of block 0; block b at 2000h + 2b, offset 0
constexpr unsigned blocks = 2100;
constexpr unsigned calls_each = 9;  // one more than it takes to be translated at first

TEST(TranslationPressure, CodeRunAFewTimesFromManyPlacesIsLeftToTheInterpreter) {
  auto owner = std::make_unique<Machine>();
  Machine& m = *owner;
  FakeHost host;
  init_machine(m, &host);
  // Each block: 16 x INC AX, RETF.
  for (unsigned b = 0; b < blocks; ++b) {
    uint8_t* at = m.mem + uint32_t{first_block} * 16 + 32 * b;
    for (unsigned i = 0; i < 16; ++i) at[i] = 0x40;
    at[16] = 0xCB;
  }
  // The driver far-calls each block calls_each times in turn through the pointer at 0000:0600.
  const std::vector<uint8_t> driver = {0xC7,
                                       0x06,
                                       0x00,
                                       0x06,
                                       0x00,
                                       0x00,  // mov word [600h], 0
                                       0xBA,
                                       first_block & 0xFF,
                                       first_block >> 8,  // mov dx, first_block
                                       0xBB,
                                       blocks & 0xFF,
                                       blocks >> 8,  // mov bx, blocks
                                       0xB9,
                                       calls_each,
                                       0x00,  // outer: mov cx, calls
                                       0x89,
                                       0x16,
                                       0x02,
                                       0x06,  // inner: mov [602h], dx
                                       0xFF,
                                       0x1E,
                                       0x00,
                                       0x06,  // call far [600h]
                                       0xE2,
                                       0xF6,  // loop inner
                                       0x83,
                                       0xC2,
                                       0x02,  // add dx, 2
                                       0x4B,  // dec bx
                                       0x75,
                                       0xED,  // jnz outer
                                       0xEA,
                                       0x00,
                                       0x00,
                                       0x00,
                                       0x00};  // jmp 0000:0000
  std::copy(driver.begin(), driver.end(), m.mem + code_at);
  m.regs[SP] = stack_top;
  m.ip = code_at;
  Translations* t = create_translations(m);
  ASSERT_NE(t, nullptr);
  for (unsigned chains = 0; chains < 1000000 && !at_native_vector(m); ++chains) {
    run_translated(m, 256);
  }
  ASSERT_TRUE(at_native_vector(m));
  EXPECT_EQ(m.regs[AX], static_cast<uint16_t>(blocks * calls_each * 16));
  auto translated = [&](unsigned b) {
    load_segment(m, CS, static_cast<uint16_t>(first_block + 2 * b));
    m.ip = 0;
    return has_translation(m);
  };
  // Of the first hundred, most (some lost their entries to later blocks); of the last, none.
  unsigned first = 0, last = 0;
  for (unsigned b = 0; b < 100; ++b) {
    first += translated(b);
    last += translated(blocks - 1 - b);
  }
  EXPECT_GE(first, 50u);
  EXPECT_EQ(last, 0u);
  destroy_translations(t);
}

}  // namespace
}  // namespace tty86::testing
