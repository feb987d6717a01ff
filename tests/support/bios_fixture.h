// A machine for calling the native services directly, with a record of the whole guest state
// so a test can say what a service changes and check that nothing else moved.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/machine_fixture.h"

namespace tty86::testing {

// Registers, ip, segment selectors, the nine flags and all of guest memory.
struct GuestState {
  std::array<uint16_t, 8> regs;
  uint16_t ip;
  std::array<uint16_t, 4> selectors;
  uint16_t flags;
  std::vector<uint8_t> mem;
};

class BiosTest : public MachineTest {
 protected:
  GuestState state() const {
    GuestState s;
    for (unsigned r = 0; r < 8; ++r) s.regs[r] = m.regs[r];
    s.ip = m.ip;
    for (unsigned i = 0; i < 4; ++i) s.selectors[i] = m.seg[i].selector;
    s.flags = pack_flags(m);
    s.mem.assign(m.mem, m.mem + memory_size);
    return s;
  }

  // The machine is exactly `want`: every register, flag and byte of memory.
  void expect_state(const GuestState& want) const {
    static const char* const names[] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI"};
    for (unsigned r = 0; r < 8; ++r) EXPECT_EQ(m.regs[r], want.regs[r]) << names[r];
    EXPECT_EQ(m.ip, want.ip) << "ip";
    static const char* const segs[] = {"ES", "CS", "SS", "DS"};
    for (unsigned i = 0; i < 4; ++i) {
      EXPECT_EQ(m.seg[i].selector, want.selectors[i]) << segs[i];
      EXPECT_EQ(m.seg[i].base, m.mem + uint32_t{m.seg[i].selector} * 16) << segs[i];
    }
    EXPECT_EQ(pack_flags(m), want.flags) << "FLAGS";
    for (uint32_t a = 0; a < memory_size; ++a) {
      if (m.mem[a] != want.mem[a]) {
        ADD_FAILURE() << "memory differs first at linear " << std::hex << a << ": "
                      << unsigned{m.mem[a]} << " instead of " << unsigned{want.mem[a]};
        return;
      }
    }
  }

  static void set_byte(GuestState& s, unsigned r, uint8_t v) {
    uint16_t& w = s.regs[r & 3];
    w = r < 4 ? static_cast<uint16_t>((w & 0xFF00) | v)
              : static_cast<uint16_t>((w & 0x00FF) | v << 8);
  }
  static void set_flag(GuestState& s, unsigned bit, bool v) {
    s.flags = static_cast<uint16_t>(v ? s.flags | 1u << bit : s.flags & ~(1u << bit));
  }
  static constexpr unsigned cf_bit = 0, zf_bit = 6;

  // Raises interrupt n as an INT instruction or the run loop would. A service that first lets
  // a waiting request in (a tick, a typed key) is left at its entry: the run loop's boundaries
  // then take the request, through its vector, and run the service again, as in a run.
  void call(uint8_t n) {
    raise_interrupt(m, n);
    RunState state = start_run(m);
    while ((m.halted && m.request_waiting) || (at_native_vector(m) && !at_stop(m))) {
      prepare_step(m, state);
    }
  }

  // Raises interrupt n, which must end the run; returns the failure line.
  std::string failure_of_call(uint8_t n) {
    try {
      call(n);
    } catch (const GuestFailure& f) {
      return f.what();
    }
    ADD_FAILURE() << "interrupt " << std::hex << unsigned{n} << " did not end the run";
    return {};
  }

  // Sets every flag to v, so a test can tell a flag left alone from one written.
  void set_all_flags(bool v) { unpack_flags(m, v ? 0xFFFF : 0x0000); }
};

}  // namespace tty86::testing
