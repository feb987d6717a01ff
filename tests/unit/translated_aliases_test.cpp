// Translated runs shared by the code segments that reach the same bytes: code translated under
// one CS runs under another that reaches it at the same linear address, where it must push,
// store and leave with the ips of that CS, link only where the target is the same, and not be
// shared where the bytes, or the targets of its jumps, wrap at that segment's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bios/bios.h"
#include "cpu/cpu.h"
#include "jit/jit.h"
#include "machine/machine.h"
#include "support/fake_host.h"
#include "support/translated_run.h"

namespace tty86::testing {
namespace {

// The block, at linear block_at: a near CALL whose pushed ip is stored at DS:DI, a near RET, a
// short jump to its tail and a conditional exit there; the tail returns far.
//   +00 call +10h          +03 mov [di], si    +05 add di, 2     +08 jmp short +20h
//   +10 pop si; push si; pusha; popa; in al, 80h; ret   (si = the ip the call pushed; PUSHA
//       and POPA run through the interpreter's call, IN through the port call)
//   +20 dec bp; jnz +28h; retf                 +28 add ax, 7; retf
constexpr uint32_t block_at = 0x12000;
const std::vector<uint8_t> block = [] {
  std::vector<uint8_t> b(0x30, 0x90);
  const uint8_t head[] = {0xE8, 0x0D, 0x00, 0x89, 0x35, 0x83, 0xC7, 0x02, 0xEB, 0x16};
  const uint8_t sub[] = {0x5E, 0x56, 0x60, 0x61, 0xE4, 0x80, 0xC3};
  const uint8_t tail[] = {0x4D, 0x75, 0x05, 0xCB};
  const uint8_t other[] = {0x05, 0x07, 0x00, 0xCB};
  std::memcpy(b.data(), head, sizeof head);
  std::memcpy(b.data() + 0x10, sub, sizeof sub);
  std::memcpy(b.data() + 0x20, tail, sizeof tail);
  std::memcpy(b.data() + 0x28, other, sizeof other);
  return b;
}();
// What segment 0202h reaches past its end (ip 0000h, linear 2020h): another tail.
const uint8_t wrapped_tail[] = {0x05, 0x00, 0x01, 0xCB};  // add ax, 100h; retf

struct Far {
  uint16_t cs, ip;
};

// A driver at 0000:1000 that far-calls the block through each segment in turn, 12 times over
// (more than enough for each to be translated), then ends at 0000:0000.
struct AliasGuest {
  std::unique_ptr<Machine> owner = std::make_unique<Machine>();
  Machine& m = *owner;
  FakeHost host;

  explicit AliasGuest(const std::vector<Far>& through) {
    init_machine(m, &host);
    std::vector<uint8_t> driver = {0xB9, 12, 0};  // mov cx, 12
    for (Far f : through) {
      driver.insert(driver.end(),
                    {0x9A, static_cast<uint8_t>(f.ip), static_cast<uint8_t>(f.ip >> 8),
                     static_cast<uint8_t>(f.cs), static_cast<uint8_t>(f.cs >> 8)});
    }
    auto back = static_cast<int8_t>(3 - static_cast<int>(driver.size() + 2));
    driver.insert(driver.end(), {0xE2, static_cast<uint8_t>(back)});  // loop
    driver.insert(driver.end(), {0xEA, 0, 0, 0, 0});                  // jmp 0000:0000
    std::copy(driver.begin(), driver.end(), m.mem + code_at);
    std::copy(block.begin(), block.end(), m.mem + block_at);
    std::copy(std::begin(wrapped_tail), std::end(wrapped_tail), m.mem + 0x2020);
    m.regs[DI] = data_at;
    m.regs[BP] = 5;  // the tail's exits go each way
    m.regs[SP] = stack_top;
    m.ip = code_at;
  }

  // Runs to the stop at 0000:0000, translated or interpreted.
  void run(bool translated) {
    for (unsigned chains = 0; chains < 100000 && !at_native_vector(m); ++chains) {
      if (translated) {
        run_translated(m, 64);
      } else {
        execute_chain(m, 64);
      }
    }
    ASSERT_TRUE(at_native_vector(m));
  }
};

void expect_as_interpreted(const std::vector<Far>& through) {
  AliasGuest interpreted(through), translated(through);
  Translations* t = create_translations(translated.m);
  ASSERT_NE(t, nullptr);
  interpreted.run(false);
  translated.run(true);
  for (unsigned r = 0; r < 8; ++r) EXPECT_EQ(interpreted.m.regs[r], translated.m.regs[r]) << r;
  EXPECT_EQ(pack_flags(interpreted.m), pack_flags(translated.m));
  EXPECT_EQ(std::memcmp(interpreted.m.mem, translated.m.mem, memory_size), 0);
  // Every pushed ip was stored: 3 x 12 calls, each its segment's own.
  EXPECT_EQ(translated.m.regs[DI], data_at + 2 * 12 * through.size());
  destroy_translations(t);
}

TEST(TranslatedAliases, RunAsInterpretedThroughEachSegment) {
  struct Case {
    const char* name;
    std::vector<Far> through;
  };
  const Case cases[] = {
      {"offset 0, then higher offsets", {{0x1200, 0x0000}, {0x11F0, 0x0100}, {0x0300, 0xF000}}},
      {"a high offset first", {{0x0300, 0xF000}, {0x1200, 0x0000}, {0x1000, 0x2000}}},
      // 0210h:FF00 holds the block but not its page; 0202h:FFE0 wraps at its tail (ip 0000h
      // is linear 2020h there), so its jump leads elsewhere than in the others.
      {"near the end of a segment", {{0x1200, 0x0000}, {0x0210, 0xFF00}, {0x1180, 0x0800}}},
      {"across the end of a segment", {{0x1200, 0x0000}, {0x0202, 0xFFE0}, {0x1100, 0x1000}}},
      {"across the end first", {{0x0202, 0xFFE0}, {0x1200, 0x0000}, {0x0202, 0xFFE0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_as_interpreted(c.through);
  }
}

// A run translated through one segment serves another that reaches its bytes at the same
// linear address where that segment's 64 KiB hold the page of its bytes and its targets; not
// one whose end comes before that page's, nor one in which its bytes wrap.
TEST(TranslatedAliases, OneTranslationServesEverySegmentThatHoldsItsReach) {
  AliasGuest guest({});
  Translations* t = create_translations(guest.m);
  ASSERT_NE(t, nullptr);
  auto at = [&](Far f) {
    load_segment(guest.m, CS, f.cs);
    guest.m.ip = f.ip;
  };
  at({0x1200, 0x0020});  // the tail: dec bp; jnz
  run_one_translation(guest.m, 2);
  struct Case {
    Far far;
    bool served;
  };
  for (Case c :
       {Case{{0x1200, 0x0020}, true}, Case{{0x1000, 0x2020}, true}, Case{{0x0300, 0xF020}, true},
        Case{{0x02FF, 0xF030}, false}, Case{{0x0203, 0xFFF0}, false}}) {
    SCOPED_TRACE(c.far.cs);
    at(c.far);
    EXPECT_EQ(has_translation(guest.m), c.served);
  }
  destroy_translations(t);
}

}  // namespace
}  // namespace tty86::testing
